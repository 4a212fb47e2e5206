// SPDX-License-Identifier: MIT
#pragma once
// What passes between the caller's thread and the engine's thread: the caller's requests
// (and the pipelines' bus messages) one way, the engine's results the other. Each carries
// the serial of the open it belongs to, so a late one of an earlier song is dropped.
#include <gst/gst.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/media/GstMediaPlayer.h"

namespace tovela::media {

using TraceFn = std::shared_ptr<const std::function<void(std::string_view)>>;

// One request of the caller, or one bus message, for the engine's thread.
struct Request {
  enum class Kind {
    Open,
    Play,
    Pause,
    Close,
    Quit,
    Message,
    QueueNext,  // the songs to follow this one in the same stream (`following`)
    Switched    // the stream has passed to the queued song (`accepted`) or refused it
  };
  Request() = default;
  explicit Request(Kind k, std::uint64_t s = 0) : kind(k), serial(s) {}
  Kind kind = Kind::Quit;
  std::uint64_t serial = 0;
  std::string file;
  SourceKind source = SourceKind::File;
  std::int64_t start = -1;        // Play: where to start; -1: where the song stands;
                                  // Switched: where the song before ended (-1: unknown)
  std::uint64_t seekId = 0;       // Play with a start: answered by a SeekDone report
  GstMessage* message = nullptr;  // Message: owned
  TraceFn trace;                  // Open
  ReadFaults readFaults;          // Open
  OutputFault outputFault;        // Open
  std::string soundFont;          // Open: the user's choice, if any
  std::vector<std::pair<std::string, std::uint64_t>> following;  // QueueNext: files, serials
  std::uint64_t next = 0;  // Switched: the serial of the following song
  bool accepted = false;   // Switched: the following song plays (else it was refused)
};

// One result of the engine, handed to poll().
struct Report {
  enum class Kind { Ready, Failed, Error, Ended, SeekDone, Duration, Toc, Advanced };
  Report(Kind k, std::uint64_t s, PlayerError e = PlayerError::None, std::string t = {})
      : kind(k), serial(s), error(e), text(std::move(t)) {}
  Kind kind;
  std::uint64_t serial;
  PlayerError error;
  std::string text;
  bool midi = false;
  bool video = false;
  std::int64_t lengthMs = -1;
  std::int64_t offsetMs = 0;
  std::uint64_t seekId = 0;  // SeekDone: the seek; Ended: the last seek made before the end
  std::vector<std::int64_t> toc;
  std::uint64_t next =
      0;  // Advanced: the song that now plays in this one's stream (`text`: its file)
};

}  // namespace tovela::media

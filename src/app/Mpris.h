// SPDX-License-Identifier: MIT
#pragma once
// MPRIS 2 on the session bus: the desktop's media keys, its panel widgets and tools such as
// playerctl see the song in play and drive the jukebox. Every call runs the same command as
// the window's button for it, followed by the window's refresh, so wrap-around, tape mode
// and the unplayable-song policy hold for them as for a click.
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QThreadPool>
#include <QVariantMap>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace tovela {

class Jukebox;
class MprisRootAdaptor;
class MprisPlayerAdaptor;

// The song the desktop is shown: the song in play, or, while nothing plays, the one that
// play would start.
// Title, artists, album and track number come from the song's tags where it has them;
// else the title is the song's title line, the album the cassette's name and the track number
// the song's place on the cassette.
struct MprisTrack {
  int row = -1;  // -1: the cassette is empty
  std::string title;
  std::vector<std::string> artists;
  std::string url;  // file:// of the song's file; for a song in an archive, the archive's
  std::string album;
  int trackNumber = 0;
  std::string artUrl;          // file:// of the cover written to the cache folder
  std::int64_t lengthUs = -1;  // known only for the song in play
  bool operator==(const MprisTrack&) const = default;
};

// The Player interface's properties that can change (Position aside: clients follow it
// from the play state and the Seeked signal).
struct MprisState {
  QString status = "Stopped";  // PlaybackStatus
  QString loop = "None";       // LoopStatus
  bool canGoNext = false, canGoPrevious = false, canPlay = false, canPause = false, canSeek = false;
  MprisTrack track;
  bool operator==(const MprisState&) const = default;
};

class Mpris final : public QObject, protected QDBusContext {
  Q_OBJECT

 public:
  static constexpr const char* kObjectPath = "/org/mpris/MediaPlayer2";
  static constexpr const char* kServiceName = "org.mpris.MediaPlayer2.tovela";
  static constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
  static constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

  // Runs a command the way the window runs its buttons' commands: the command, then the
  // window's refresh (which calls Update()).
  using Runner = std::function<void(const std::function<void()>&)>;
  // Whether the window waits for an answer (a question or a dialog is open): commands from
  // the bus are refused meanwhile, as the window's own buttons are.
  using BusyCheck = std::function<bool()>;

  // Where announcements go; an empty one goes to the bus once registered (tests listen here).
  struct Announcer {
    std::function<void(const QString& interface, const QVariantMap& changed)> propertiesChanged;
    std::function<void(qlonglong positionUs)> seeked;
  };

  Mpris(Jukebox& jb, Runner run, BusyCheck busy = {}, Announcer announce = {},
        QObject* parent = nullptr);
  ~Mpris() override;

  // Puts the object on the bus under "org.mpris.MediaPlayer2.tovela", or, when another copy
  // has that name, under that name + ".instance" + the process id. False when the bus
  // refuses both.
  bool Register(QDBusConnection bus);
  QString serviceName() const { return service_; }

  // After each frame the window shows: announces the properties that changed since the
  // last announcement, and Seeked when the song in play jumped (a seek from here or from
  // the bar, a song repeated).
  void Update();

  // --- what the interfaces report ---
  MprisState State() const;
  QVariantMap Metadata() const;
  static QVariantMap MetadataOf(const MprisTrack& track);
  qlonglong Position() const;  // microseconds
  static QDBusObjectPath TrackId(int row);
  static QStringList MimeTypes();

  // --- the calls; false: refused, a question of the jukebox is open ---
  bool Raise();
  bool Quit();
  bool PlayPause();
  bool Play();
  bool Pause();
  bool Stop();
  bool Next();
  bool Previous();
  bool Seek(qlonglong offsetUs);
  bool SetPosition(const QDBusObjectPath& track, qlonglong positionUs);
  // A local file, folder or cassette, handed to the same routine as the file manager's.
  bool OpenUri(const QString& uri);
  // False when refused: a question is open, or the value has no play method here (see the
  // mapping in State()); the bus caller then gets an error.
  bool SetLoopStatus(const QString& loop);
  // The play method as a loop status: continuous play is "Playlist" (with the cassette's end
  // set to change the cassette, "None"), repeat one song "Track", stop after one song "None".
  static QString LoopOf(int playMethod, int notify);
  // Whether a song's tags are being read (tests wait for it).
  bool TagsPending() const { return !reading_.empty(); }

 private:
  friend class MprisRootAdaptor;
  friend class MprisPlayerAdaptor;
  friend class MprisPropertiesAdaptor;
  bool Busy() const;
  // Answers the bus call in progress with an error (nothing when not called from the bus).
  void ReplyError(const QString& name, const QString& text);
  bool Command(const std::function<void()>& command);
  // The song shown while nothing plays: the selection, else the first song.
  int ShownRow() const;
  // The song's fixed texts, read again only when the cassette or the row changed.
  const MprisTrack& TrackTexts(int row) const;
  // What the song's tags say, once read; asks for a read off the window thread otherwise.
  struct Tags {
    std::string title, album;
    std::vector<std::string> artists;
    int track = 0;
    std::string artUrl;
  };
  const Tags* SongTagsOf(int row) const;
  void TagsRead(const std::string& key, const Tags& tags);
  std::optional<std::int64_t> PlayerPositionMs() const;

  Jukebox& jb_;
  Runner run_;
  BusyCheck busy_;
  Announcer announce_;
  MprisRootAdaptor* root_ = nullptr;
  MprisPlayerAdaptor* player_ = nullptr;
  std::optional<QDBusConnection> bus_;
  QString service_;

  std::optional<MprisState> announced_;
  // The position last seen, to tell a jump from play going on.
  int seenRow_ = -1;
  QString seenStatus_;
  std::int64_t seenPositionMs_ = -1, seenAtMs_ = 0;
  bool seekAsked_ = false;

  struct TextsKey {
    int row = -1;
    std::uint64_t revision = 0;
    std::string cassetteName;
    bool inPlay = false;  // an archive song's tags are those of its unpacked file in play
    bool operator==(const TextsKey&) const = default;
  };
  mutable std::optional<TextsKey> textsKey_;
  mutable MprisTrack texts_;

  // Tags by song (its resolved path, and for an archive song the unpacked file read), kept for
  // the run; reads run one at a time on a thread of their own.
  mutable std::map<std::string, Tags> tags_;
  mutable std::set<std::string> reading_;
  mutable QThreadPool readers_;
};

}  // namespace tovela

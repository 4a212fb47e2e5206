// SPDX-License-Identifier: MIT
#include "platform/MediaPlayer.h"

namespace tovela {

std::string_view PlayerErrorName(PlayerError error) {
  switch (error) {
    case PlayerError::None:
      return "no error";
    case PlayerError::NotOpen:
      return "no song is open";
    case PlayerError::FileNotFound:
      return "file not found";
    case PlayerError::CannotOpen:
      return "cannot open";
    case PlayerError::Engine:
      return "engine error";
    case PlayerError::SoundFont:
      return "SoundFont cannot be loaded";
    case PlayerError::Output:
      return "no audio or video output";
    case PlayerError::MissingDecoder:
      return "decoder not installed";
  }
  // Only a value outside the listed cases falls through to this text.
  return "unknown error";
}

// True just for SoundFont, Output and MissingDecoder; any other value, including one added to the
// enum later, returns false and so counts as the song's own fault until it is listed here.
bool IsSystemFault(PlayerError error) {
  return error == PlayerError::SoundFont || error == PlayerError::Output ||
         error == PlayerError::MissingDecoder;
}

}  // namespace tovela

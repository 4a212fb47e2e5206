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
  }
  return "unknown error";
}

}  // namespace tovela

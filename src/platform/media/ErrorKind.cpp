// SPDX-License-Identifier: MIT
#include "platform/media/ErrorKind.h"

namespace tovela::media {

namespace {

// A sink element itself (bins that hold sinks carry the sink flag too: not those).
bool isSinkElement(GstObject* src) {
  return src && GST_IS_ELEMENT(src) && !GST_IS_BIN(src) &&
         GST_OBJECT_FLAG_IS_SET(src, GST_ELEMENT_FLAG_SINK);
}

}  // namespace

PlayerError ErrorKindOf(GstMessage* error, PlayerError songFault) {
  if (!error || GST_MESSAGE_TYPE(error) != GST_MESSAGE_ERROR) return songFault;
  GError* err = nullptr;
  gst_message_parse_error(error, &err, nullptr);
  PlayerError kind = songFault;
  if (err) {
    if (g_error_matches(err, GST_CORE_ERROR, GST_CORE_ERROR_MISSING_PLUGIN) ||
        g_error_matches(err, GST_STREAM_ERROR, GST_STREAM_ERROR_CODEC_NOT_FOUND)) {
      // The stream's type was recognised, but nothing installed decodes it.
      kind = PlayerError::MissingDecoder;
    } else if (err->domain == GST_RESOURCE_ERROR && isSinkElement(GST_MESSAGE_SRC(error))) {
      // The sound device (or the display of a movie) cannot be opened or written.
      kind = PlayerError::Output;
    }
    g_error_free(err);
  }
  return kind;
}

}  // namespace tovela::media

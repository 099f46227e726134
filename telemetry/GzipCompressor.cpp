/*
 * Runs zlib's set-up, one finishing deflate call and the release as a single step that keeps no
 * state between calls.
 */
#include "telemetry/GzipCompressor.h"

#include <zlib.h>

#include "platform/ScrambledLiteral.h"

namespace telvane {

// `input` must not view the storage of `output`, which is cleared before the input is read. Both
// failure paths leave `output` empty.
bool GzipCompressor::Compress(std::string_view input, std::string& output, std::string& error) {
  output.clear();
  // Zeroed allocator fields select zlib's default allocator; deflateInit2 reads them.
  z_stream stream{};
  if (deflateInit2(&stream, 9, Z_DEFLATED, 31, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    error = TV_TEXT("deflateInit2 failed while compressing.").str();
    return false;
  }
  // deflateBound covers the gzip wrapper, so one Z_FINISH call completes the member.
  output.resize(deflateBound(&stream, static_cast<uLong>(input.size())));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  stream.avail_in = static_cast<uInt>(input.size());
  stream.next_out = reinterpret_cast<Bytef*>(output.data());
  stream.avail_out = static_cast<uInt>(output.size());
  const int result = deflate(&stream, Z_FINISH);
  if (result != Z_STREAM_END) {
    error = TV_TEXT("Exception during zlib compression: (").str();
    error += std::to_string(result);
    error += TV_TEXT(") ").view();
    error += stream.msg != nullptr ? stream.msg : "";
    deflateEnd(&stream);
    output.clear();
    return false;
  }
  // The bound is usually larger than the result, so the unused tail is cut off.
  output.resize(stream.total_out);
  deflateEnd(&stream);
  return true;
}

}  // namespace telvane

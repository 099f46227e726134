// GzipCompressor: compresses a text into one gzip member (zlib deflate, level 9, window bits 31,
// memory level 8, default strategy) in a single pass. On failure `error` holds the line to log:
// "deflateInit2 failed while compressing." when the compressor cannot be set up, else
// "Exception during zlib compression: (<code>) <zlib message>".
#pragma once

#include <string>
#include <string_view>

namespace telvane {

class GzipCompressor {
 public:
  static bool Compress(std::string_view input, std::string& output, std::string& error);
};

}  // namespace telvane

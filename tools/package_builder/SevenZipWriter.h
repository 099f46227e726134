// SevenZipWriter: writes a 7z archive holding one file entry, with libarchive's 7z writer.
// The compression is one of the writer's methods: "lzma2" (default), "lzma1", "ppmd", "bzip2",
// "deflate" or "copy"; the level 0-9 (default 6, the writer's own default).
#pragma once

#include <string>

namespace telvane {

class SevenZipWriter {
 public:
  void SetCompression(std::string method) { method_ = std::move(method); }
  void SetLevel(int level) { level_ = level; }

  // Archives the file at sourcePath as one entry named entryName (UTF-8) into archivePath.
  // Returns false with a reason in `error`.
  bool WriteSingleFile(const std::string& sourcePath, const std::string& entryName,
                       const std::string& archivePath, std::string& error) const;

  static bool IsKnownCompression(const std::string& method);

 private:
  std::string method_ = "lzma2";
  int level_ = 6;
};

}  // namespace telvane

/*
 * Makes one uniquely named folder at the first Instance() call and keeps fuzz inputs in it; the
 * static object's destructor deletes it, so an abort leaves it behind.
 */
#include "fuzz/FuzzScratch.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <system_error>

namespace telvane::fuzz {

FuzzScratch& FuzzScratch::Instance() {
  static FuzzScratch scratch;
  return scratch;
}

FuzzScratch::FuzzScratch() {
  const char* tmp = std::getenv("TMPDIR");
  std::string pattern =
      std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/telvane-fuzz-XXXXXX";
  // mkdtemp replaces the six X characters in place, so pattern then holds the real folder name.
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("fuzz scratch folder");
    std::abort();  // a harness without its folder would only report false findings
  }
  root_ = pattern;
}

FuzzScratch::~FuzzScratch() {
  std::error_code ec;
  std::filesystem::remove_all(root_, ec);
}

std::string FuzzScratch::Write(const std::string& name, const std::uint8_t* data,
                               std::size_t size) {
  const std::filesystem::path path = root_ / name;
  // Truncation drops the tail of a longer earlier input; the stream closes on return, before the
  // caller opens the path.
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
  return path.string();
}

void FuzzScratch::Clear(const std::string& name) {
  std::error_code ec;
  std::filesystem::remove_all(root_ / name, ec);
}

}  // namespace telvane::fuzz

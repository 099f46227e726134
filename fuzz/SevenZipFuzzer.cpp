// Fuzz target: a 7z archive listed and extracted into a scratch folder with the installer's entry
// point. Nothing may be written outside that folder; the entry lines go to /dev/null.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/Extract7z.h"
#include "fuzz/FuzzScratch.h"
#include "platform/WideText.h"

namespace {

std::int32_t IgnoreProgress(const wchar_t*, std::int32_t) {
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  if (null >= 0) {
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  telvane::fuzz::FuzzScratch& scratch = telvane::fuzz::FuzzScratch::Instance();
  const std::string archive = scratch.Write("input.7z", data, size);
  const std::string target = (scratch.root() / "out").string();
  telvane::Extract7z(telvane::Utf8ToWide(archive), telvane::Utf8ToWide(target), &IgnoreProgress);
  scratch.Clear("out");
  return 0;
}

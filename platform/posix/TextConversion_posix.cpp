// Conversions through iconv. The narrow ("ANSI") charset is the one of the process's LC_CTYPE
// locale, as nl_langinfo reports it; wide text is wchar_t (UTF-32 here).
#include <iconv.h>
#include <langinfo.h>

#include <cerrno>
#include <cstring>
#include <string>

#include "platform/ScrambledLiteral.h"
#include "platform/TextConversion.h"

namespace telvane {

namespace {

constexpr wchar_t kReplacementChar = 0xFFFD;

class Converter {
 public:
  Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
  ~Converter() {
    if (ok()) iconv_close(cd_);
  }
  Converter(const Converter&) = delete;
  Converter& operator=(const Converter&) = delete;
  bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_;
};

// Narrow (in `charset`) to wide; undecodable bytes become U+FFFD, one per byte.
std::wstring NarrowToWide(const char* charset, const char* data, std::size_t size) {
  std::wstring out;
  Converter conv(TV_TEXT("WCHAR_T").c_str(), charset);
  if (!conv.ok()) return out;
  char* in = const_cast<char*>(data);
  std::size_t inLeft = size;
  wchar_t chunk[256];
  while (inLeft > 0) {
    char* outPtr = reinterpret_cast<char*>(chunk);
    std::size_t outLeft = sizeof chunk;
    const std::size_t rc = iconv(conv.get(), &in, &inLeft, &outPtr, &outLeft);
    out.append(chunk, (sizeof chunk - outLeft) / sizeof(wchar_t));
    if (rc != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // EILSEQ: an invalid byte; EINVAL: an incomplete sequence at the end. Either way the byte
    // cannot be decoded: mark it and go on after it.
    out.push_back(kReplacementChar);
    ++in;
    --inLeft;
    iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

// Wide to narrow (in `charset`); characters the charset lacks become '?'.
std::string WideToNarrow(const char* charset, const std::wstring& text) {
  std::string out;
  Converter conv(charset, TV_TEXT("WCHAR_T").c_str());
  if (!conv.ok()) return out;
  char* in = reinterpret_cast<char*>(const_cast<wchar_t*>(text.data()));
  std::size_t inLeft = text.size() * sizeof(wchar_t);
  char chunk[1024];
  while (inLeft > 0) {
    char* outPtr = chunk;
    std::size_t outLeft = sizeof chunk;
    const std::size_t rc = iconv(conv.get(), &in, &inLeft, &outPtr, &outLeft);
    out.append(chunk, sizeof chunk - outLeft);
    if (rc != static_cast<std::size_t>(-1)) {
      // Flush any shift state of a stateful charset.
      outPtr = chunk;
      outLeft = sizeof chunk;
      iconv(conv.get(), nullptr, nullptr, &outPtr, &outLeft);
      out.append(chunk, sizeof chunk - outLeft);
      break;
    }
    if (errno == E2BIG) continue;
    out.push_back('?');
    in += sizeof(wchar_t);
    inLeft = inLeft >= sizeof(wchar_t) ? inLeft - sizeof(wchar_t) : 0;
    iconv(conv.get(), nullptr, nullptr, nullptr, nullptr);
  }
  return out;
}

}  // namespace

std::wstring AnsiToWide(const std::string& text) {
  return NarrowToWide(nl_langinfo(CODESET), text.data(), text.size());
}

std::string Utf8ToAnsi(const std::string& text) {
  const std::size_t length = std::strlen(text.c_str());  // up to the first zero
  const std::wstring wide = NarrowToWide(TV_TEXT("UTF-8").c_str(), text.data(), length);
  return WideToNarrow(nl_langinfo(CODESET), wide);
}

}  // namespace telvane

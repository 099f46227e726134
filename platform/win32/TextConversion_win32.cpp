// Conversions through the system's code-page functions. The narrow ("ANSI") text is in the
// system's ANSI code page (CP_ACP); wide text is UTF-16.
#include <windows.h>

#include <climits>
#include <cstring>
#include <string>

#include "platform/TextConversion.h"
#include "platform/win32/WideToAnsi_win32.h"

namespace telvane {

namespace {

// The length is passed explicitly, so zeros inside the text are converted like any other character
// and no terminator is added to the count. An empty result stands for empty input, oversized input
// and a failed conversion alike.
std::wstring ToWide(UINT codePage, const char* data, std::size_t size) {
  std::wstring out;
  if (size == 0 || size > static_cast<std::size_t>(INT_MAX)) return out;
  const int length = static_cast<int>(size);
  // The first call only measures; the second fills the buffer of exactly that size.
  const int needed = MultiByteToWideChar(codePage, 0, data, length, nullptr, 0);
  if (needed <= 0) return out;
  out.resize(static_cast<std::size_t>(needed));
  const int written = MultiByteToWideChar(codePage, 0, data, length, out.data(), needed);
  out.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return out;
}

// Characters the code page lacks are replaced without notice, as both default-character arguments
// are null.
std::string ToNarrow(UINT codePage, const std::wstring& text) {
  std::string out;
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return out;
  const int length = static_cast<int>(text.size());
  const int needed =
      WideCharToMultiByte(codePage, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return out;
  out.resize(static_cast<std::size_t>(needed));
  const int written =
      WideCharToMultiByte(codePage, 0, text.data(), length, out.data(), needed, nullptr, nullptr);
  out.resize(written > 0 ? static_cast<std::size_t>(written) : 0);
  return out;
}

}  // namespace

std::wstring AnsiToWide(const std::string& text) {
  return ToWide(CP_ACP, text.data(), text.size());
}

std::string WideToAnsi(const std::wstring& text) {
  return ToNarrow(CP_ACP, text);
}

std::string Utf8ToAnsi(const std::string& text) {
  // "ab", a zero, then "cd" gives length 2, whereas AnsiToWide and WideToAnsi convert past zeros.
  const std::size_t length = std::strlen(text.c_str());  // up to the first zero
  return ToNarrow(CP_ACP, ToWide(CP_UTF8, text.data(), length));
}

}  // namespace telvane

#include "platform/CommandLineSplitter.h"

namespace telvane {

namespace {

bool IsBlank(wchar_t c) {
  return c == L' ' || c == L'\t';
}

}  // namespace

std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine) {
  std::vector<std::wstring> args;
  const std::size_t n = commandLine.size();
  std::size_t i = 0;

  // The program path: no escapes, only an optional pair of quotes around it.
  std::wstring program;
  if (i < n && commandLine[i] == L'"') {
    ++i;
    while (i < n && commandLine[i] != L'"') program += commandLine[i++];
    if (i < n) ++i;  // the closing quote
  } else {
    while (i < n && !IsBlank(commandLine[i])) program += commandLine[i++];
  }
  args.push_back(std::move(program));

  for (;;) {
    while (i < n && IsBlank(commandLine[i])) ++i;
    if (i >= n) break;
    std::wstring arg;
    bool quoted = false;
    while (i < n && (quoted || !IsBlank(commandLine[i]))) {
      const wchar_t c = commandLine[i];
      if (c == L'\\') {
        std::size_t count = 0;
        while (i < n && commandLine[i] == L'\\') {
          ++count;
          ++i;
        }
        if (i < n && commandLine[i] == L'"') {
          arg.append(count / 2, L'\\');
          if (count % 2 == 1) {
            arg += L'"';
            ++i;
          }
          // An even count leaves the quote to the quote handling below.
        } else {
          arg.append(count, L'\\');
        }
        continue;
      }
      if (c == L'"') {
        ++i;
        if (!quoted) {
          quoted = true;
        } else if (i < n && commandLine[i] == L'"') {
          arg += L'"';  // "" inside a quoted part: a literal quote, and the part ends
          ++i;
          quoted = false;
        } else {
          quoted = false;
        }
        continue;
      }
      arg += c;
      ++i;
    }
    args.push_back(std::move(arg));
  }
  return args;
}

}  // namespace telvane

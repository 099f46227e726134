// Utf8LocaleScope: while it lives, the calling thread's character-type locale is UTF-8 (the process
// locale and other threads are untouched). libarchive converts the UTF-16 entry names of a 7z
// archive through the thread's locale; under a C/POSIX locale non-ASCII names would be lost. When
// no UTF-8 locale is available the thread keeps its locale.
#pragma once

#include <locale.h>

namespace telvane {

class Utf8LocaleScope {
 public:
  Utf8LocaleScope();
  ~Utf8LocaleScope();
  Utf8LocaleScope(const Utf8LocaleScope&) = delete;
  Utf8LocaleScope& operator=(const Utf8LocaleScope&) = delete;

 private:
  locale_t utf8_ = static_cast<locale_t>(0);
  locale_t previous_ = static_cast<locale_t>(0);
};

}  // namespace telvane

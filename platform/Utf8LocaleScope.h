// Utf8LocaleScope: while it lives, the calling thread converts between wide and narrow text as
// UTF-8 (the process locale and other threads are untouched), so libarchive gives and takes the
// UTF-16 entry names of a 7z archive as UTF-8 whatever the process locale. When no UTF-8 locale is
// available the thread keeps its locale.
// Linux: the thread's character-type locale is switched to a UTF-8 one (uselocale).
// Windows: nothing to do; libarchive keeps names as wide text there, which the extractor takes.
#pragma once

namespace telvane {

class Utf8LocaleScope {
 public:
  Utf8LocaleScope();
  ~Utf8LocaleScope();
  Utf8LocaleScope(const Utf8LocaleScope&) = delete;
  Utf8LocaleScope& operator=(const Utf8LocaleScope&) = delete;

 private:
  void* utf8_ = nullptr;      // the system's locale handle, when one was made
  void* previous_ = nullptr;  // the thread's locale before
};

}  // namespace telvane

/*
 * Switches the calling thread's character-type locale to UTF-8 while the object lives, so it must
 * be destroyed on the thread that made it.
 */
#include <locale.h>

#include "platform/ScrambledLiteral.h"
#include "platform/Utf8LocaleScope.h"

namespace telvane {

Utf8LocaleScope::Utf8LocaleScope() {
  locale_t utf8 = newlocale(LC_CTYPE_MASK, TV_TEXT("C.UTF-8").c_str(), static_cast<locale_t>(0));
  if (utf8 == static_cast<locale_t>(0)) {
    utf8 = newlocale(LC_CTYPE_MASK, TV_TEXT("en_US.UTF-8").c_str(), static_cast<locale_t>(0));
  }
  if (utf8 == static_cast<locale_t>(0)) return;
  utf8_ = utf8;
  previous_ = uselocale(utf8);
}

Utf8LocaleScope::~Utf8LocaleScope() {
  if (utf8_ == nullptr) return;
  // The thread has to leave the locale before it is freed.
  uselocale(static_cast<locale_t>(previous_));
  freelocale(static_cast<locale_t>(utf8_));
}

}  // namespace telvane

/*
 * Switches the calling thread to a UTF-8 character-type locale for the object's lifetime, so it
 * must be destroyed on the thread that made it.
 */
#include "Utf8LocaleScope.h"

#include "platform/ScrambledLiteral.h"

namespace telvane {

Utf8LocaleScope::Utf8LocaleScope() {
  utf8_ = newlocale(LC_CTYPE_MASK, TV_TEXT("C.UTF-8").c_str(), static_cast<locale_t>(0));
  if (utf8_ == static_cast<locale_t>(0)) {
    utf8_ = newlocale(LC_CTYPE_MASK, TV_TEXT("en_US.UTF-8").c_str(), static_cast<locale_t>(0));
  }
  if (utf8_ != static_cast<locale_t>(0)) previous_ = uselocale(utf8_);
}

Utf8LocaleScope::~Utf8LocaleScope() {
  if (utf8_ == static_cast<locale_t>(0)) return;
  // The thread must leave utf8_ before it is freed.
  uselocale(previous_);
  freelocale(utf8_);
}

}  // namespace telvane

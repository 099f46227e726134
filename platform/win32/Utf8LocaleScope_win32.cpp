#include "platform/Utf8LocaleScope.h"

namespace telvane {

// libarchive on Windows reads 7z entry names as wide text and gives them as UTF-8 through
// archive_entry_pathname_utf8 without the C locale; nothing to switch.
Utf8LocaleScope::Utf8LocaleScope() = default;
Utf8LocaleScope::~Utf8LocaleScope() = default;

}  // namespace telvane

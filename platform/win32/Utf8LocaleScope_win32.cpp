#include "platform/Utf8LocaleScope.h"

namespace telvane {

// libarchive on Windows keeps 7z entry names as wide text (archive_entry_pathname_w), without
// the C locale; nothing to switch.
Utf8LocaleScope::Utf8LocaleScope() = default;
Utf8LocaleScope::~Utf8LocaleScope() = default;

}  // namespace telvane

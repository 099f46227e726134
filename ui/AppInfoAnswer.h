// AppInfoAnswer: reads the application-information service's answer, a JSON object whose status
// member must be the integer 200 and whose data member holds the product's display name and icon
// name (UTF-8). On such an answer ReadAppInfoAnswer sets both names as UTF-8 (up to a zero
// character; invalid sequences become U+FFFD); a missing or non-text member gives an empty name, and an icon name that is not
// usable in file names (ServerIconName) counts as missing. Any other answer changes nothing and
// gives false. The member names are also the registry value names of the two names.
#pragma once

#include <string>

namespace telvane {

bool ReadAppInfoAnswer(const std::string& answer, std::string& displayName, std::string& iconName);

std::string DisplayNameMember();
std::string IconNameMember();

}  // namespace telvane

// Base64: standard-alphabet encoding with "=" padding and no line breaks.
#pragma once

#include <string>
#include <string_view>

namespace telvane {

std::string Base64Encode(std::string_view bytes);

}  // namespace telvane

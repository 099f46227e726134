// PrintableText: a copy of outside text (archive entry names, manifest names, error texts) that is
// safe to print on one log line: printable ASCII and well-formed UTF-8 characters stay, every other
// byte (controls, line breaks, bytes that are not UTF-8) becomes \xNN.
#pragma once

#include <string>
#include <string_view>

namespace telvane {

std::string PrintableText(std::string_view bytes);

}  // namespace telvane

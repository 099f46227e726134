// (placeholder until client shutdown lands)
#pragma once
#include <string>
namespace telvane {
std::string ClientWindowClass();
std::string ClientExecutableName();
std::string SecondExecutableName();
}  // namespace telvane

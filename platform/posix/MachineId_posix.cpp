/*
 * Reads the first line of etc/machine-id under the system root and trims blanks at both ends; an
 * unreadable file or a blank line gives an empty string.
 */
#include <fstream>
#include <string>

#include "platform/MachineId.h"
#include "platform/ScrambledLiteral.h"
#include "platform/SystemPaths.h"

namespace telvane {

std::string ReadMachineId() {
  std::ifstream in(SystemRootPath(TV_TEXT("etc/machine-id").str()));
  if (!in) return std::string();
  std::string line;
  std::getline(in, line);
  const char* blanks = " \t\r\n";
  const std::size_t first = line.find_first_not_of(blanks);
  if (first == std::string::npos) return std::string();
  const std::size_t last = line.find_last_not_of(blanks);
  return line.substr(first, last - first + 1);
}

}  // namespace telvane

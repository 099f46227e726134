// ClientNames: the fixed names by which the installer finds the installed client: the class name
// of the client's main window, the file name of its executable (N1, also the program the
// completion starts) and of its second executable (N2). File names carry the system's executable
// suffix (none on Linux).
#pragma once

#include <string>

namespace telvane {

std::string ClientWindowClass();
std::string ClientExecutableName();
std::string SecondExecutableName();

}  // namespace telvane

// MachineId: the machine's fixed identifier, without surrounding blanks; empty when it cannot be
// read.
// Linux: the first line of <system root>/etc/machine-id.
// Windows: the MachineGuid value of HKLM\SOFTWARE\Microsoft\Cryptography in the 64-bit view.
#pragma once

#include <string>

namespace telvane {

std::string ReadMachineId();

}  // namespace telvane

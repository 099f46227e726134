// MachineId: the machine's fixed identifier (the first line of <system root>/etc/machine-id on
// Linux, without surrounding blanks); empty when it cannot be read.
#pragma once

#include <string>

namespace telvane {

std::string ReadMachineId();

}  // namespace telvane

// ProgramAllowList: the programs the process broker may start: every program inside an allowed
// folder, and allowed single files. Paths are compared after resolving links, so a link cannot
// lead outside the list.
#pragma once

#include <string>
#include <vector>

namespace telvane::test {

class ProgramAllowList {
 public:
  // Adds a folder or a file; false (with the reason) when it does not exist.
  bool Add(const std::string& path, std::string& error);

  // The real path of `program` (an absolute path, or a name searched in PATH) when it is an
  // executable file on the list; false with the reason otherwise.
  bool Resolve(const std::string& program, std::string& resolved, std::string& error) const;

 private:
  std::vector<std::string> folders_;
  std::vector<std::string> files_;
};

}  // namespace telvane::test

// DesktopEntry: reading back a desktop entry (.desktop launcher) the way a launcher does - the
// keys of its main group with the string escapes undone, and an Exec value split into arguments
// by the format's quoting rules. What breaks the format is reported as lines in `problems` (when
// given), so each test decides whether that fails it.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace telvane::test {

// The keys of the main group; `problems` gets a line for a missing "[Desktop Entry]" header on
// the first line and for a repeated key (the last value is kept).
std::map<std::string, std::string> ParseDesktopEntry(const std::string& text,
                                                     std::string* problems = nullptr);

// The arguments of an Exec value. Inside quotes "%%" is one '%' and \" \` \$ \\ are the escaped
// character; field codes outside quotes (%u) stay as they are. `problems` gets a line for a field
// code inside quotes, a reserved character outside quotes and an unterminated quote.
std::vector<std::string> SplitExec(const std::string& exec, std::string* problems = nullptr);

}  // namespace telvane::test

/*
 * Reads a launcher's text in two steps that must run in this order: ParseDesktopEntry undoes the
 * string escapes of each value, then SplitExec applies the quoting rules to the Exec value. Text
 * "a\\$b" in the file becomes "a\$b" after the first step and the argument a$b after the second.
 * Problems are noted and reading goes on.
 */
#include "tests/support/DesktopEntry.h"

#include <sstream>

namespace telvane::test {

namespace {

void Note(std::string* problems, const std::string& line) {
  if (problems != nullptr) *problems += line + "\n";
}

}  // namespace

std::map<std::string, std::string> ParseDesktopEntry(const std::string& text,
                                                     std::string* problems) {
  std::map<std::string, std::string> keys;
  std::istringstream in(text);
  std::string line;
  std::getline(in, line);
  if (line != "[Desktop Entry]") Note(problems, "no group header");
  while (std::getline(in, line)) {
    const std::size_t eq = line.find('=');
    // Lines without '=', such as blank ones, are passed over without a note.
    if (eq == std::string::npos) continue;
    const std::string raw = line.substr(eq + 1);
    std::string value;
    for (std::size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '\\' && i + 1 < raw.size()) {
        const char n = raw[++i];
        // Any other escaped character stands for itself, so a doubled backslash gives one; a lone
        // backslash at the end is kept.
        value += n == 's' ? ' ' : n == 'n' ? '\n' : n == 't' ? '\t' : n == 'r' ? '\r' : n;
      } else {
        value += raw[i];
      }
    }
    const std::string key = line.substr(0, eq);
    if (keys.count(key) != 0) Note(problems, "repeated key " + key);
    keys[key] = value;
  }
  return keys;
}

std::vector<std::string> SplitExec(const std::string& exec, std::string* problems) {
  std::vector<std::string> args;
  std::string current;
  bool quoted = false;
  // Tells an empty quoted argument from no argument: "" yields one empty string, while extra
  // spaces yield nothing.
  bool inArg = false;
  for (std::size_t i = 0; i < exec.size(); ++i) {
    const char c = exec[i];
    if (quoted) {
      if (c == '\\' && i + 1 < exec.size() &&
          std::string("\"`$\\").find(exec[i + 1]) != std::string::npos) {
        current += exec[++i];
      } else if (c == '"') {
        quoted = false;
      } else if (c == '%' && i + 1 < exec.size() && exec[i + 1] == '%') {
        current += '%';
        ++i;
      } else {
        if (c == '%') Note(problems, "field code inside quotes in " + exec);
        current += c;
      }
    } else if (c == ' ') {
      if (inArg) args.push_back(current);
      current.clear();
      inArg = false;
    } else if (c == '"') {
      // A quote may also open inside an argument: a"b c" gives the single argument ab c.
      quoted = true;
      inArg = true;
    } else {
      // The character is noted but still kept in the argument.
      if (std::string("\t\n'\\><~|&;$*?#()`").find(c) != std::string::npos) {
        Note(problems, std::string("reserved character '") + c + "' outside quotes in " + exec);
      }
      current += c;
      inArg = true;
    }
  }
  if (quoted) Note(problems, "unterminated quote in " + exec);
  if (inArg) args.push_back(current);
  return args;
}

}  // namespace telvane::test

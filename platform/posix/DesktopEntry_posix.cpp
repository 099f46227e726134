/*
 * Prepares text for desktop entry files and puts the finished file in place. The two text
 * functions only build strings and keep no state; SaveDesktopFile works on the finished content
 * and never changes it.
 */
#include "platform/posix/DesktopEntry_posix.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "platform/ScrambledLiteral.h"

namespace telvane {

std::string EscapeDesktopValue(const std::string& text) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    switch (c) {
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case ' ':
        // Only the first blank needs the escape: once the value starts with "\s", the blanks after
        // it are no longer leading.
        out += (i == 0) ? "\\s" : " ";  // leading blanks would be trimmed
        break;
      default:
        out += c;
    }
  }
  return out;
}

// For example, a"b% becomes "a\"b%%" with its outer quotes. A backslash added here is doubled
// again if the result goes through EscapeDesktopValue.
std::string QuoteExecArgument(const std::string& argument) {
  std::string out = "\"";
  for (char c : argument) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') {
      out += '\\';
      out += c;
    } else if (c == '%') {
      out += "%%";
    } else {
      out += c;
    }
  }
  out += '"';
  return out;
}

int SaveDesktopFile(const std::string& path, const std::string& content, mode_t mode) {
  // The temporary file shares the folder of `path` because rename cannot cross file systems.
  // mkstemp overwrites the X's in `temp`, which then holds the real name.
  std::string temp = path + TV_TEXT(".XXXXXX").str();
  const int fd = mkstemp(temp.data());
  if (fd < 0) return errno != 0 ? errno : EIO;
  int error = 0;
  std::size_t written = 0;
  while (written < content.size()) {
    // write may take fewer bytes than asked, so each round resumes after the last byte taken.
    const ssize_t n = write(fd, content.data() + written, content.size() - written);
    if (n < 0) {
      if (errno == EINTR) continue;
      error = errno;
      break;
    }
    written += static_cast<std::size_t>(n);
  }
  // mkstemp creates the file for the owner alone. Mode and data are settled before the rename, so
  // `path` never names a half-finished file.
  if (error == 0 && fchmod(fd, mode) != 0) error = errno;
  if (error == 0 && fsync(fd) != 0) error = errno;
  // The descriptor is closed after an earlier failure too, but the first error is the one kept.
  if (close(fd) != 0 && error == 0) error = errno;
  if (error == 0 && rename(temp.c_str(), path.c_str()) != 0) error = errno;
  if (error != 0) unlink(temp.c_str());
  return error;
}

}  // namespace telvane

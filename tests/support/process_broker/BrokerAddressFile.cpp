/*
 * Stores the broker's address by writing a temporary file beside the target and renaming it over
 * the target, and reads it back through BrokerAddress::Parse.
 */
#include "tests/support/process_broker/BrokerAddressFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace telvane::test {

bool BrokerAddressFile::Write(const std::string& file, const BrokerAddress& address,
                              std::string& error) {
  const std::string temporary = file + ".new";
  // A leftover from an earlier run would make the O_EXCL open fail. Creating the file anew also
  // means mode 0600 applies from the start.
  unlink(temporary.c_str());
  const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    error = "cannot create " + temporary + ": " + std::strerror(errno);
    return false;
  }
  const std::string text = address.Format();
  const bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  // Saved because close may change errno before the message is built.
  const int write_errno = errno;
  const bool closed = close(fd) == 0;
  if (!written || !closed || rename(temporary.c_str(), file.c_str()) != 0) {
    error = "cannot write " + file + ": " + std::strerror(written && closed ? errno : write_errno);
    unlink(temporary.c_str());
    return false;
  }
  return true;
}

// False when the file cannot be opened or its text does not parse.
bool BrokerAddressFile::Read(const std::string& file, BrokerAddress& address) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream text;
  text << in.rdbuf();
  return BrokerAddress::Parse(text.str(), address);
}

}  // namespace telvane::test

// telvane-package-server: serves a package folder over HTTP and HTTPS on 127.0.0.1 for the tests
// and the demo. Prints "listening http=PORT https=PORT" once it accepts connections, then runs
// until SIGTERM or SIGINT.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "tools/package_server/DecimalNumber.h"
#include "tools/package_server/PackageServer.h"

namespace {

// Goes to stderr even for --help, so stdout is left to the listening line.
void Usage() {
  std::fprintf(stderr,
               "usage: telvane-package-server --root DIR [--http-port N] [--https-port N]\n"
               "         [--cert FILE --key FILE] [--faults FILE] [--port-file FILE]\n"
               "         [--dictionary FILE] [--appinfo FILE] [--profile FILE]\n"
               "         [--bandwidth BYTES_PER_SECOND]\n"
               "  Ports default to 0 (any free port); -1 turns that listener off.\n"
               "  Without --cert/--key only HTTP is served.\n"
               "  --dictionary: the setup dictionary answer; --appinfo: the application\n"
               "  information answer; --profile: deployment profile whose URLs and tokens\n"
               "  the dictionary, application-information and install-report services use.\n"
               "  --bandwidth: bytes per second of all answers together (0: no limit).\n");
}

// Accepts a whole decimal number from -1 to 65535 and leaves port unchanged on refusal. "8080"
// passes; "" has no digits, "80x" leaves text after the number and "65536" is out of range. A
// number too big for long is clamped by strtol and so fails the range check too.
bool ParsePort(const char* text, int& port) {
  char* end = nullptr;
  const long value = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || value < -1 || value > 65535) return false;
  port = static_cast<int>(value);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  telvane::PackageServerOptions options;
  std::string port_file;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    // An option that needs a value but comes last fails its branch and ends up in the final else,
    // reported as an unexpected argument.
    const bool has_value = i + 1 < argc;
    if (arg == "--help" || arg == "-h") {
      Usage();
      return 0;
    } else if (arg == "--root" && has_value) {
      options.root = argv[++i];
    } else if (arg == "--http-port" && has_value) {
      // The comma expression prints the usage and then returns 2, the exit code for a wrong
      // command line; a failed start returns 1.
      if (!ParsePort(argv[++i], options.http_port)) return Usage(), 2;
    } else if (arg == "--https-port" && has_value) {
      if (!ParsePort(argv[++i], options.https_port)) return Usage(), 2;
    } else if (arg == "--cert" && has_value) {
      options.cert_file = argv[++i];
    } else if (arg == "--key" && has_value) {
      options.key_file = argv[++i];
    } else if (arg == "--faults" && has_value) {
      options.faults_file = argv[++i];
    } else if (arg == "--dictionary" && has_value) {
      options.dictionary_file = argv[++i];
    } else if (arg == "--appinfo" && has_value) {
      options.appinfo_file = argv[++i];
    } else if (arg == "--profile" && has_value) {
      options.profile_file = argv[++i];
    } else if (arg == "--bandwidth" && has_value) {
      if (!telvane::ParseDecimal(argv[++i], options.bandwidth)) return Usage(), 2;
    } else if (arg == "--port-file" && has_value) {
      port_file = argv[++i];
    } else {
      std::fprintf(stderr, "telvane-package-server: unexpected argument %s\n", arg.c_str());
      Usage();
      return 2;
    }
  }
  if (options.root.empty()) {
    Usage();
    return 2;
  }

  // Every thread inherits the blocked signals; the main thread takes them with sigwait.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  // Without this, writing to a connection the client has already closed could end the whole server
  // instead of failing that one write.
  signal(SIGPIPE, SIG_IGN);

  telvane::PackageServer server(options);
  std::string error;
  if (!server.Start(error)) {
    std::fprintf(stderr, "telvane-package-server: %s\n", error.c_str());
    return 1;
  }
  char line[96];
  // The ports are asked for only after Start has succeeded, as a requested port 0 stands for one
  // picked at run time.
  std::snprintf(line, sizeof line, "listening http=%d https=%d\n", server.http_port(),
                server.https_port());
  if (!port_file.empty()) {
    // Written whole under a temporary name, so a reader never sees half a line.
    const std::string temporary = port_file + ".tmp";
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before the rename below.
    std::ofstream(temporary) << line;
    std::rename(temporary.c_str(), port_file.c_str());
  }
  // Printed after the port file is in place, so whoever waits for this line can read the file at
  // once. The flush matters when stdout is a pipe, where the line would otherwise stay in the
  // buffer.
  std::fputs(line, stdout);
  std::fflush(stdout);

  int received = 0;
  // The signal is taken here as an ordinary return value, so Stop runs in normal code and not
  // inside a signal handler.
  sigwait(&signals, &received);
  server.Stop();
  return 0;
}

#include "NginxProcess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

namespace telvane::test {

namespace {

// A port the kernel had free a moment ago (bound to port 0, then released).
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return false;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

}  // namespace

bool NginxProcess::Available() {
  return access(kExecutable, X_OK) == 0;
}

NginxProcess::NginxProcess(const std::filesystem::path& root, const std::string& cert_file,
                           const std::string& key_file, int workers)
    : root_(std::filesystem::absolute(root)),
      cert_file_(std::filesystem::absolute(cert_file).string()),
      key_file_(std::filesystem::absolute(key_file).string()),
      workers_(workers < 1 ? 1 : workers) {
  if (!Available()) {
    error_ = std::string(kExecutable) + " is not installed";
    return;
  }
  for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
    const int port = FreePort();
    if (port > 0 && StartOn(port)) port_ = port;
  }
  if (port_ == 0 && error_.empty()) error_ = "nginx did not start";
}

NginxProcess::~NginxProcess() {
  process_.Terminate();
}

std::string NginxProcess::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

bool NginxProcess::StartOn(int port) {
  const std::string dir = dir_.path().string();
  std::filesystem::create_directories(dir_.path() / "tmp");
  const bool root_user = geteuid() == 0;
  std::ostringstream conf;
  conf << "daemon off;\n"
       << (workers_ > 1 ? "master_process on;\n" : "master_process off;\n") << "worker_processes "
       << workers_ << ";\n"
       << (root_user && workers_ > 1 ? "user root;\n" : "") << "pid " << dir << "/nginx.pid;\n"
       << "error_log " << dir << "/error.log warn;\n"
       << "events { worker_connections 1024; }\n"
       << "http {\n"
       << "  access_log off;\n"
       << "  default_type application/octet-stream;\n"
       << "  sendfile on;\n"
       << "  keepalive_requests 100000;\n"
       << "  client_body_temp_path " << dir << "/tmp/body;\n"
       << "  proxy_temp_path " << dir << "/tmp/proxy;\n"
       << "  fastcgi_temp_path " << dir << "/tmp/fastcgi;\n"
       << "  uwsgi_temp_path " << dir << "/tmp/uwsgi;\n"
       << "  scgi_temp_path " << dir << "/tmp/scgi;\n"
       << "  server {\n"
       << "    listen 127.0.0.1:" << port << " ssl;\n"
       << "    ssl_certificate " << cert_file_ << ";\n"
       << "    ssl_certificate_key " << key_file_ << ";\n"
       << "    ssl_protocols TLSv1.2 TLSv1.3;\n"
       << "    root " << root_.string() << ";\n"
       << "    location / { }\n"
       << "  }\n"
       << "}\n";
  const std::string conf_file = dir + "/nginx.conf";
  std::ofstream(conf_file) << conf.str();

  if (!process_.Start({kExecutable, "-p", dir, "-e", dir + "/error.log", "-c", conf_file}, false)) {
    error_ = "cannot start nginx";
    return false;
  }
  // Ready when it accepts; given up when it exited (the port was taken) or never came up.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < give_up) {
    if (!process_.running()) {
      process_.Terminate();
      return false;
    }
    if (Accepts(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  process_.Terminate();
  error_ = "nginx did not accept connections; see " + dir + "/error.log";
  return false;
}

}  // namespace telvane::test

/*
 * Writes an nginx configuration into a private folder, starts nginx on it and polls the port until
 * it accepts. The constructor does all of this: it calls StartOn with a fresh port up to five
 * times and sets port_ on success, which is what ok() reads. The destructor ends nginx before the
 * members go, so the folder is still there while the process shuts down.
 */
#include "tests/support/NginxProcess.h"

#include <fstream>
#include <sstream>
#include <thread>

#include "tests/support/HostPath.h"
#include "tests/support/LoopbackPort.h"

namespace telvane::test {

bool NginxProcess::Available() {
  std::error_code ec;
  return std::filesystem::is_regular_file(HostPath::FromLinux(kExecutable), ec);
}

// The paths are made absolute because nginx would resolve relative ones against its own folders,
// not the test's working directory. A worker count below 1 becomes 1.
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
  // Another program can take the port between Free() and nginx's bind, so a failed start is tried
  // again with a new port.
  for (int attempt = 0; attempt < 5 && port_ == 0; ++attempt) {
    const int port = LoopbackPort::Free();
    if (port > 0 && StartOn(port)) port_ = port;
  }
  if (port_ == 0 && error_.empty()) error_ = "nginx did not start";
}

NginxProcess::~NginxProcess() {
  process_.Terminate();
}

std::string NginxProcess::url(const std::string& path) const {
  return std::string("https://") + LoopbackPort::TlsHost() + ":" + std::to_string(port_) + path;
}

bool NginxProcess::StartOn(int port) {
  // nginx is a Linux program: the paths in its configuration are Linux paths.
  const std::string dir = HostPath::ToLinux(dir_.path().string());
  std::error_code ec;
  // nginx creates the last folder of a temp path itself but not its parent, so tmp has to exist
  // first.
  std::filesystem::create_directories(dir_.path() / "tmp", ec);
  std::ostringstream conf;
  // With workers_ at 4 this gives a master, "worker_processes 4" and "user root"; with 1 it gives
  // a single process and no user line.
  conf << "daemon off;\n"
       << (workers_ > 1 ? "master_process on;\n" : "master_process off;\n") << "worker_processes "
       << workers_
       << ";\n"
       // Keeps a root master's workers able to read the files; nginx ignores it (with a warning)
       // when it does not run as root.
       << (workers_ > 1 ? "user root;\n" : "") << "pid " << dir << "/nginx.pid;\n"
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
       << "    ssl_certificate " << HostPath::ToLinux(cert_file_) << ";\n"
       << "    ssl_certificate_key " << HostPath::ToLinux(key_file_) << ";\n"
       << "    ssl_protocols TLSv1.2 TLSv1.3;\n"
       << "    root " << HostPath::ToLinux(root_.string()) << ";\n"
       << "    location / { }\n"
       << "  }\n"
       << "}\n";
  const std::string conf_file = (dir_.path() / "nginx.conf").string();
  std::ofstream out(conf_file, std::ios::binary | std::ios::trunc);
  out << conf.str();
  // The stream stays open until the method returns, so this flush is what hands over the whole
  // configuration before nginx reads it.
  if (!out.flush()) {
    error_ = "cannot write " + conf_file;
    return false;
  }

  if (!process_.Start({kExecutable, "-p", dir, "-e", dir + "/error.log", "-c", conf_file}, false)) {
    error_ = "cannot start nginx";
    return false;
  }
  // Ready when it accepts; given up when it exited (the port was taken) or never came up.
  const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < give_up) {
    // This exit sets no error_; if no later attempt does either, the constructor fills in its
    // general message.
    if (!process_.running()) {
      process_.Terminate();
      return false;
    }
    if (LoopbackPort::Accepts(port)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  process_.Terminate();
  // The log lies in dir_ and is removed with this object, so it has to be read before then.
  error_ = "nginx did not accept connections; see " + dir + "/error.log";
  return false;
}

}  // namespace telvane::test

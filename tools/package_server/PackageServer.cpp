#include "tools/package_server/PackageServer.h"

#include <httplib.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <utility>

#include "tools/package_server/ControlEndpoint.h"
#include "tools/package_server/FileEndpoint.h"
#include "tools/package_server/ServerModules.h"

namespace telvane {

namespace {

// Enough workers that parallel downloads and deliberately stalled answers never queue.
constexpr std::size_t kWorkers = 96;

// The log entry of the request the calling server thread is answering.
thread_local bool request_logged = false;
thread_local std::uint64_t request_id = 0;

bool ReadWholeFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  text = content.str();
  return true;
}

bool IsControlPath(const std::string& path) {
  return path.rfind(ControlEndpoint::kPrefix, 0) == 0;
}

}  // namespace

PackageServer::PackageServer(PackageServerOptions options)
    : options_(std::move(options)), context_(options_.root) {}

PackageServer::~PackageServer() {
  Stop();
}

void PackageServer::Configure(httplib::Server& server) {
  server.new_task_queue = [] { return new httplib::ThreadPool(kWorkers); };
  // Address reuse only: the library's default also sets SO_REUSEPORT, which lets a second server
  // share a port that is already served and receive part of its connections.
  server.set_socket_options([](socket_t sock) {
    int yes = 1;
    setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server.set_keep_alive_timeout(2);
  // A connection serves as many requests as a common web server's default allows (the library's
  // own default closes it after 5), so clients that reuse connections can be seen doing so.
  server.set_keep_alive_max_count(1000);
  server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    request_logged = false;
    ServerContext::SetCurrentFault(std::nullopt);
    ServerContext::SetCurrentRequest(std::nullopt);
    if (IsControlPath(req.path)) return httplib::Server::HandlerResponse::Unhandled;
    const std::string range = req.get_header_value("Range");
    request_id = context_.log().Begin(req.method, req.path, range,
                                      req.remote_addr + ":" + std::to_string(req.remote_port));
    request_logged = true;
    ServerContext::SetCurrentRequest(request_id);
    std::optional<Fault> fault = context_.faults().Take(req.path, range);
    if (!fault) return httplib::Server::HandlerResponse::Unhandled;
    // A fault answered here comes before the request's body is read: the connection closes, so
    // the unread body is never taken for the start of the client's next request.
    const std::string length = req.get_header_value("Content-Length");
    const bool bodyUnread =
        length.find_first_not_of('0') != std::string::npos || req.has_header("Transfer-Encoding");
    const auto answered = [&res, bodyUnread] {
      if (bodyUnread) res.set_header("Connection", "close");
      return httplib::Server::HandlerResponse::Handled;
    };
    if (fault->delay_ms > 0 && !context_.Wait(std::chrono::milliseconds(fault->delay_ms))) {
      res.status = 503;
      return answered();
    }
    if (!fault->redirect_to.empty()) {
      res.set_redirect(fault->redirect_to, fault->status != 0 ? fault->status : 302);
      return answered();
    }
    if (fault->status != 0) {
      res.status = fault->status;
      res.set_content(fault->body, "text/plain");
      return answered();
    }
    ServerContext::SetCurrentFault(std::move(fault));
    return httplib::Server::HandlerResponse::Unhandled;
  });
  // Runs once the answer is written (or has failed), for every request.
  server.set_logger([this](const httplib::Request&, const httplib::Response& res) {
    if (request_logged) context_.log().Finish(request_id, res.status);
    request_logged = false;
    ServerContext::SetCurrentFault(std::nullopt);
    ServerContext::SetCurrentRequest(std::nullopt);
  });
  for (const auto& module : modules_) module->Register(server);
  files_->Register(server);
}

bool PackageServer::Bind(httplib::Server& server, int wanted, int& bound, std::string& error) {
  if (wanted == 0) {
    bound = server.bind_to_any_port(options_.host);
    if (bound > 0) return true;
  } else if (server.bind_to_port(options_.host, wanted)) {
    bound = wanted;
    return true;
  }
  bound = 0;
  error = "cannot listen on " + options_.host + ":" + std::to_string(wanted);
  return false;
}

bool PackageServer::Start(std::string& error) {
  if (!options_.faults_file.empty()) {
    std::ifstream in(options_.faults_file, std::ios::binary);
    if (!in) {
      error = "cannot read the faults file " + options_.faults_file;
      return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    if (!context_.faults().Load(text.str(), error)) return false;
  }
  if (!options_.profile_file.empty()) {
    std::string text;
    if (!ReadWholeFile(options_.profile_file, text)) {
      error = "cannot read the profile file " + options_.profile_file;
      return false;
    }
    if (!context_.dictionary().LoadProfile(text, error) ||
        !context_.appinfo().LoadProfile(text, error) ||
        !context_.report().LoadProfile(text, error)) {
      error = "profile file " + options_.profile_file + " refused: " + error;
      return false;
    }
  }
  if (!options_.dictionary_file.empty()) {
    std::string text;
    if (!ReadWholeFile(options_.dictionary_file, text)) {
      error = "cannot read the dictionary file " + options_.dictionary_file;
      return false;
    }
    context_.dictionary().SetAnswer(std::move(text));
  }
  if (!options_.appinfo_file.empty()) {
    std::string text;
    if (!ReadWholeFile(options_.appinfo_file, text)) {
      error = "cannot read the application information file " + options_.appinfo_file;
      return false;
    }
    context_.appinfo().SetAnswer(std::move(text));
  }
  context_.bandwidth().SetStartRate(options_.bandwidth);
  modules_ = CreateServerModules(context_);
  files_ = std::make_unique<FileEndpoint>(context_);

  if (options_.http_port >= 0) {
    http_ = std::make_unique<httplib::Server>();
    Configure(*http_);
    if (!Bind(*http_, options_.http_port, http_port_, error)) return false;
  }
  const bool tls = !options_.cert_file.empty() && !options_.key_file.empty();
  if (options_.https_port >= 0 && tls) {
    https_ =
        std::make_unique<httplib::SSLServer>(options_.cert_file.c_str(), options_.key_file.c_str());
    if (!https_->is_valid()) {
      error = "cannot load the certificate or key";
      return false;
    }
    Configure(*https_);
    if (!Bind(*https_, options_.https_port, https_port_, error)) return false;
  }
  for (httplib::Server* server : {http_.get(), https_.get()}) {
    if (server != nullptr) threads_.emplace_back([server] { server->listen_after_bind(); });
  }
  // Return only once both listeners run: a stop request that came earlier would be lost and the
  // listener thread would never end.
  for (httplib::Server* server : {http_.get(), https_.get()}) {
    while (server != nullptr && !server->is_running()) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  return true;
}

void PackageServer::Stop() {
  context_.SignalStop();
  for (httplib::Server* server : {http_.get(), https_.get()}) {
    if (server != nullptr) server->stop();
  }
  for (std::thread& thread : threads_) thread.join();
  threads_.clear();
}

}  // namespace telvane

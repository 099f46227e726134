/*
 * Starts the package server as a child process, learns its ports from a line it prints, then
 * steers it over HTTP. The constructor turns the options into arguments and settings files, and
 * sets the ports only once the server has announced them. After that the setters and readers go
 * through Control, which needs the plain HTTP port and refuses while ok() is false. Faults, tokens
 * and logs are kept by the server, not here, so a reader fetches them anew on each call and parses
 * the JSON into structs.
 */
#include "tests/support/PackageServerProcess.h"

#include <curl/curl.h>
#include <json/json.h>

#include <cstdio>
#include <fstream>
#include <memory>

#include "platform/BoundedJson.h"
#include "tests/support/LoopbackPort.h"

namespace telvane::test {

namespace {

// libcurl's write callback. It may run several times for one answer, and the data has no
// terminating zero, so each piece is appended by length. Returning any other count would make curl
// abort the transfer.
std::size_t Collect(char* ptr, std::size_t size, std::size_t count, void* target) {
  static_cast<std::string*>(target)->append(ptr, size * count);
  return size * count;
}

}  // namespace

std::string PackageServerProcess::ExecutablePath() {
  return TELVANE_PACKAGE_SERVER_PATH;
}

// Options is filled by position here: the empty string is dictionary_json and the braces are
// profile, while appinfo_json and bandwidth keep their defaults. A field added ahead of these
// would shift the values.
PackageServerProcess::PackageServerProcess(const std::string& root, const std::string& cert_file,
                                           const std::string& key_file,
                                           const std::string& faults_json)
    : PackageServerProcess(root, Options{cert_file, key_file, faults_json, "", {}}) {}

// Port 0 lets the system pick a free port, so tests running side by side don't collide; the real
// numbers come back in the "listening" line. The certificate alone decides about HTTPS: without
// one, its port is passed as -1 and the key is ignored.
PackageServerProcess::PackageServerProcess(const std::string& root, const Options& options) {
  std::vector<std::string> argv = {ExecutablePath(), "--root", root, "--http-port", "0"};
  if (!options.cert_file.empty()) {
    argv.insert(argv.end(),
                {"--https-port", "0", "--cert", options.cert_file, "--key", options.key_file});
  } else {
    argv.insert(argv.end(), {"--https-port", "-1"});
  }
  // Settings travel in files, so no token shows on a command line.
  auto writeFile = [this](const std::string& name, const std::string& content) {
    if (!files_dir_) files_dir_ = std::make_unique<TempDir>();
    const std::string file = *files_dir_ / name;
    std::ofstream(file, std::ios::binary) << content;
    return file;
  };
  if (!options.faults_json.empty()) {
    argv.insert(argv.end(), {"--faults", writeFile("faults.json", options.faults_json)});
  }
  if (!options.dictionary_json.empty()) {
    argv.insert(argv.end(),
                {"--dictionary", writeFile("dictionary.json", options.dictionary_json)});
  }
  if (!options.appinfo_json.empty()) {
    argv.insert(argv.end(), {"--appinfo", writeFile("appinfo.json", options.appinfo_json)});
  }
  if (!options.profile.empty()) {
    Json::Value profile(Json::objectValue);
    for (const auto& [key, value] : options.profile) profile[key] = value;
    argv.insert(argv.end(),
                {"--profile", writeFile("profile.json",
                                        Json::writeString(Json::StreamWriterBuilder(), profile))});
  }
  if (options.bandwidth > 0) {
    argv.insert(argv.end(), {"--bandwidth", std::to_string(options.bandwidth)});
  }
  if (!process_.Start(argv, true)) {
    error_ = "cannot start " + ExecutablePath();
    return;
  }
  // Lines that don't match are skipped, and each call gets a fresh 60 seconds. Both numbers must
  // be read for a match: "listening http=40123 https=40124" sets the ports to 40123 and 40124, and
  // ok() turns true.
  std::string line;
  // The deadline only guards against a server that never comes up.
  while (process_.ReadLine(line, std::chrono::seconds(60))) {
    int http = 0;
    int https = 0;
    if (std::sscanf(line.c_str(), "listening http=%d https=%d", &http, &https) == 2) {
      http_port_ = http;
      https_port_ = https;
      return;
    }
  }
  // Reached when no further line could be read. Both ports are still 0, so ok() stays false and
  // Control sends nothing.
  error_ = "the package server did not start (see its standard error)";
  process_.Terminate();
}

// Ends the server before the members are destroyed, so its settings files are not removed while it
// still runs.
PackageServerProcess::~PackageServerProcess() {
  process_.Terminate();
}

std::string PackageServerProcess::http_url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(http_port_) + path;
}

std::string PackageServerProcess::https_url(const std::string& path) const {
  return std::string("https://") + LoopbackPort::TlsHost() + ":" + std::to_string(https_port_) +
         path;
}

// Sends one request and waits for the whole answer. True needs both a completed transfer and
// status 200, so a refusal by the server and a lost connection look the same to the caller. A
// method other than "POST" goes out as a GET and its body is ignored.
bool PackageServerProcess::Control(const std::string& method, const std::string& path,
                                   const std::string& body, std::string* answer) {
  if (!ok()) return false;
  CURL* curl = curl_easy_init();
  if (curl == nullptr) return false;
  std::string received;
  const std::string url = http_url(path);
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Keeps curl from using signals for its timeouts, which would be a hazard in a test program with
  // several threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
  if (method == "POST") {
    // curl keeps only the pointer, so body has to live until the transfer is over, as it does
    // here. The explicit size lets the body contain zero bytes, and an empty body still goes out
    // as a POST.
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  const CURLcode code = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_cleanup(curl);
  // The body is handed over even when the call then returns false, so a test can look at an error
  // answer. If the request was never attempted, *answer is left untouched.
  if (answer != nullptr) *answer = received;
  return code == CURLE_OK && status == 200;
}

bool PackageServerProcess::SetFaults(const std::string& json) {
  return Control("POST", "/__control/faults", json, nullptr);
}

bool PackageServerProcess::Reset() {
  return Control("POST", "/__control/reset", "", nullptr);
}

// An empty list means either that nothing was logged or that the log could not be fetched or
// parsed. A key missing from an entry reads as an empty string or 0, not as the default in
// Request.
std::vector<PackageServerProcess::Request> PackageServerProcess::Requests() {
  std::vector<Request> requests;
  std::string text;
  if (!Control("GET", "/__control/requests", "", &text)) return requests;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, nullptr)) return requests;
  for (const Json::Value& item : root["requests"]) {
    Request request;
    request.method = item["method"].asString();
    request.path = item["path"].asString();
    request.range = item["range"].asString();
    request.connection = item["connection"].asString();
    request.status = item["status"].asInt();
    request.start_ms = item["start_ms"].asInt64();
    request.end_ms = item["end_ms"].asInt64();
    request.bytes = item["bytes"].asInt64();
    requests.push_back(request);
  }
  return requests;
}

// Fetches the whole log and keeps the entries whose path is exactly equal, in the log's order.
std::vector<PackageServerProcess::Request> PackageServerProcess::RequestsFor(
    const std::string& path) {
  std::vector<Request> matching;
  for (Request& request : Requests()) {
    if (request.path == path) matching.push_back(request);
  }
  return matching;
}

// Reads the same control answer as Requests, but returns -1 on failure, so that it can't be
// mistaken for a count of 0.
int PackageServerProcess::MaxActive() {
  std::string text;
  if (!Control("GET", "/__control/requests", "", &text)) return -1;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, nullptr)) return -1;
  return root["max_active"].asInt();
}

bool PackageServerProcess::SetBandwidth(std::int64_t bytes_per_second) {
  return Control("POST", "/__control/bandwidth",
                 "{\"bytes_per_second\": " + std::to_string(bytes_per_second) + "}", nullptr);
}

// On failure the figures keep their defaults, so bytes_per_second stays -1, while a server without
// a limit is expected to report 0.
PackageServerProcess::Bandwidth PackageServerProcess::BandwidthFigures() {
  Bandwidth figures;
  std::string text;
  if (!Control("GET", "/__control/bandwidth", "", &text)) return figures;
  Json::Value root;
  if (!ParseBoundedJson(text, root) || !root.isObject()) return figures;
  figures.bytes_per_second = root["bytes_per_second"].asInt64();
  figures.bytes_sent = root["bytes_sent"].asInt64();
  figures.pieces_delayed = root["pieces_delayed"].asInt64();
  return figures;
}

bool PackageServerProcess::SetDictionaryAnswer(const std::string& answer) {
  return Control("POST", "/__control/dictionary/answer", answer, nullptr);
}

// Building the body with JsonCpp escapes quotes and backslashes in the tokens.
bool PackageServerProcess::SetDictionaryTokens(const std::map<std::string, std::string>& tokens) {
  Json::Value body(Json::objectValue);
  for (const auto& [key, value] : tokens) body[key] = value;
  return Control("POST", "/__control/dictionary/tokens",
                 Json::writeString(Json::StreamWriterBuilder(), body), nullptr);
}

bool PackageServerProcess::ResetDictionaryRequests() {
  return Control("POST", "/__control/dictionary/reset", "", nullptr);
}

// Unlike the answer read by Requests, this one must be a bare JSON array; another type gives an
// empty list.
std::vector<PackageServerProcess::DictionaryRequest> PackageServerProcess::DictionaryRequests() {
  std::vector<DictionaryRequest> requests;
  std::string text;
  if (!Control("GET", "/__control/dictionary/requests", "", &text)) return requests;
  Json::CharReaderBuilder builder;
  std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  Json::Value root;
  if (!reader->parse(text.data(), text.data() + text.size(), &root, nullptr) || !root.isArray())
    return requests;
  for (const Json::Value& item : root) {
    DictionaryRequest request;
    request.environment = item["environment"].asString();
    request.path = item["path"].asString();
    request.status = item["status"].asInt();
    request.content_type = item["content_type"].asString();
    request.body = item["body"].asString();
    request.version = item["version"].asString();
    request.app_name = item["app_name"].asString();
    requests.push_back(request);
  }
  return requests;
}

// The service name becomes part of the control path as it stands: "appinfo" posts to
// /__control/appinfo/answer.
bool PackageServerProcess::SetServiceAnswer(const std::string& service, const std::string& answer) {
  return Control("POST", "/__control/" + service + "/answer", answer, nullptr);
}

bool PackageServerProcess::SetServiceTokens(const std::string& service,
                                            const std::map<std::string, std::string>& tokens) {
  Json::Value body(Json::objectValue);
  for (const auto& [key, value] : tokens) body[key] = value;
  return Control("POST", "/__control/" + service + "/tokens",
                 Json::writeString(Json::StreamWriterBuilder(), body), nullptr);
}

bool PackageServerProcess::ResetServiceRequests(const std::string& service) {
  return Control("POST", "/__control/" + service + "/reset", "", nullptr);
}

// The entries sit under "requests" in an object here, not in a bare array as for the dictionary.
// Failure again gives an empty list.
std::vector<PackageServerProcess::ServiceRequest> PackageServerProcess::ServiceRequests(
    const std::string& service) {
  std::vector<ServiceRequest> requests;
  std::string text;
  Json::Value root;
  if (!Control("GET", "/__control/" + service + "/requests", "", &text) ||
      !ParseBoundedJson(text, root, JsonMode::kStrict) || !root.isObject()) {
    return requests;
  }
  for (const Json::Value& item : root["requests"]) {
    ServiceRequest request;
    request.environment = item["environment"].asString();
    request.path = item["path"].asString();
    request.status = item["status"].asInt();
    request.accepted = item["accepted"].asBool();
    request.body = item["body"].asString();
    request.version = item["version"].asString();
    request.app_name = item["app_name"].asString();
    // An entry without headers yields a null value, which has no member names, so the map stays
    // empty.
    const Json::Value& headers = item["headers"];
    for (const std::string& name : headers.getMemberNames()) {
      request.headers[name] = headers[name].asString();
    }
    requests.push_back(request);
  }
  return requests;
}

}  // namespace telvane::test

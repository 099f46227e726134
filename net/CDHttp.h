// CDHttp: the request object for every HTTP(S) request of the installer. It owns one libcurl easy
// handle, keeps the settings of the next request (URL, extra header lines, time limit) and the
// results of the last one (status, response body, error text). The handle comes from
// TransferHandlePool and goes back to it when the object goes, so the process's next request
// reuses its connection. Calling order per request:
// set_url, then add_header / add_sign_header, then http_get or http_post, then the getters.
// Operations never throw; a transfer's outcome is its bool result. The HTTP status plays no part
// in that result: a completed 404 returns true and get_status() tells the caller.
// An answer to http_post (the web services' JSON: dictionary, application information, install
// report) is read up to 1 MiB: a longer one stops the transfer there and fails the request, with
// "answer larger than 1048576 bytes" as its error text. http_get(limit) reads a GET answer up to
// `limit` bytes the same way (answer_too_large() then tells the cause); plain http_get and the
// subclasses' downloads are not bounded.
// HTTPS always verifies the peer and host; the deployment profile's CA bundle is used when set.
// Not copyable; one thread at a time. TransferLibrary::Init must have run before the first object.
#pragma once

#include <curl/curl.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace telvane {

class CDHttp {
 public:
  CDHttp();
  ~CDHttp();
  CDHttp(const CDHttp&) = delete;
  CDHttp& operator=(const CDHttp&) = delete;

  // Stores url unless it is null, sets the time limit to 10 s, resets response, error and cookie
  // and discards the extra header lines.
  void set_url(const char* url);
  // Appends one complete header line ("Name: value").
  void add_header(std::string line);
  // Appends the signature header of the installer's web services. Inputs that do not fit the
  // formatting buffers or carry control characters add nothing; one log line then says that the
  // request goes out unsigned (it names no input).
  void add_sign_header(std::string version, std::string app_name, std::string token);

  bool http_get();
  bool http_get(std::size_t limit);
  bool http_post(std::string body);
  // Whether the last bounded request stopped because its answer passed the limit.
  bool answer_too_large() const;

  std::string get_response() const;
  const std::string& get_error() const;
  std::int64_t get_status() const;

 protected:
  // The common transfer step; `setup` sets the options that differ by request kind.
  bool perform(std::function<void()> setup);

  std::int64_t status = 0;
  bool too_large = false;
  CURL* handle = nullptr;
  std::string url;
  std::string response;
  std::string error;
  std::string cookie;
  std::int32_t timeout = 0;
  curl_slist* headers = nullptr;
  std::string cookie_file;
};

}  // namespace telvane

// CDHttp: the request object for every HTTP(S) request of the installer. It owns one libcurl easy
// handle, keeps the settings of the next request (URL, extra header lines, time limit) and the
// results of the last one (status, response body, error text). The handle comes from
// TransferHandlePool and goes back to it when the object goes, so the process's next request
// reuses its connection. Calling order per request:
// set_url, then add_header / add_sign_header, then http_get or http_post, then the getters.
// Operations never throw; a transfer's outcome is its bool result. The HTTP status plays no part
// in that result: a completed 404 returns true and get_status() tells the caller.
// Every answer is read up to a bound, 1 MiB unless set_answer_limit gives another one for the
// request (set_url restores the 1 MiB): an answer that declares a longer length is refused before
// its body, and one whose body passes the bound stops the transfer there. Either way the request
// fails with status 0, "answer larger than <bound> bytes" as its error text, and
// answer_too_large() true. The package transfers of CDownLoadToMemory keep their own bound (the
// size the manifest gives).
// A request that starts on https:// follows redirects to https:// only; one that starts on
// http:// follows them to http:// and https://.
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

  // The most answer bytes the next request may read; call after set_url.
  void set_answer_limit(std::int64_t bytes);

  bool http_get();
  // set_answer_limit(limit), then http_get().
  bool http_get(std::size_t limit);
  bool http_post(std::string body);
  // Whether the last request failed because its answer passed the bound.
  bool answer_too_large() const;

  static constexpr std::int64_t kDefaultAnswerLimit = 1024 * 1024;

  std::string get_response() const;
  const std::string& get_error() const;
  std::int64_t get_status() const;

 protected:
  // The common transfer step; `setup` sets the options that differ by request kind. A request
  // kind that reads into memory or a file bounds what it keeps with `answer_limit` and sets
  // `too_large` when its write callback refuses a piece; perform then fails the request with the
  // bound's error text, as it does when the declared length is over the bound.
  bool perform(std::function<void()> setup);

  std::int64_t status = 0;
  bool too_large = false;
  CURL* handle = nullptr;
  std::string url;
  std::string response;
  std::string error;
  std::string cookie;
  std::int32_t timeout = 0;
  std::int64_t answer_limit = kDefaultAnswerLimit;
  curl_slist* headers = nullptr;
  std::string cookie_file;
};

}  // namespace telvane

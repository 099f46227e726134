#include "net/CDHttp.h"

#include <cctype>
#include <cstdio>
#include <ctime>

#include "net/TransferHandlePool.h"
#include "platform/AsciiCase.h"
#include "platform/DeploymentProfile.h"
#include "platform/Md5.h"
#include "platform/ScrambledLiteral.h"

namespace telvane {

namespace {

// The text every reset writes: empty, so `response` is exactly the body and no cookie is used.
constexpr ScrambledLiteral kResetText("");

std::size_t AppendText(char* ptr, std::size_t size, std::size_t count, void* target) {
  const std::size_t bytes = size * count;
  // No exception may cross libcurl; an answer that no longer fits in memory ends the transfer.
  try {
    static_cast<std::string*>(target)->append(ptr, bytes);
  } catch (...) {
    return 0;
  }
  return bytes;
}

// Where a bounded request keeps its answer: at most `limit` bytes; the piece that would cross
// the bound is refused, which ends the transfer with a write error.
struct BoundedText {
  std::string* text;
  std::int64_t limit;
  bool* tooLarge;
};

std::size_t AppendBoundedText(char* ptr, std::size_t size, std::size_t count, void* target) {
  auto* sink = static_cast<BoundedText*>(target);
  const std::size_t bytes = size * count;
  if (static_cast<std::int64_t>(bytes) >
      sink->limit - static_cast<std::int64_t>(sink->text->size())) {
    *sink->tooLarge = true;
    return 0;
  }
  return AppendText(ptr, size, count, sink->text);
}

// Redirects may leave a request's scheme only from http:// to https://, never the other way.
bool StartsOnHttps(const std::string& url) {
  static constexpr std::string_view kHttps = "https://";
  return url.size() >= kHttps.size() &&
         EqualsIgnoringAsciiCase(std::string_view(url).substr(0, kHttps.size()), kHttps);
}

std::size_t ReadBody(char* buffer, std::size_t size, std::size_t count, void* source) {
  auto* body = static_cast<std::string*>(source);
  std::size_t n = size * count;
  if (n > body->size()) n = body->size();
  if (n == 0) return 0;
  body->copy(buffer, n);
  body->erase(0, n);
  return n;
}

std::string UpperHex(std::string hex) {
  for (char& c : hex) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return hex;
}

// A header value must stay one line: control characters would end it and start another.
bool HasControlCharacter(const std::string& text) {
  for (char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 0x20 || u == 0x7F) return true;
  }
  return false;
}

// The signature header line for (version, app_name, token); false when the inputs do not fit the
// formatting buffers or carry control characters.
bool MakeSignLine(const std::string& version, const std::string& app_name, const std::string& token,
                  std::string& out) {
  static constexpr ScrambledLiteral kFirstFormat("%s%s%lld");
  static constexpr ScrambledLiteral kSecondFormat("%s%s");
  static constexpr ScrambledLiteral kHeaderFormat("X-Telvane-Sign: v=%s;t=%lld;a=%s;s=%s");
  if (HasControlCharacter(version) || HasControlCharacter(app_name) || HasControlCharacter(token)) {
    return false;
  }
  const long long t = static_cast<long long>(std::time(nullptr));

  char buffer[260];
  int n = std::snprintf(buffer, sizeof buffer, kFirstFormat.Reveal().c_str(), version.c_str(),
                        app_name.c_str(), t);
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer) return false;
  const std::string d1 = UpperHex(Md5::Of(std::string_view(buffer, static_cast<std::size_t>(n))));

  n = std::snprintf(buffer, sizeof buffer, kSecondFormat.Reveal().c_str(), d1.c_str(),
                    token.c_str());
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof buffer) return false;
  const std::string sign = UpperHex(Md5::Of(std::string_view(buffer, static_cast<std::size_t>(n))));

  char line[256];
  n = std::snprintf(line, sizeof line, kHeaderFormat.Reveal().c_str(), version.c_str(), t,
                    app_name.c_str(), sign.c_str());
  if (n < 0 || static_cast<std::size_t>(n) >= sizeof line) return false;
  out.assign(line, static_cast<std::size_t>(n));
  return true;
}

}  // namespace

CDHttp::CDHttp() {
  handle = TransferHandlePool::Instance().Acquire();
  if (handle != nullptr) {
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPIDLE, 300L);
    curl_easy_setopt(handle, CURLOPT_TCP_KEEPINTVL, 20L);
    curl_easy_setopt(handle, CURLOPT_TIMEOUT, 30L);
    curl_easy_setopt(handle, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(handle, CURLOPT_CONNECTTIMEOUT, 20L);
  }
  cookie_file = kResetText.str();
  headers = nullptr;
  set_url(nullptr);
}

CDHttp::~CDHttp() {
  // The handle goes back with its live connection, for the next request to reuse; the header
  // list it still points at is gone only after its options were reset.
  TransferHandlePool::Instance().Release(handle);
  curl_slist_free_all(headers);
  if (!cookie_file.empty()) std::remove(cookie_file.c_str());
}

void CDHttp::set_url(const char* new_url) {
  if (new_url != nullptr) url = new_url;
  timeout = 10;
  answer_limit = kDefaultAnswerLimit;
  response = kResetText.str();
  error = kResetText.str();
  cookie = kResetText.str();
  curl_slist_free_all(headers);
  headers = nullptr;
}

void CDHttp::add_header(std::string line) {
  curl_slist* grown = curl_slist_append(headers, line.c_str());
  if (grown != nullptr) headers = grown;
}

void CDHttp::add_sign_header(std::string version, std::string app_name, std::string token) {
  static constexpr ScrambledLiteral kUnsigned(
      "request signature cannot be made; the request is sent unsigned\n");
  std::string line;
  if (MakeSignLine(version, app_name, token, line)) {
    add_header(line);
  } else {
    std::fputs(kUnsigned.Reveal().c_str(), stdout);
  }
}

void CDHttp::set_answer_limit(std::int64_t bytes) {
  answer_limit = bytes > 0 ? bytes : 0;
}

bool CDHttp::http_get() {
  BoundedText sink{&response, answer_limit, &too_large};
  return perform([this, &sink] {
    curl_easy_setopt(handle, CURLOPT_HTTPGET, 1L);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &AppendBoundedText);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
  });
}

bool CDHttp::http_get(std::size_t limit) {
  set_answer_limit(static_cast<std::int64_t>(limit));
  return http_get();
}

bool CDHttp::answer_too_large() const {
  return too_large;
}

bool CDHttp::http_post(std::string body) {
  BoundedText sink{&response, answer_limit, &too_large};
  return perform([this, &body, &sink] {
    curl_easy_setopt(handle, CURLOPT_POST, 1L);
    curl_easy_setopt(handle, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
    curl_easy_setopt(handle, CURLOPT_READFUNCTION, &ReadBody);
    curl_easy_setopt(handle, CURLOPT_READDATA, &body);
    curl_easy_setopt(handle, CURLOPT_WRITEFUNCTION, &AppendBoundedText);
    curl_easy_setopt(handle, CURLOPT_WRITEDATA, &sink);
  });
}

std::string CDHttp::get_response() const {
  return response;
}

const std::string& CDHttp::get_error() const {
  return error;
}

std::int64_t CDHttp::get_status() const {
  return status;
}

bool CDHttp::perform(std::function<void()> setup) {
  static constexpr ScrambledLiteral kUserAgent(
      "Mozilla/5.0 (Windows NT 10.0; Win64; x64) TelvaneSetup/25.8.11");
  static constexpr ScrambledLiteral kReferer("https://setup.telvane.app/");
  static constexpr ScrambledLiteral kTooLarge("answer larger than %lld bytes");
  response = kResetText.str();
  error = kResetText.str();
  too_large = false;
  bool result = false;
  if (handle == nullptr) return false;

  curl_easy_setopt(handle, CURLOPT_USERAGENT, kUserAgent.Reveal().c_str());
  curl_easy_setopt(handle, CURLOPT_REFERER, kReferer.Reveal().c_str());
  if (timeout != 0) curl_easy_setopt(handle, CURLOPT_TIMEOUT, static_cast<long>(timeout));
  curl_easy_setopt(handle, CURLOPT_URL, url.c_str());
  curl_easy_setopt(handle, CURLOPT_FOLLOWLOCATION, 1L);
  // A request that started on HTTPS never goes on over a plain channel.
  curl_easy_setopt(handle, CURLOPT_REDIR_PROTOCOLS_STR,
                   StartsOnHttps(url) ? "https" : "http,https");
  // libcurl refuses an answer that declares a longer length before its body; the request kind's
  // write callback enforces the bound while the body arrives.
  curl_easy_setopt(handle, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(answer_limit));
  curl_easy_setopt(handle, CURLOPT_HTTPHEADER, headers);
  if (!cookie.empty()) curl_easy_setopt(handle, CURLOPT_COOKIE, cookie.c_str());
  if (!cookie_file.empty()) {
    curl_easy_setopt(handle, CURLOPT_COOKIEFILE, cookie_file.c_str());
    curl_easy_setopt(handle, CURLOPT_COOKIEJAR, cookie_file.c_str());
  }
  // Peer and host verification stay at libcurl's defaults (on); a deployment may name its CAs.
  const std::string& ca_bundle = DeploymentProfile::Get().ca_bundle;
  if (!ca_bundle.empty()) curl_easy_setopt(handle, CURLOPT_CAINFO, ca_bundle.c_str());

  if (setup) setup();

  status = 0;
  const CURLcode code = curl_easy_perform(handle);
  if (code == CURLE_OK) {
    result = true;
    long http_status = 0;
    curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &http_status);
    status = http_status;
  } else if (code == CURLE_FILESIZE_EXCEEDED || too_large) {
    too_large = true;
    char text[64];
    std::snprintf(text, sizeof text, kTooLarge.Reveal().c_str(),
                  static_cast<long long>(answer_limit));
    error = text;
  } else {
    error = curl_easy_strerror(code);
  }
  return result;
}

}  // namespace telvane

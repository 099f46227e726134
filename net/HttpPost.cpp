/*
 * Sends one POST through a libcurl easy handle made for that call, so calls share no state of
 * their own. Send builds the header list, sets the options and then blocks in curl_easy_perform,
 * during which libcurl hands the answer to the two collectors piece by piece. They write straight
 * into the Result that Send returns, and the smart pointers free the list and the handle on every
 * way out.
 */
#include "net/HttpPost.h"

#include <curl/curl.h>

#include <memory>

#include "platform/DeploymentProfile.h"
#include "platform/ScrambledLiteral.h"

namespace telvane {

namespace {

// No exception may cross libcurl's frames: a callback that cannot store what it was given (the
// heap is exhausted) returns 0, which makes libcurl fail the transfer.
size_t CollectBody(char* data, size_t size, size_t count, void* user) {
  try {
    static_cast<std::string*>(user)->append(data, size * count);
  } catch (...) {
    return 0;
  }
  return size * count;
}

// libcurl calls this once per header line. "Content-Type: text/html\r\n" splits at index 12 into
// "Content-Type" and "text/html"; the status line "HTTP/1.1 200 OK" has no colon and is passed
// over. A name that comes twice keeps its last value, and names keep the case they arrived in.
size_t CollectHeader(char* data, size_t size, size_t count, void* user) {
  try {
    const std::string line(data, size * count);
    const std::size_t colon = line.find(':');
    if (colon != std::string::npos) {
      const auto trim = [](std::string text) {
        const char* blanks = " \t\r\n";
        const std::size_t first = text.find_first_not_of(blanks);
        // A blank value, as in "X-Empty:\r\n", must end here: substr with npos would throw, and
        // the catch below would fail the whole transfer.
        if (first == std::string::npos) return std::string();
        return text.substr(first, text.find_last_not_of(blanks) - first + 1);
      };
      (*static_cast<std::map<std::string, std::string>*>(user))[trim(line.substr(0, colon))] =
          trim(line.substr(colon + 1));
    }
  } catch (...) {
    return 0;
  }
  return size * count;
}

struct CurlCleanup {
  void operator()(CURL* handle) const { curl_easy_cleanup(handle); }
};
struct SlistCleanup {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace

HttpPost::Result HttpPost::Send(const std::string& url, const std::string& body,
                                const std::vector<std::string>& headerLines, long timeoutMs) {
  Result result;
  std::unique_ptr<CURL, CurlCleanup> handle(curl_easy_init());
  if (!handle) return result;
  result.handleCreated = true;
  CURL* curl = handle.get();

  // A line that cannot be appended (no memory) ends the list there; the request still goes out.
  std::unique_ptr<curl_slist, SlistCleanup> headers;
  for (const std::string& line : headerLines) {
    curl_slist* extended = curl_slist_append(headers.get(), line.c_str());
    if (extended == nullptr) break;
    // Appending to a non-empty list returns the same head, so ownership is let go first; reset
    // alone would free the list it is about to hold.
    headers.release();
    headers.reset(extended);
  }

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, TV_TEXT("http,https").c_str());
  curl_easy_setopt(curl, CURLOPT_POST, 1L);
  // libcurl keeps only this pointer, so body must stay unchanged until the perform returns. The
  // explicit size lets it contain zero bytes.
  curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
  curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers.get());
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, timeoutMs);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  const std::string& caBundle = DeploymentProfile::Get().ca_bundle;
  if (!caBundle.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, caBundle.c_str());
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, CollectBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &result.body);
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, CollectHeader);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &result.headers);

  const CURLcode code = curl_easy_perform(curl);
  // A transfer that breaks off midway leaves responded false and status 0, though body and headers
  // may already hold pieces.
  if (code == CURLE_OK) {
    result.responded = true;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &result.status);
  } else {
    result.error = curl_easy_strerror(code);
  }
  return result;
}

}  // namespace telvane

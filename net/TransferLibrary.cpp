#include "net/TransferLibrary.h"

#include <curl/curl.h>

namespace telvane {

bool TransferLibrary::Init() {
  // A function-local static runs its initialiser exactly once, even when threads race here.
  static const bool started = curl_global_init(CURL_GLOBAL_ALL) == CURLE_OK;
  return started;
}

}  // namespace telvane

// CDHttpFile: saves the answer to a GET of the stored URL (set_url first) into a local file, with
// up to three attempts one pause apart. Each attempt rewrites the file from its start in binary.
// download() is true when an attempt completed with a status other than 404 and the file was
// written and closed; a 404 ends at once (the file keeps the 404 body). An answer over the bound
// (set_answer_limit after set_url; 1 MiB by default) ends at once too, with at most the bound in
// the file. A file that cannot be opened sets the error text and no request is sent for that
// attempt.
#pragma once

#include <chrono>
#include <string>

#include "net/CDHttp.h"

namespace telvane {

class CDHttpFile : public CDHttp {
 public:
  bool download(const std::string& path);

  // Pause between attempts (1000 ms unless a test shortens it).
  void set_retry_pause(std::chrono::milliseconds pause) { retry_pause_ = pause; }

 private:
  std::chrono::milliseconds retry_pause_{1000};
};

}  // namespace telvane

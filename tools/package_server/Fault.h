// Fault: what the package server does wrong for one path. Fields left at their defaults inject
// nothing. `times` limits the fault to that many requests (then the path is served normally);
// a negative value keeps it for every request.
#pragma once

#include <cstdint>
#include <string>

namespace telvane {

struct Fault {
  int status = 0;                    // answer with this status (and `body`) instead of the file
  std::string body;                  // body of a status answer
  std::string redirect_to;           // answer with a redirect here (status 302 unless given)
  std::int64_t delay_ms = 0;         // wait before answering
  std::int64_t stall_after = -1;     // stop sending after this many body bytes ...
  std::int64_t stall_ms = -1;        // ... for this long (negative: until the server stops)
  std::int64_t close_after = -1;     // close the connection after this many body bytes
  bool ignore_range = false;         // answer a range request with 200 and the whole file
  std::int64_t content_length = -1;  // declare this length; send at most that many bytes
                                     // and close after the real end when it is longer
  std::int64_t pace_ms = 0;          // pause before every 64 KiB piece after the first
  bool endless = false;              // the body repeats the file without end and declares no
                                     // length (unless `content_length` declares one)
  std::string only_range;            // apply only to requests with exactly this Range header
                                     // ("none": only to requests without one)
  int times = -1;
  std::uint64_t plan = 0;  // set when taken: which plan it came from (see FaultPlan)
};

}  // namespace telvane

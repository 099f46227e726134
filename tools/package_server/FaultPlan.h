// FaultPlan: the faults chosen per request path, shared by every server thread. Set from a JSON
// object {"/path": {"status": 500, "delay_ms": 100, ...}} (keys as in Fault); Take() hands out
// the fault for one request and counts down its `times`.
#pragma once

#include <map>
#include <mutex>
#include <optional>
#include <string>

#include "tools/package_server/Fault.h"

namespace telvane {

class FaultPlan {
 public:
  // Replaces every fault with those of the JSON text. On a malformed document nothing changes and
  // `error` says why.
  bool Load(const std::string& json, std::string& error);
  void Clear();
  // The fault that applies to one request of `path` with this Range header, if any.
  std::optional<Fault> Take(const std::string& path, const std::string& range);
  // Counts Load and Clear: a stalled answer whose fault came from an older plan goes on.
  std::uint64_t generation();

 private:
  std::mutex mutex_;
  std::map<std::string, Fault> faults_;
  std::uint64_t generation_ = 0;
};

}  // namespace telvane

// ServerContext: what the package server's endpoint modules share - the package folder, the fault
// plan, the request log, the state of the setup dictionary service and of the application-
// information and install-report services, the total bandwidth limit, and a stop signal that ends
// every deliberate wait (delays, stalls) when the server shuts down. A stall also ends when the
// fault plan is replaced or reset, so a test can hold an answer back and then release it.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>

#include "tools/package_server/BandwidthLimit.h"
#include "tools/package_server/DictionaryStore.h"
#include "tools/package_server/FaultPlan.h"
#include "tools/package_server/RequestLog.h"
#include "tools/package_server/SignedServiceStore.h"

namespace telvane {

class ServerContext {
 public:
  explicit ServerContext(std::filesystem::path root);

  const std::filesystem::path& root() const { return root_; }
  FaultPlan& faults() { return faults_; }
  RequestLog& log() { return log_; }
  BandwidthLimit& bandwidth() { return bandwidth_; }
  DictionaryStore& dictionary() { return dictionary_; }
  SignedServiceStore& appinfo() { return appinfo_; }
  SignedServiceStore& report() { return report_; }

  // Waits for `duration` (negative: until the server stops). False when the server is stopping.
  bool Wait(std::chrono::milliseconds duration);
  // Waits until `when` (at once when it has passed). False when the server is stopping.
  bool WaitUntil(std::chrono::steady_clock::time_point when);
  // Waits as Wait does, and also ends once the fault plan is no longer `plan` (a Load or Clear
  // followed by ReleaseStalls).
  bool WaitInStall(std::chrono::milliseconds duration, std::uint64_t plan);
  void ReleaseStalls();
  void SignalStop();
  bool stopping() const;

  // The fault taken for the request the calling server thread is answering (a request is
  // answered start to end on one thread).
  static void SetCurrentFault(std::optional<Fault> fault);
  static const std::optional<Fault>& CurrentFault();
  // The request log's id of that request; none for requests that are not logged.
  static void SetCurrentRequest(std::optional<std::uint64_t> id);
  static std::optional<std::uint64_t> CurrentRequest();

 private:
  const std::filesystem::path root_;
  FaultPlan faults_;
  RequestLog log_;
  BandwidthLimit bandwidth_;
  DictionaryStore dictionary_;
  SignedServiceStore appinfo_{SignedServiceStore::AppInfo()};
  SignedServiceStore report_{SignedServiceStore::InstallReport()};
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
};

}  // namespace telvane

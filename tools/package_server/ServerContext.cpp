/*
 * Provides waits that a server shutdown can cut short, and per-thread slots for the request being
 * answered. All waits sleep on one condition variable and test stopping_ under the same mutex;
 * SignalStop sets it for good. The slots need no lock because each thread sees its own copy.
 */
#include "tools/package_server/ServerContext.h"

#include <utility>

namespace telvane {

namespace {
thread_local std::optional<Fault> current_fault;
thread_local std::optional<std::uint64_t> current_request;
}

void ServerContext::SetCurrentFault(std::optional<Fault> fault) {
  current_fault = std::move(fault);
}

const std::optional<Fault>& ServerContext::CurrentFault() {
  return current_fault;
}

void ServerContext::SetCurrentRequest(std::optional<std::uint64_t> id) {
  current_request = id;
}

std::optional<std::uint64_t> ServerContext::CurrentRequest() {
  return current_request;
}

ServerContext::ServerContext(std::filesystem::path root) : root_(std::move(root)) {}

bool ServerContext::Wait(std::chrono::milliseconds duration) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (duration.count() < 0) {
    wake_.wait(lock, [this] { return stopping_; });
  } else {
    wake_.wait_for(lock, duration, [this] { return stopping_; });
  }
  // Reads the flag, not the wait's result: a full timeout gives true, a stop gives false.
  return !stopping_;
}

bool ServerContext::WaitUntil(std::chrono::steady_clock::time_point when) {
  std::unique_lock<std::mutex> lock(mutex_);
  wake_.wait_until(lock, when, [this] { return stopping_; });
  return !stopping_;
}

bool ServerContext::WaitInStall(std::chrono::milliseconds duration, std::uint64_t plan) {
  std::unique_lock<std::mutex> lock(mutex_);
  // The condition is tested before sleeping, so a plan replaced before this call ends the wait at
  // once.
  const auto done = [this, plan] { return stopping_ || faults_.generation() != plan; };
  if (duration.count() < 0) {
    wake_.wait(lock, done);
  } else {
    wake_.wait_for(lock, duration, done);
  }
  return !stopping_;
}

void ServerContext::ReleaseStalls() {
  // Under the lock, so a stall that has just checked the plan is already waiting.
  std::lock_guard<std::mutex> lock(mutex_);
  // Wait and WaitUntil also wake here, but go back to sleep because stopping_ is unchanged.
  wake_.notify_all();
}

void ServerContext::SignalStop() {
  {
    // Without the lock, a waiter could test the flag, miss the notify and sleep on.
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  wake_.notify_all();
}

bool ServerContext::stopping() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stopping_;
}

}  // namespace telvane

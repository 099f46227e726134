/*
 * Holds one process-wide tracker and forwards calls to it. Init publishes the pointer once under a
 * mutex; the other calls read it atomically without that lock and do nothing while it is null.
 */
#include "telemetry/AnalyticsKit.h"

#include <atomic>
#include <mutex>

#include "telemetry/AnalyticsTracker.h"

namespace {

std::atomic<telvane::AnalyticsTracker*> g_tracker{nullptr};
std::mutex g_initMutex;

}  // namespace

bool AnalyticsKit::Init(const std::string& serverUrl, const std::string& appId,
                        const std::string& dataDir) {
  // If the constructor throws, the pointer stays null, so Track remains a no-op and a later Init
  // tries again.
  try {
    std::lock_guard<std::mutex> lock(g_initMutex);
    // Tested under the lock, so two simultaneous first calls cannot create two trackers.
    if (g_tracker.load() != nullptr) return true;
    // Kept until the process ends; event threads may still use it during exit.
    g_tracker.store(new telvane::AnalyticsTracker(serverUrl, appId, dataDir));
  } catch (...) {
  }
  return true;
}

void AnalyticsKit::EnableLog(bool on) {
  telvane::AnalyticsTracker* tracker = g_tracker.load();
  if (tracker != nullptr) tracker->EnableLog(on);
}

void AnalyticsKit::Track(const std::string& eventName,
                         const thinkingdata::PropertiesNode& properties) {
  telvane::AnalyticsTracker* tracker = g_tracker.load();
  if (tracker == nullptr) return;
  try {
    tracker->Track(eventName, properties);
  } catch (...) {
  }
}

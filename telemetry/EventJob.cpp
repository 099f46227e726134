#include "telemetry/EventJob.h"

#include <mutex>

#include "platform/ScrambledLiteral.h"
#include "telemetry/AnalyticsKit.h"
#include "telemetry/EventReporter.h"
#include "telemetry/SystemFacts.h"

namespace telvane {

EventJob::EventJob(std::string eventName, thinkingdata::PropertiesNode properties,
                   std::string appName, std::string installerVersion)
    : eventName_(std::move(eventName)),
      properties_(std::move(properties)),
      appName_(std::move(appName)),
      installerVersion_(std::move(installerVersion)) {}

void EventJob::Run() noexcept {
  try {
    std::lock_guard<std::mutex> lock(EventReporter::Mutex());
    // The process's exit no longer waits: no upload may start under its exit handlers.
    if (EventReporter::Abandoned()) return;
    properties_.SetString(TV_TEXT("app_name").str(), appName_);
    properties_.SetString(TV_TEXT("network_fingerprint").str(), GetNetworkFingerprint());
    properties_.SetString(TV_TEXT("installer_version").str(), installerVersion_);
    properties_.SetString(TV_TEXT("os_version").str(), GetOsVersionString());
    properties_.SetString(TV_TEXT("steam_version").str(), GetSteamVersion());
    AnalyticsKit::Track(eventName_, properties_);
  } catch (...) {
    // The event is lost; nothing reaches the reporting thread.
  }
}

}  // namespace telvane

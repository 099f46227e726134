// EventJob: one reported event on its own thread. It owns copies of the event name and the
// property set. Run takes the reporter mutex, adds the five common properties (application name,
// network fingerprint, installer version, system version, Steam version - each computed now and
// replacing an own property of the same key), hands the event to the analytics kit, and releases
// the mutex. Run never throws.
#pragma once

#include <string>

#include "telemetry/PropertiesNode.h"

namespace telvane {

class EventJob {
 public:
  EventJob(std::string eventName, thinkingdata::PropertiesNode properties, std::string appName,
           std::string installerVersion);

  void Run() noexcept;

 private:
  std::string eventName_;
  thinkingdata::PropertiesNode properties_;
  std::string appName_;
  std::string installerVersion_;
};

}  // namespace telvane

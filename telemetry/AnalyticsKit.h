// AnalyticsKit: the analytics kit's entry points. Init creates the one process-wide tracker (a
// second call changes nothing); EnableLog switches its record log; Track builds and uploads one
// event and returns when the upload has succeeded or failed, and does nothing before Init. Nothing
// is reported to the caller and nothing throws. Uploads go through the transfer layer (net/), whose
// library the program starts before the first Track (TransferLibrary::Init).
#pragma once

#include <string>

#include "telemetry/PropertiesNode.h"

class AnalyticsKit {
 public:
  static bool Init(const std::string& serverUrl, const std::string& appId,
                   const std::string& dataDir);
  static void EnableLog(bool on);
  static void Track(const std::string& eventName, const thinkingdata::PropertiesNode& properties);
};

#include "EventReporter.h"

#include "platform/ScrambledLiteral.h"

namespace telvane {

EventReporter& EventReporter::Instance() {
  // Never destroyed: detached event threads may still run while the process exits.
  static EventReporter* const instance = new EventReporter();
  return *instance;
}

std::mutex& EventReporter::Mutex() {
  static std::mutex* const mutex = new std::mutex();
  return *mutex;
}

EventReporter::EventReporter() : installerVersion_(TV_TEXT("25.08.11.1").str()) {}

void EventReporter::Init(bool, const std::string& appName) { appName_ = appName; }

void EventReporter::ReportStartup() {}
void EventReporter::ReportInstallClick() {}
void EventReporter::ReportProgressMilestone(std::int32_t, std::int32_t) {}
void EventReporter::ReportStall(const std::string&) {}
void EventReporter::ReportTimings(std::int32_t, std::int32_t, std::int32_t) {}
void EventReporter::ReportInstallFailed(const std::string&, bool) {}
void EventReporter::ReportInstallComplete() {}
void EventReporter::ReportWindowClose() {}
void EventReporter::Dispatch(const std::string&, const thinkingdata::PropertiesNode&, bool) {}

}  // namespace telvane

// A user of the telemetry library that reports one event and returns from main at once, while the
// event's upload is still running: the process must end cleanly, with the event delivered.
#include "EventReporter.h"

int main() {
  telvane::EventReporter& reporter = telvane::EventReporter::Instance();
  reporter.Init(false, "exitprobe");
  reporter.ReportStartup();
  return 0;
}

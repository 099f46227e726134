// A user of the telemetry library that reports one event and returns from main at once, while the
// event's upload is still running: the process must end cleanly, with the event delivered.
#include "net/TransferLibrary.h"
#include "telemetry/EventReporter.h"

int main() {
  // Start-up as in the installer: the transfer library first, then telemetry.
  telvane::TransferLibrary::Init();
  telvane::EventReporter& reporter = telvane::EventReporter::Instance();
  reporter.Init(false, "exitprobe");
  reporter.ReportStartup();
  return 0;
}

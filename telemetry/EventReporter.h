// EventReporter: the one process-wide reporter of the installer's analytics events. Each report
// operation builds the event's own properties and hands the event to a thread of its own; that
// thread adds the common properties (installer and machine facts) and uploads the event through
// the analytics kit, one event at a time under the reporter mutex. Reporting never fails towards
// the caller and never blocks it on the network, except ReportInstallComplete and
// ReportWindowClose, which return only after their upload has finished or failed.
// A program that returns from main (or calls exit) with uploads still running ends in order:
// from Init on, the process's exit first waits up to 5 s for the events already handed to threads
// (the analytics kit bounds each upload at 3 s); events reported meanwhile are dropped, and those
// not yet uploaded when the wait gives up are dropped too. Only then do the exit handlers of the
// libraries run (the TLS library's among them). That order needs the transfer library started
// (TransferLibrary::Init, at the program's start-up) before Init registers its exit handler: exit
// handlers run in the reverse order of their registration. The installer ends through EndProcess,
// which runs no exit handler at all.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>

namespace thinkingdata {
class PropertiesNode;
}

namespace telvane {

class EventReporter {
 public:
  // The reporter; created on first call (thread-safe), lives until the process ends.
  static EventReporter& Instance();

  // Starts telemetry: picks the test or production application identifier, stores appName and
  // starts the analytics kit with its record log on. Called once, before any event, after the
  // program has started the transfer library.
  void Init(bool testMode, const std::string& appName);

  void ReportStartup();
  void ReportInstallClick();
  void ReportProgressMilestone(std::int32_t milestone, std::int32_t elapsedMs);
  void ReportStall(const std::string& percentText);
  void ReportTimings(std::int32_t downloadMs, std::int32_t extractMs, std::int32_t md5Ms);
  void ReportInstallFailed(const std::string& message, bool flag);
  void ReportInstallComplete();  // awaited
  void ReportWindowClose();      // awaited

  // Waits until every event handed to a thread so far has been uploaded or has failed, at most
  // timeoutMs; true when none is left. For an unattended run that reports a failure and then ends
  // the process.
  static bool WaitForPendingEvents(int timeoutMs);

  // True once the process's exit stopped waiting: an event not yet uploaded is dropped.
  static bool Abandoned();

  const std::string& AppName() const { return appName_; }
  const std::string& AppId() const { return appId_; }

  // Serialises fact gathering and upload of all events.
  static std::mutex& Mutex();

  EventReporter(const EventReporter&) = delete;
  EventReporter& operator=(const EventReporter&) = delete;

 private:
  // Count of event threads still running; lives until the process ends. `ending` is set when the
  // process's exit begins, `abandoned` when the exit stopped waiting for them. The threads of events
  // that are not awaited stay in `running` until they are joined: once their job is done, at the
  // next dispatch or at the process's exit (so no thread is still ending, its thread-local library
  // state not yet released, while the exit handlers run).
  struct PendingEvents {
    struct Running {
      std::thread thread;
      bool done = false;
    };
    std::mutex mutex;
    std::condition_variable idle;
    int count = 0;
    bool ending = false;
    bool abandoned = false;
    std::list<Running> running;
    // Counts a new event and, when `entry` is given, makes its place in `running`; false once the
    // process is ending.
    bool Add(Running** entry);
    void Done(Running* entry);
    void Adopt(Running* entry, std::thread thread);
    void Remove(Running* entry);
    void JoinFinished();
  };
  static PendingEvents& Pending();

  // Run by the process's exit (registered by Init): waits for the running events.
  static void EndAtExit();

  EventReporter();
  ~EventReporter() = default;

  // Copies the event into a job on a new thread; joins it when wait is true, else keeps it in
  // Pending().running until its job is done and a later dispatch or the process's exit joins it.
  void Dispatch(const std::string& eventName, const thinkingdata::PropertiesNode& properties,
                bool wait);

  std::string appName_;
  std::string appId_;
  std::string installerVersion_;
};

}  // namespace telvane

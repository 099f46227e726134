/*
 * Hands each analytics event to its own thread and counts those threads so that process exit can
 * wait for them. The Report methods build the properties and call Dispatch, which registers the
 * event with Add, starts an EventJob and either joins the thread or parks it in the running list.
 * The thread ends with Done, and a later Dispatch or EndAtExit joins it through JoinFinished.
 * Mutex() lets one job upload at a time, while the mutex inside PendingEvents guards the count,
 * flags and list. Init comes first, because it stores the application name that Dispatch copies
 * into each job.
 */
#include "telemetry/EventReporter.h"

#include <chrono>
#include <cstdlib>
#include <memory>
#include <thread>

#include "platform/DeploymentProfile.h"
#include "platform/ScrambledLiteral.h"
#include "telemetry/AnalyticsKit.h"
#include "telemetry/EventJob.h"
#include "telemetry/PropertiesNode.h"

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

EventReporter::PendingEvents& EventReporter::Pending() {
  static PendingEvents* const pending = new PendingEvents();
  return *pending;
}

bool EventReporter::PendingEvents::Add(Running** entry) {
  std::lock_guard<std::mutex> lock(mutex);
  // Checked under the same lock that raises the count, so an event is either counted before ending
  // is set or refused; none can slip in behind the exit's wait.
  if (ending) return false;
  if (entry != nullptr) {
    // A std::list keeps element addresses stable, so the pointer handed out stays valid while
    // other entries come and go.
    running.emplace_back();
    *entry = &running.back();
  }
  ++count;
  return true;
}

void EventReporter::PendingEvents::Done(Running* entry) {
  std::lock_guard<std::mutex> lock(mutex);
  if (entry != nullptr) entry->done = true;
  // Only the last running event wakes the waiters: going from 2 to 1 signals nothing, going from 1
  // to 0 does.
  if (--count == 0) idle.notify_all();
}

void EventReporter::PendingEvents::Adopt(Running* entry, std::thread thread) {
  std::lock_guard<std::mutex> lock(mutex);
  // The job may already have called Done by now; the entry is still there because JoinFinished
  // skips entries without a joinable thread.
  entry->thread = std::move(thread);
}

void EventReporter::PendingEvents::Remove(Running* entry) {
  std::lock_guard<std::mutex> lock(mutex);
  running.remove_if([entry](const Running& r) { return &r == entry; });
}

void EventReporter::PendingEvents::JoinFinished() {
  std::list<Running> ended;
  {
    std::lock_guard<std::mutex> lock(mutex);
    for (auto it = running.begin(); it != running.end();) {
      // Taken before the splice, which moves the node into ended and would carry the iterator over
      // to that list.
      const auto next = std::next(it);
      if (it->done && it->thread.joinable()) ended.splice(ended.end(), running, it);
      it = next;
    }
  }
  // Each has done its job and is only ending.
  for (Running& r : ended) {
    // Joined outside the lock, so other threads can go on registering and finishing events
    // meanwhile.
    try {
      r.thread.join();
    } catch (...) {
      if (r.thread.joinable()) r.thread.detach();
    }
  }
}

bool EventReporter::WaitForPendingEvents(int timeoutMs) {
  PendingEvents& pending = Pending();
  std::unique_lock<std::mutex> lock(pending.mutex);
  // The wait releases the mutex, which Done needs to lower the count; with a count of 0 it returns
  // true at once.
  return pending.idle.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                               [&] { return pending.count == 0; });
}

bool EventReporter::Abandoned() {
  PendingEvents& pending = Pending();
  std::lock_guard<std::mutex> lock(pending.mutex);
  return pending.abandoned;
}

void EventReporter::EndAtExit() {
  // Longer than one upload of the kit (3 s) with its fact gathering.
  constexpr int kExitWaitMs = 5000;
  PendingEvents& pending = Pending();
  {
    std::lock_guard<std::mutex> lock(pending.mutex);
    // Set before waiting, so Add refuses new events and the count can only fall.
    pending.ending = true;
  }
  const bool idle = WaitForPendingEvents(kExitWaitMs);
  {
    std::lock_guard<std::mutex> lock(pending.mutex);
    // After a timeout, a job still queued on Mutex() finds this set when its turn comes and
    // returns without uploading.
    pending.abandoned = !idle;
  }
  pending.JoinFinished();
}

EventReporter::EventReporter() : installerVersion_(TV_TEXT("25.08.11.1").str()) {}

void EventReporter::Init(bool testMode, const std::string& appName) {
  try {
    const DeploymentProfile& profile = DeploymentProfile::Get();
    const std::string& serverUrl = profile.analytics_server_url;
    const std::string& appId = testMode ? profile.analytics_app_id_test : profile.analytics_app_id;
    appName_ = appName;
    appId_ = appId;
    // The empty data directory makes the identity file names relative to the current directory,
    // for example demo.distinct_id for the application identifier demo.
    AnalyticsKit::Init(serverUrl, appId, std::string());
    AnalyticsKit::EnableLog(true);
    // Registered after the program's start-up has started the transfer library (libcurl and with
    // it the TLS library, whose exit handler that registers), so this runs before it.
    static std::once_flag registered;
    std::call_once(registered, [] { std::atexit(&EventReporter::EndAtExit); });
  } catch (...) {
  }
}

void EventReporter::ReportStartup() {
  try {
    Dispatch(TV_TEXT("installer_startup").str(), thinkingdata::PropertiesNode(), false);
  } catch (...) {
  }
}

void EventReporter::ReportInstallClick() {
  try {
    Dispatch(TV_TEXT("installer_install_click").str(), thinkingdata::PropertiesNode(), false);
  } catch (...) {
  }
}

void EventReporter::ReportProgressMilestone(std::int32_t milestone, std::int32_t elapsedMs) {
  try {
    thinkingdata::PropertiesNode properties;
    properties.SetNumber(TV_TEXT("milestone").str(), milestone);
    properties.SetNumber(TV_TEXT("elapsed_ms").str(), elapsedMs);
    Dispatch(TV_TEXT("installer_progress").str(), properties, false);
  } catch (...) {
  }
}

void EventReporter::ReportStall(const std::string& percentText) {
  try {
    thinkingdata::PropertiesNode properties;
    properties.SetString(TV_TEXT("stall_percent").str(), percentText);
    Dispatch(TV_TEXT("installer_stall").str(), properties, false);
  } catch (...) {
  }
}

void EventReporter::ReportTimings(std::int32_t downloadMs, std::int32_t extractMs,
                                  std::int32_t md5Ms) {
  try {
    thinkingdata::PropertiesNode properties;
    properties.SetNumber(TV_TEXT("download_ms").str(), downloadMs);
    properties.SetNumber(TV_TEXT("extract_ms").str(), extractMs);
    properties.SetNumber(TV_TEXT("md5_ms").str(), md5Ms);
    Dispatch(TV_TEXT("installer_timings").str(), properties, false);
  } catch (...) {
  }
}

void EventReporter::ReportInstallFailed(const std::string& message, bool flag) {
  try {
    thinkingdata::PropertiesNode properties;
    properties.SetString(TV_TEXT("error_message").str(), message);
    properties.SetBool(TV_TEXT("is_network_error").str(), flag);
    Dispatch(TV_TEXT("installer_failed").str(), properties, false);
  } catch (...) {
  }
}

void EventReporter::ReportInstallComplete() {
  try {
    // Passing true makes the caller wait for this upload, and also for any events ahead of it on
    // Mutex().
    Dispatch(TV_TEXT("installer_complete").str(), thinkingdata::PropertiesNode(), true);
  } catch (...) {
  }
}

void EventReporter::ReportWindowClose() {
  try {
    Dispatch(TV_TEXT("installer_close").str(), thinkingdata::PropertiesNode(), true);
  } catch (...) {
  }
}

void EventReporter::Dispatch(const std::string& eventName,
                             const thinkingdata::PropertiesNode& properties, bool wait) {
  try {
    auto job = std::make_unique<EventJob>(eventName, properties, appName_, installerVersion_);
    PendingEvents& pending = Pending();
    PendingEvents::Running* entry = nullptr;
    // An awaited event is counted but gets no list entry, since this call joins its thread itself.
    if (!pending.Add(wait ? nullptr : &entry)) return;  // the process is ending
    std::thread thread;
    try {
      thread = std::thread([job = std::move(job), &pending, entry]() {
        try {
          job->Run();
        } catch (...) {
        }
        // Placed after the inner try, so the count drops even when the job fails.
        pending.Done(entry);
      });
    } catch (...) {
      // Undoes Add when no thread was started; otherwise the count would never return to 0 and
      // later waits would run to their timeout.
      pending.Done(entry);
      if (entry != nullptr) pending.Remove(entry);
      throw;
    }
    if (!wait) {
      // Kept until its job is done, then joined by a later dispatch or the process's exit.
      pending.Adopt(entry, std::move(thread));
      pending.JoinFinished();
      return;
    }
    try {
      thread.join();
    } catch (...) {
      // A thread object still joinable when destroyed would end the process; let it run on.
      if (thread.joinable()) thread.detach();
    }
  } catch (...) {
    // The thread could not be started or joined: this one event is lost.
  }
}

}  // namespace telvane

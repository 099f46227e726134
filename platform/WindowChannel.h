// WindowChannel: how a top-level window is found and reached from another process by its class
// name. The owning process serves one channel per class name (Open); other processes of the same
// user look it up (Exists) and send it requests (Call), each answered synchronously with a number.
// Requests come only from processes of the same user; anything else is refused. Closing a channel
// (destroying it) never waits for a peer; a caller's time limit bounds its whole call, also to an
// owner that has stopped answering.
// On Windows a served class is a hidden top-level window of that class (its name is text in code
// page 936) on the channel's thread; a search is FindWindow, a copy-data request WM_COPYDATA
// through SendMessageTimeout, a ping WM_NULL, so windows of other programs are reached too (a
// window that does not handle the data answers 0). Window messages stay within the user's desktop
// session. Making windows needs a desktop (under Wine, a display).
// On Linux a class is served on a Unix socket in the user's private runtime folder; the peer's
// user id is checked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace telvane {

class WindowChannel {
 public:
  enum class Kind : std::uint32_t { kPing = 1, kCopyData = 2, kForeground = 3 };

  struct Request {
    Kind kind = Kind::kPing;
    std::int64_t wParam = 0;
    std::uint64_t dataId = 0;
    std::string data;
  };

  // Called on the channel's own thread for each request; returns the answer.
  using Handler = std::function<std::int64_t(const Request&)>;

  // Largest payload a request may carry.
  static constexpr std::uint32_t kMaxData = 1u << 20;

  // Starts serving the class name; destroying the channel stops it. Null when another live
  // process or window already serves it, or no private runtime folder is available.
  static std::unique_ptr<WindowChannel> Open(const std::string& className, Handler handler);

  // True when a window of the class answers within 5 s.
  static bool Exists(const std::string& className);

  // Sends a request and waits for the answer. timeoutMs bounds the whole call - reaching the
  // window, sending, the handler's answer - (< 0: no limit). False when no window of the class
  // answers in time or the exchange fails.
  static bool Call(const std::string& className, const Request& request, std::int64_t& answer,
                   int timeoutMs = -1);

  // For a process's own visible window of the class, which serves the class itself instead of a
  // channel: the request carried by a system window message it received (copy data, foreground),
  // if it is one. Always false where a class is served without windows (Linux).
  static bool FromWindowMessage(std::uint32_t message, std::uintptr_t wParam,
                                std::intptr_t lParam, Request& request);

  virtual ~WindowChannel() = default;

 protected:
  WindowChannel() = default;
};

}  // namespace telvane

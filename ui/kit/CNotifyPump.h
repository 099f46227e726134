// CNotifyPump: a window's message map - which handler takes which notification type, from any
// control or from the control of one name. Entries added later (by a derived class) are consulted
// first; the first matching entry handles the notification.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "ui/kit/TNotifyUI.h"

namespace telvane {

class CNotifyPump {
 public:
  using Handler = std::function<void(TNotifyUI&)>;

  virtual ~CNotifyPump() = default;

  // controlName empty: from any control.
  void AddNotifyHandler(const std::string& type, Handler handler,
                        const std::string& controlName = std::string());
  // True when an entry took the notification.
  bool LoopDispatch(TNotifyUI& msg);

 private:
  struct Entry {
    std::string type;
    std::string controlName;
    Handler handler;
  };
  std::vector<Entry> entries_;
};

}  // namespace telvane

/*
 * Maps notifications to handlers, searching from the newest entry back and stopping at the first
 * match.
 */
#include "ui/kit/CNotifyPump.h"

#include "ui/kit/CControlUI.h"

namespace telvane {

void CNotifyPump::AddNotifyHandler(const std::string& type, Handler handler,
                                   const std::string& controlName) {
  entries_.push_back(Entry{type, controlName, std::move(handler)});
}

bool CNotifyPump::LoopDispatch(TNotifyUI& msg) {
  for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) {
    if (it->type != msg.sType) continue;
    // A notification without a sender can match only entries that name no control.
    if (!it->controlName.empty() &&
        (msg.pSender == nullptr || msg.pSender->GetName() != it->controlName)) {
      continue;
    }
    // Adding an entry may reallocate the vector, which would destroy the function while it runs.
    Handler handler = it->handler;  // the handler may add entries
    handler(msg);
    return true;
  }
  return false;
}

}  // namespace telvane

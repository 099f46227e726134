/*
 * Holds one window's control tree and carries input, notifications, fonts and layout between it
 * and the window. A click is posted to the window as a control id, comes back through
 * MessageHandler and ends in Activate, whose notifications go out by SendNotify. Size or content
 * changes only mark the layout dirty, and EnsureLayout does the work later. Handlers may destroy
 * the manager, so code that calls them must check the alive token before using members again.
 */
#include "ui/kit/CPaintManagerUI.h"

#include <algorithm>
#include <chrono>

#include "ui/kit/CContainerUI.h"
#include "ui/kit/CResourceManager.h"
#include "ui/kit/CWindowWnd.h"
#include "ui/kit/KitDisplay.h"
#include "ui/kit/KitLoop.h"
#include "ui/kit/KitView.h"
#include "ui/kit/SkinArchive.h"

namespace telvane {

namespace {
constexpr WPARAM kInputClick = 1;

// Visits a parent before its children, and children in index order; FindInteractiveAt relies on
// this. The count is read again at each step, so fn may change it.
void Walk(CControlUI* control, const std::function<void(CControlUI*)>& fn) {
  if (control == nullptr) return;
  fn(control);
  if (auto* container = dynamic_cast<CContainerUI*>(control)) {
    for (int i = 0; i < container->GetCount(); ++i) Walk(container->GetItemAt(i), fn);
  }
}
}  // namespace

// Only the lifetime of this shared value matters, not the number: weak copies expire when the
// manager is destroyed.
CPaintManagerUI::CPaintManagerUI() : alive_(std::make_shared<int>(0)) {}

CPaintManagerUI::~CPaintManagerUI() = default;

void CPaintManagerUI::SetInstance(void* /*instance*/) {
  KitLoop::Instance().BindToCurrentThread();
}

void CPaintManagerUI::SetResourceType(UILIB_RESTYPE type) {
  SkinArchive::Instance().SetResourceType(type);
}

void CPaintManagerUI::SetResourcePath(const std::string& folder) {
  SkinArchive::Instance().SetResourcePath(folder);
}

void CPaintManagerUI::SetResourceZip(const std::string& path, bool cache, const char* password) {
  SkinArchive::Instance().SetResourceZip(path, cache, password != nullptr ? password : "");
}

int CPaintManagerUI::MessageLoop() { return KitLoop::Instance().Run(); }

void CPaintManagerUI::PostQuitMessage(int code) { KitLoop::Instance().PostQuit(code); }

bool CPaintManagerUI::InvokeOnUIThread(const std::function<void()>& fn) {
  return KitLoop::Instance().Invoke(fn);
}

void CPaintManagerUI::PostToUIThread(std::function<void()> fn) {
  KitLoop::Instance().PostTask(std::move(fn));
}

bool CPaintManagerUI::IsHeadless() { return !KitDisplay::HasDisplay(); }

void CPaintManagerUI::Init(CWindowWnd* window) { window_ = window; }

bool CPaintManagerUI::AttachDialog(CControlUI* root) {
  // Takes the new root and deletes the one before it. A null root leaves the window empty and
  // makes the call return false.
  root_.reset(root);
  if (root_) root_->SetManager(this, nullptr);
  NeedUpdate();
  return root_ != nullptr;
}

CControlUI* CPaintManagerUI::FindControl(const std::string& name) const {
  return root_ ? root_->FindControl(name) : nullptr;
}

CControlUI* CPaintManagerUI::FindControlById(std::uint64_t id) const {
  return root_ ? root_->FindControlById(id) : nullptr;
}

void CPaintManagerUI::ForEachControl(const std::function<void(CControlUI*)>& fn) const {
  Walk(root_.get(), fn);
}

CControlUI* CPaintManagerUI::FindInteractiveAt(int x, int y) const {
  CControlUI* hit = nullptr;
  ForEachControl([&](CControlUI* control) {
    if (control->IsInteractive() && control->IsShown() && control->GetPos().contains(x, y)) {
      hit = control;  // later in the walk = drawn on top
    }
  });
  return hit;
}

void CPaintManagerUI::AddNotifier(INotifyUI* notifier) {
  // A notifier is listed once however often it is added, so it gets each notification once.
  if (std::find(notifiers_.begin(), notifiers_.end(), notifier) == notifiers_.end()) {
    notifiers_.push_back(notifier);
  }
}

void CPaintManagerUI::RemoveNotifier(INotifyUI* notifier) {
  notifiers_.erase(std::remove(notifiers_.begin(), notifiers_.end(), notifier), notifiers_.end());
}

void CPaintManagerUI::SendNotify(CControlUI* sender, const std::string& type, WPARAM wParam,
                                 LPARAM lParam) {
  TNotifyUI msg;
  msg.sType = type;
  msg.pSender = sender;
  msg.wParam = wParam;
  msg.lParam = lParam;
  // A steady clock count in milliseconds, good for measuring intervals but not a time of day.
  msg.dwTimestamp = static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(
          std::chrono::steady_clock::now().time_since_epoch())
          .count());
  // Both are local copies because a handler may destroy this manager or change the notifier list.
  // Once the token expires the loop stops, and list changes made during a send count from the next
  // one.
  const std::weak_ptr<int> alive = alive_;
  const std::vector<INotifyUI*> notifiers = notifiers_;
  for (INotifyUI* notifier : notifiers) {
    if (alive.expired()) return;
    notifier->Notify(msg);
  }
}

bool CPaintManagerUI::PostClick(CControlUI* control) {
  // Looking the id up in this tree and comparing pointers proves that the control belongs to this
  // window.
  if (control == nullptr || window_ == nullptr || FindControlById(control->GetId()) != control) {
    return false;
  }
  // The id travels instead of the pointer, so a control deleted before the message arrives is
  // simply not found.
  return window_->PostMessage(WM_KIT_INPUT, kInputClick, static_cast<LPARAM>(control->GetId()));
}

bool CPaintManagerUI::PostClick(const std::string& name) { return PostClick(FindControl(name)); }

bool CPaintManagerUI::MessageHandler(UINT msg, WPARAM wParam, LPARAM lParam, LRESULT& result) {
  if (msg != WM_KIT_INPUT) return false;
  result = 0;
  if (window_ == nullptr || !window_->IsWindowEnabled()) return true;  // a modal owner
  CControlUI* control = FindControlById(static_cast<std::uint64_t>(lParam));
  // State is tested on arrival, not when posted, as it may have changed in between. The message
  // still counts as taken, with result 0.
  if (control == nullptr || !control->IsShown() || !control->IsEnabled()) return true;
  // Activate may close the window and destroy this manager, so no member is used after it.
  if (wParam == kInputClick) result = control->Activate() ? 1 : 0;
  return true;
}

void CPaintManagerUI::SetInitSize(int width, int height) {
  initWidth_ = width;
  initHeight_ = height;
}

void CPaintManagerUI::AddFont(int id, const UIFont& font, bool isDefault) {
  fonts_[id] = font;
  if (isDefault) defaultFont_ = std::make_unique<UIFont>(font);
}

UIFont CPaintManagerUI::GetFont(int id) const {
  // The window's own font wins, then the shared one with that id, then the window's default, then
  // the shared default. A negative id goes straight to the defaults.
  if (id >= 0) {
    auto it = fonts_.find(id);
    if (it != fonts_.end()) return it->second;
    if (auto shared = CResourceManager::GetInstance()->GetFont(id)) return *shared;
  }
  if (defaultFont_) return *defaultFont_;
  return CResourceManager::GetInstance()->GetDefaultFont();
}

void CPaintManagerUI::SetClientSize(int width, int height) {
  // An unchanged size must not mark the layout dirty, or repeated size reports would each cause a
  // new pass.
  if (width == clientWidth_ && height == clientHeight_) return;
  clientWidth_ = width;
  clientHeight_ = height;
  NeedUpdate();
}

void CPaintManagerUI::NeedUpdate() {
  layoutDirty_ = true;
  Invalidate();
}

void CPaintManagerUI::EnsureLayout() {
  // Without a root the dirty flag stays set, so the pass runs once a dialog is attached. The
  // inLayout_ flag stops a nested call from starting a second pass.
  if (!layoutDirty_ || inLayout_ || !root_) return;
  inLayout_ = true;
  // Cleared before SetPos, so that a NeedUpdate made during the pass is kept for the next call.
  layoutDirty_ = false;
  root_->SetPos(UIRect{0, 0, clientWidth_, clientHeight_});
  inLayout_ = false;
}

void CPaintManagerUI::Invalidate() {
  // There may be no view, as in headless runs; then there is nothing to redraw.
  if (view_ != nullptr) view_->Invalidate();
}

}  // namespace telvane

// Win32WindowView: the Win32 view of one kit window. A borderless top-level system window whose
// window class is the kit window's class name (so FindWindow from other processes finds it and
// its copy-data and foreground requests reach the model), drawn with GDI+ (the skin's colours,
// images with alpha, anti-aliased text in the skin's fonts), with a native EDIT child over each
// edit control (text kept in step both ways, drawn in the control's skin colours). Pointer input becomes clicks queued for the window
// (a press and release on the same shown, enabled control); closing it from the system queues
// WM_CLOSE with 0. UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include "ui/kit/KitView.h"

struct HWND__;

namespace telvane {

class CWindowWnd;
class CControlUI;
class CPaintManagerUI;

class Win32WindowView : public KitView {
 public:
  explicit Win32WindowView(CWindowWnd* window);
  ~Win32WindowView() override;
  Win32WindowView(const Win32WindowView&) = delete;
  Win32WindowView& operator=(const Win32WindowView&) = delete;

  // False when the system window could not be made.
  bool Created() const { return hwnd_ != nullptr; }

  void SetTitle(const std::string& title) override;
  void Move(const UIRect& rect) override;
  void Show(bool show, bool takeFocus) override;
  void SetEnabled(bool enabled) override;
  void Invalidate() override;
  void BringToFront() override;
  void Minimize() override;
  void Maximize(bool maximize) override;
  unsigned PaintCount() const override { return paints_; }
  bool ServesWindowClass() const override { return servesClass_; }

  ::HWND__* NativeWindow() const { return hwnd_; }
  // The view of a live window of this process, or null.
  static Win32WindowView* Of(HWND hwnd);

  // The window procedure's entry for one system message.
  std::intptr_t OnMessage(std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam);

 private:
  struct Drawing;

  CPaintManagerUI* Manager() const;
  void MakeEdits();
  void SyncEdits();
  void OnEditChanged(::HWND__* edit);
  // The brush and colours a native edit field draws with (WM_CTLCOLOREDIT / WM_CTLCOLORSTATIC):
  // the edit control's skin colours; 0 (the system's own) when the control sets no background.
  std::intptr_t EditColours(::HWND__* field, void* hdc);
  void Paint(void* hdc);
  void SetHot(std::uint64_t id);
  void OnPress(int x, int y);
  void OnRelease(int x, int y);
  void OnMove(int x, int y);

  CWindowWnd* model_;
  ::HWND__* hwnd_ = nullptr;
  bool servesClass_ = false;
  std::unique_ptr<Drawing> drawing_;
  // Native edit fields by control id, and the fonts made for them.
  std::map<std::uint64_t, ::HWND__*> edits_;
  std::map<std::uint64_t, void*> editFonts_;
  // The background brush of each field with the colour it was made for.
  std::map<std::uint64_t, std::pair<std::uint32_t, void*>> editBrushes_;
  std::uint64_t hotId_ = 0;
  std::uint64_t pushedId_ = 0;
  unsigned paints_ = 0;
  bool syncPosted_ = false;
  bool syncing_ = false;
  bool tracking_ = false;
};

}  // namespace telvane

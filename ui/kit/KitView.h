// KitView: what a window's on-screen view offers its model window. The window calls these when its
// state changes; the view reports user input back through the window's message queue. A window
// without a view (headless) keeps the same state and behaviour, just not drawn.
#pragma once

#include <string>

#include "ui/kit/KitDefs.h"

namespace telvane {

class KitView {
 public:
  virtual ~KitView() = default;
  virtual void SetTitle(const std::string& title) = 0;
  virtual void Move(const UIRect& rect) = 0;
  virtual void Show(bool show, bool takeFocus) = 0;
  virtual void SetEnabled(bool enabled) = 0;
  // The window's controls changed: redraw (and re-place native edit fields).
  virtual void Invalidate() = 0;
  // Raises and focuses the window if it is shown; a hidden window stays hidden.
  virtual void BringToFront() = 0;
  virtual void Minimize() = 0;
  virtual void Maximize(bool maximize) = 0;
  // Number of frames drawn so far (tests wait for the first one).
  virtual unsigned PaintCount() const = 0;
  // True when the view's own system window carries the window's class name and takes the
  // requests of other processes itself (the window then opens no channel of its own).
  virtual bool ServesWindowClass() const { return false; }
};

}  // namespace telvane

// GtkWindowView: the GTK 3 view of one kit window. It draws the window's controls itself with
// cairo and pango (colours, images of the skin, text in the skin's fonts), places a native entry
// over each edit control, and turns pointer input into clicks queued for the window (a click is
// a press and release on the same shown, enabled control). Closing it from the window manager
// queues WM_CLOSE with 0. UI thread only.
#pragma once

#include <gtk/gtk.h>

#include <cstdint>
#include <map>
#include <string>

#include "ui/kit/KitView.h"

namespace telvane {

class CWindowWnd;
class CControlUI;
class CPaintManagerUI;

class GtkWindowView : public KitView {
 public:
  explicit GtkWindowView(CWindowWnd* window);
  ~GtkWindowView() override;

  void SetTitle(const std::string& title) override;
  void Move(const UIRect& rect) override;
  void Show(bool show, bool takeFocus) override;
  void SetEnabled(bool enabled) override;
  void Invalidate() override;
  void BringToFront() override;
  void Minimize() override;
  void Maximize(bool maximize) override;
  unsigned PaintCount() const override { return paints_; }

  GtkWindow* NativeWindow() const { return GTK_WINDOW(window_); }
  // The view of a live window of this process, or null.
  static GtkWindowView* Of(HWND hwnd);

 private:
  static gboolean OnDraw(GtkWidget* widget, cairo_t* cr, gpointer self);
  static gboolean OnButtonPress(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean OnButtonRelease(GtkWidget* widget, GdkEventButton* event, gpointer self);
  static gboolean OnMotion(GtkWidget* widget, GdkEventMotion* event, gpointer self);
  static gboolean OnLeave(GtkWidget* widget, GdkEventCrossing* event, gpointer self);
  static gboolean OnDelete(GtkWidget* widget, GdkEvent* event, gpointer self);
  static void OnEntryChanged(GtkEditable* editable, gpointer self);
  static gboolean OnSyncIdle(gpointer self);

  CPaintManagerUI* Manager() const;
  void SyncEntries();
  void Paint(cairo_t* cr);
  void PaintControl(cairo_t* cr, CControlUI* control);
  void PaintImage(cairo_t* cr, const std::string& name, const UIRect& rect);
  void PaintText(cairo_t* cr, CControlUI* control, const UIRect& rect, std::uint32_t color);
  GdkPixbuf* Image(const std::string& name);
  void SetHot(std::uint64_t id);

  CWindowWnd* model_;
  GtkWidget* window_;
  GtkWidget* fixed_;
  std::map<std::uint64_t, GtkWidget*> entries_;
  std::map<std::string, GdkPixbuf*> images_;
  std::uint64_t hotId_ = 0;
  std::uint64_t pushedId_ = 0;
  unsigned paints_ = 0;
  guint syncIdle_ = 0;
  bool syncing_ = false;
};

}  // namespace telvane

/*
 * Shows a window's controls in an undecorated GTK window: cairo and Pango paint them, and a native
 * GtkEntry lies over each edit control. Changes in the model arrive through Invalidate, which
 * queues a redraw and one idle run of SyncEntries. In the other direction, mouse events set the
 * hot and pushed flags at once, while finished clicks and close requests are posted to the
 * window's queue. The syncing_ flag tells text written by the view from text typed by the user.
 * Controls are remembered between events by id and looked up again.
 */
#include "ui/kit/gtk/GtkWindowView.h"

#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>

#include "ui/kit/CButtonUI.h"
#include "ui/kit/CContainerUI.h"
#include "ui/kit/CEditUI.h"
#include "ui/kit/COptionUI.h"
#include "ui/kit/CPaintManagerUI.h"
#include "ui/kit/CProgressUI.h"
#include "ui/kit/CWindowWnd.h"
#include "ui/kit/ControlLook.h"
#include "ui/kit/KitLoop.h"
#include "ui/kit/SkinArchive.h"

namespace telvane {

namespace {

// Goes out as the wParam of WM_KIT_INPUT, with the id of the clicked control in lParam.
constexpr WPARAM kInputClick = 1;

void SetColor(cairo_t* cr, std::uint32_t argb) {
  // Splits 0xAARRGGBB: 0xFF2F7BF5 gives alpha 255, red 47, green 123 and blue 245, each divided by
  // 255 for cairo's 0 to 1 range.
  cairo_set_source_rgba(cr, ((argb >> 16) & 0xFF) / 255.0, ((argb >> 8) & 0xFF) / 255.0,
                        (argb & 0xFF) / 255.0, ((argb >> 24) & 0xFF) / 255.0);
}

void RoundedRect(cairo_t* cr, double x, double y, double w, double h, double r) {
  // Limits the radius to half the shorter side, so opposite corners cannot overlap: 100 x 20 with
  // radius 15 is drawn with 10.
  r = std::min({r, w / 2, h / 2});
  if (r <= 0) {
    cairo_rectangle(cr, x, y, w, h);
    return;
  }
  // Without a new sub-path, cairo would join the current point to the start of the first arc with
  // a line. The arcs then run clockwise from the top right corner.
  cairo_new_sub_path(cr);
  cairo_arc(cr, x + w - r, y + r, r, -M_PI / 2, 0);
  cairo_arc(cr, x + w - r, y + h - r, r, 0, M_PI / 2);
  cairo_arc(cr, x + r, y + h - r, r, M_PI / 2, M_PI);
  cairo_arc(cr, x + r, y + r, r, M_PI, 3 * M_PI / 2);
  cairo_close_path(cr);
}

std::string EntryCss(CPaintManagerUI* pm, CControlUI* edit) {
  const UIFont font = pm->GetFont(edit->GetFont());
  // Centre the line of text in the field's height.
  const int vertical = std::max(0, (edit->GetPos().height() - font.size * 3 / 2) / 2);
  char buffer[320];
  std::snprintf(buffer, sizeof(buffer),
                "entry { font-family: \"%s\"; font-size: %dpx; min-height: 0; "
                "padding: %dpx 8px; border-radius: %dpx; }",
                font.family.c_str(), font.size, vertical, edit->GetBorderRound());
  return buffer;
}

}  // namespace

GtkWindowView::GtkWindowView(CWindowWnd* window) : model_(window) {
  window_ = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_decorated(GTK_WINDOW(window_), FALSE);
  gtk_window_set_resizable(GTK_WINDOW(window_), FALSE);
  // Leaves the window's background to OnDraw instead of the GTK theme.
  gtk_widget_set_app_paintable(window_, TRUE);
  gtk_window_set_title(GTK_WINDOW(window_), window->GetWindowText().c_str());
  if ((window->GetExStyle() & WS_EX_TOOLWINDOW) != 0) {
    gtk_window_set_skip_taskbar_hint(GTK_WINDOW(window_), TRUE);
    gtk_window_set_type_hint(GTK_WINDOW(window_), GDK_WINDOW_TYPE_HINT_DIALOG);
  }
  // Null when there is no owner or the owner has no GTK view; the window then stands on its own.
  if (GtkWindowView* owner = Of(window->GetOwner())) {
    gtk_window_set_transient_for(GTK_WINDOW(window_), owner->NativeWindow());
  }
  fixed_ = gtk_fixed_new();
  gtk_container_add(GTK_CONTAINER(window_), fixed_);
  // GTK delivers pointer events only for the masks a widget has asked for.
  gtk_widget_add_events(window_, GDK_BUTTON_PRESS_MASK | GDK_BUTTON_RELEASE_MASK |
                                     GDK_POINTER_MOTION_MASK | GDK_LEAVE_NOTIFY_MASK);
  g_signal_connect(window_, "draw", G_CALLBACK(OnDraw), this);
  g_signal_connect(window_, "button-press-event", G_CALLBACK(OnButtonPress), this);
  g_signal_connect(window_, "button-release-event", G_CALLBACK(OnButtonRelease), this);
  g_signal_connect(window_, "motion-notify-event", G_CALLBACK(OnMotion), this);
  g_signal_connect(window_, "leave-notify-event", G_CALLBACK(OnLeave), this);
  g_signal_connect(window_, "delete-event", G_CALLBACK(OnDelete), this);

  if (CPaintManagerUI* pm = Manager()) {
    // The set of native fields is fixed here; SyncEntries later only places, fills, shows or hides
    // them.
    pm->ForEachControl([this, pm](CControlUI* control) {
      auto* edit = dynamic_cast<CEditUI*>(control);
      if (edit == nullptr) return;
      GtkWidget* entry = gtk_entry_new();
      gtk_entry_set_has_frame(GTK_ENTRY(entry), FALSE);
      GtkCssProvider* css = gtk_css_provider_new();
      gtk_css_provider_load_from_data(css, EntryCss(pm, edit).c_str(), -1, nullptr);
      gtk_style_context_add_provider(gtk_widget_get_style_context(entry),
                                     GTK_STYLE_PROVIDER(css),
                                     GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
      // The style context holds its own reference, so the provider lives as long as the entry
      // needs it.
      g_object_unref(css);
      // OnEntryChanged gets its control back through this key; the entry does not own the control.
      g_object_set_data(G_OBJECT(entry), "telvane-control", edit);
      gtk_fixed_put(GTK_FIXED(fixed_), entry, 0, 0);
      g_signal_connect(entry, "changed", G_CALLBACK(OnEntryChanged), this);
      // Keyed by id and not by pointer, so SyncEntries can tell when the control no longer exists.
      entries_[edit->GetId()] = entry;
    });
  }
  Move(window->GetWindowRect());
  // The window is not visible yet, so this run hides the entries; Show runs it again once they can
  // appear.
  SyncEntries();
}

GtkWindowView::~GtkWindowView() {
  // An idle call still waiting would otherwise run with a pointer to a deleted view.
  if (syncIdle_ != 0) g_source_remove(syncIdle_);
  gtk_widget_destroy(window_);
  for (auto& [name, pixbuf] : images_) {
    // Entries can be null, because Image also stores names it could not load.
    if (pixbuf != nullptr) g_object_unref(pixbuf);
  }
}

GtkWindowView* GtkWindowView::Of(HWND hwnd) {
  CWindowWnd* window = KitLoop::Instance().FindWindow(hwnd);
  // Gives null for an unknown handle, for a window without a view and for a view of another kind.
  return window != nullptr ? dynamic_cast<GtkWindowView*>(window->GetView()) : nullptr;
}

CPaintManagerUI* GtkWindowView::Manager() const { return model_->GetPaintManager(); }

void GtkWindowView::SetTitle(const std::string& title) {
  gtk_window_set_title(GTK_WINDOW(window_), title.c_str());
}

void GtkWindowView::Move(const UIRect& rect) {
  // A window that cannot be resized by the user takes its size from what its content requests, so
  // the inner container must ask for the new size as well.
  gtk_widget_set_size_request(fixed_, rect.width(), rect.height());
  gtk_window_resize(GTK_WINDOW(window_), rect.width(), rect.height());
  gtk_window_move(GTK_WINDOW(window_), rect.left, rect.top);
  Invalidate();
}

void GtkWindowView::Show(bool show, bool takeFocus) {
  if (!show) {
    gtk_widget_hide(window_);
    return;
  }
  gtk_widget_show_all(window_);
  // Must follow gtk_widget_show_all, which also reveals the entries of hidden controls; this hides
  // those again.
  SyncEntries();
  if (takeFocus) gtk_window_present(GTK_WINDOW(window_));
}

void GtkWindowView::SetEnabled(bool enabled) {
  gtk_widget_set_sensitive(fixed_, enabled);
  if (!enabled) {
    // OnMotion ignores a disabled window, so the highlight is taken away here or it would remain.
    SetHot(0);
    pushedId_ = 0;
  }
}

void GtkWindowView::Invalidate() {
  gtk_widget_queue_draw(window_);
  // A nonzero syncIdle_ means a run is already waiting, so ten changes in a row cost one
  // synchronisation.
  if (syncIdle_ == 0) syncIdle_ = g_idle_add(OnSyncIdle, this);
}

void GtkWindowView::BringToFront() {
  if (gtk_widget_get_visible(window_)) gtk_window_present(GTK_WINDOW(window_));
}

void GtkWindowView::Minimize() { gtk_window_iconify(GTK_WINDOW(window_)); }

void GtkWindowView::Maximize(bool maximize) {
  if (maximize) {
    gtk_window_maximize(GTK_WINDOW(window_));
  } else {
    gtk_window_unmaximize(GTK_WINDOW(window_));
  }
}

gboolean GtkWindowView::OnSyncIdle(gpointer self) {
  auto* view = static_cast<GtkWindowView*>(self);
  // Reset before the work, so that an Invalidate made during it can queue a new run and the
  // destructor does not remove a source that has finished.
  view->syncIdle_ = 0;
  view->SyncEntries();
  return G_SOURCE_REMOVE;
}

void GtkWindowView::SyncEntries() {
  CPaintManagerUI* pm = Manager();
  if (pm == nullptr) return;
  // Setting an entry's text below emits "changed"; with this flag up OnEntryChanged ignores it
  // instead of reporting it as typing.
  syncing_ = true;
  for (auto& [id, entry] : entries_) {
    auto* edit = dynamic_cast<CEditUI*>(pm->FindControlById(id));
    // A control that is gone from the manager is treated like a hidden one: its field is hidden,
    // not destroyed.
    if (edit == nullptr || !edit->IsShown() || !gtk_widget_get_visible(window_)) {
      gtk_widget_hide(entry);
      continue;
    }
    // Shown first: a size request made while hidden does not reach the next allocation.
    gtk_widget_show(entry);
    const UIRect& r = edit->GetPos();
    const int inset = edit->GetBorderSize();
    gtk_fixed_move(GTK_FIXED(fixed_), entry, r.left + inset, r.top + inset);
    // Keeps the field inside the painted border: a 200 px wide control with a border of 1 gets a
    // 198 px field. GTK is never asked for less than 1.
    gtk_widget_set_size_request(entry, std::max(1, r.width() - 2 * inset),
                                std::max(1, r.height() - 2 * inset));
    // Written only when it differs, because setting the text moves the cursor, which would disturb
    // someone typing in the field.
    if (edit->GetText() != gtk_entry_get_text(GTK_ENTRY(entry))) {
      gtk_entry_set_text(GTK_ENTRY(entry), edit->GetText().c_str());
    }
    gtk_entry_set_max_length(GTK_ENTRY(entry), edit->GetMaxChar());
    gtk_editable_set_editable(GTK_EDITABLE(entry), !edit->IsReadOnly());
    gtk_widget_set_sensitive(entry, edit->IsEnabled());
  }
  syncing_ = false;
}

void GtkWindowView::OnEntryChanged(GtkEditable* editable, gpointer self) {
  auto* view = static_cast<GtkWindowView*>(self);
  if (view->syncing_) return;
  auto* edit = static_cast<CEditUI*>(g_object_get_data(G_OBJECT(editable), "telvane-control"));
  if (edit != nullptr) {
    view->syncing_ = true;
    edit->SetText(gtk_entry_get_text(GTK_ENTRY(editable)));
    view->syncing_ = false;
    // Sent after SetText, so a handler reading the control finds the new text, and after the flag
    // is lowered, so later edits are noticed again.
    if (CPaintManagerUI* pm = view->Manager()) pm->SendNotify(edit, "textchanged");
  }
}

void GtkWindowView::SetHot(std::uint64_t id) {
  // Pointer motion calls this constantly; leaving early avoids a redraw for each event over the
  // same control.
  if (id == hotId_) return;
  if (CPaintManagerUI* pm = Manager()) {
    // Looked up by id because the formerly hot control may have been removed since. An id of 0
    // stands for no hot control.
    if (CControlUI* old = pm->FindControlById(hotId_)) old->SetHot(false);
    if (CControlUI* now = pm->FindControlById(id)) now->SetHot(true);
  }
  hotId_ = id;
  gtk_widget_queue_draw(window_);
}

gboolean GtkWindowView::OnButtonPress(GtkWidget* /*widget*/, GdkEventButton* event,
                                      gpointer self) {
  auto* view = static_cast<GtkWindowView*>(self);
  CPaintManagerUI* pm = view->Manager();
  // A double click also brings a GDK_2BUTTON_PRESS event on top of the two ordinary presses;
  // checking the type keeps each press from counting twice.
  if (pm == nullptr || event->button != 1 || event->type != GDK_BUTTON_PRESS ||
      !view->model_->IsWindowEnabled()) {
    return FALSE;
  }
  const int x = static_cast<int>(event->x);
  const int y = static_cast<int>(event->y);
  CControlUI* hit = pm->FindInteractiveAt(x, y);
  if (hit != nullptr && dynamic_cast<CEditUI*>(hit) != nullptr) {
    // A press on the edge of an edit control (outside the native field's text area) still
    // puts the cursor into the field, at its end.
    auto entry = view->entries_.find(hit->GetId());
    if (entry != view->entries_.end() && gtk_widget_get_sensitive(entry->second)) {
      gtk_widget_grab_focus(entry->second);
      gtk_editable_set_position(GTK_EDITABLE(entry->second), -1);
    }
    return TRUE;
  }
  if (hit != nullptr && hit->IsEnabled()) {
    // Only the id is kept until the release, as the control may disappear while the button is
    // down.
    view->pushedId_ = hit->GetId();
    hit->SetPushed(true);
    gtk_widget_queue_draw(view->window_);
    return TRUE;
  }
  // Dragging starts only on bare caption: with a caption height of 30, rows 0 to 29 count, and a
  // disabled control there does not start a drag.
  if (hit == nullptr && y < pm->GetCaptionHeight()) {
    // From here the window manager moves the window, which is why it needs screen coordinates and
    // the time of the event.
    gtk_window_begin_move_drag(GTK_WINDOW(view->window_), static_cast<gint>(event->button),
                               static_cast<gint>(event->x_root), static_cast<gint>(event->y_root),
                               event->time);
    return TRUE;
  }
  return FALSE;
}

gboolean GtkWindowView::OnButtonRelease(GtkWidget* /*widget*/, GdkEventButton* event,
                                        gpointer self) {
  auto* view = static_cast<GtkWindowView*>(self);
  CPaintManagerUI* pm = view->Manager();
  if (pm == nullptr || event->button != 1) return FALSE;
  const std::uint64_t pushed = view->pushedId_;
  // Forgotten before the early returns below, so one press can end in at most one click.
  view->pushedId_ = 0;
  CControlUI* pushedControl = pm->FindControlById(pushed);
  if (pushedControl == nullptr) return FALSE;
  pushedControl->SetPushed(false);
  gtk_widget_queue_draw(view->window_);
  CControlUI* hit = pm->FindInteractiveAt(static_cast<int>(event->x), static_cast<int>(event->y));
  // A click needs press and release on the same control; moving off it before letting go cancels
  // the click but still clears the pushed look.
  if (hit == pushedControl && view->model_->IsWindowEnabled()) {
    // Posted and not called directly: the click is handled after this GTK callback has returned,
    // so its handler may destroy the window and this view with it.
    view->model_->PostMessage(WM_KIT_INPUT, kInputClick, static_cast<LPARAM>(pushed));
  }
  return TRUE;
}

gboolean GtkWindowView::OnMotion(GtkWidget* /*widget*/, GdkEventMotion* event, gpointer self) {
  auto* view = static_cast<GtkWindowView*>(self);
  CPaintManagerUI* pm = view->Manager();
  if (pm == nullptr || !view->model_->IsWindowEnabled()) return FALSE;
  CControlUI* hit = pm->FindInteractiveAt(static_cast<int>(event->x), static_cast<int>(event->y));
  // A disabled control counts as no control, so moving onto it also clears the previous highlight.
  view->SetHot(hit != nullptr && hit->IsEnabled() ? hit->GetId() : 0);
  return FALSE;
}

gboolean GtkWindowView::OnLeave(GtkWidget* /*widget*/, GdkEventCrossing* /*event*/,
                                gpointer self) {
  static_cast<GtkWindowView*>(self)->SetHot(0);
  return FALSE;
}

gboolean GtkWindowView::OnDelete(GtkWidget* /*widget*/, GdkEvent* /*event*/, gpointer self) {
  auto* view = static_cast<GtkWindowView*>(self);
  // Only asks the window to close, and a disabled window, such as one behind a modal dialog, is
  // not even asked.
  if (view->model_->IsWindowEnabled()) view->model_->PostMessage(WM_CLOSE, 0, 0);
  return TRUE;  // the model decides; its destruction destroys this view
}

gboolean GtkWindowView::OnDraw(GtkWidget* /*widget*/, cairo_t* cr, gpointer self) {
  auto* view = static_cast<GtkWindowView*>(self);
  view->Paint(cr);
  // Raised after painting, so a count of 1 means the first frame has been drawn.
  ++view->paints_;
  return FALSE;  // the entries draw themselves on top
}

void GtkWindowView::Paint(cairo_t* cr) {
  cairo_set_source_rgb(cr, 1, 1, 1);
  cairo_paint(cr);
  CPaintManagerUI* pm = Manager();
  if (pm == nullptr || pm->GetRoot() == nullptr) return;
  pm->EnsureLayout();
  PaintControl(cr, pm->GetRoot());
}

GdkPixbuf* GtkWindowView::Image(const std::string& name) {
  auto it = images_.find(name);
  // A stored null is returned too, so an image that failed to load is not read from the archive
  // again on each redraw.
  if (it != images_.end()) return it->second;
  GdkPixbuf* pixbuf = nullptr;
  std::string data;
  std::string error;
  if (SkinArchive::Instance().Read(name, data, error)) {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
    if (gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(data.data()), data.size(),
                                nullptr) &&
        gdk_pixbuf_loader_close(loader, nullptr)) {
      pixbuf = gdk_pixbuf_loader_get_pixbuf(loader);
      // The loader owns the image it returns; this extra reference keeps it alive past the loader
      // and is released in the destructor.
      if (pixbuf != nullptr) g_object_ref(pixbuf);
    } else {
      // A loader has to be closed before it is released, even when writing to it failed.
      gdk_pixbuf_loader_close(loader, nullptr);
    }
    g_object_unref(loader);
  }
  images_[name] = pixbuf;
  return pixbuf;
}

void GtkWindowView::PaintImage(cairo_t* cr, const std::string& name, const UIRect& rect) {
  if (name.empty() || rect.width() <= 0 || rect.height() <= 0) return;
  GdkPixbuf* pixbuf = Image(name);
  if (pixbuf == nullptr) return;
  const int pw = gdk_pixbuf_get_width(pixbuf);
  const int ph = gdk_pixbuf_get_height(pixbuf);
  cairo_save(cr);
  cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
  cairo_clip(cr);
  cairo_translate(cr, rect.left, rect.top);
  // Stretches each axis on its own, without keeping proportions: a 32 x 16 image in a 64 x 64 area
  // is scaled by 2 and by 4.
  cairo_scale(cr, static_cast<double>(rect.width()) / pw, static_cast<double>(rect.height()) / ph);
  gdk_cairo_set_source_pixbuf(cr, pixbuf, 0, 0);
  cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_GOOD);
  cairo_paint(cr);
  cairo_restore(cr);
}

void GtkWindowView::PaintText(cairo_t* cr, CControlUI* control, const UIRect& rect,
                              std::uint32_t color) {
  const std::string text = control->GetText();
  if (text.empty() || rect.width() <= 0) return;
  const UIFont font = Manager()->GetFont(control->GetFont());
  PangoLayout* layout = pango_cairo_create_layout(cr);
  PangoFontDescription* desc = pango_font_description_new();
  pango_font_description_set_family(desc, font.family.c_str());
  // An absolute size is in pixels rather than points, counted in units of PANGO_SCALE (1024): 14
  // px becomes 14336.
  pango_font_description_set_absolute_size(desc, font.size * PANGO_SCALE);
  pango_font_description_set_weight(desc, font.bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
  pango_font_description_set_style(desc, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
  pango_layout_set_font_description(layout, desc);
  pango_font_description_free(desc);
  if (font.underline) {
    PangoAttrList* attrs = pango_attr_list_new();
    pango_attr_list_insert(attrs, pango_attr_underline_new(PANGO_UNDERLINE_SINGLE));
    pango_layout_set_attributes(layout, attrs);
    pango_attr_list_unref(attrs);
  }
  pango_layout_set_text(layout, text.c_str(), -1);
  pango_layout_set_width(layout, rect.width() * PANGO_SCALE);
  // With word break the text runs over several lines at the given width; without it, it stays on
  // one line and ends in an ellipsis when too long.
  if (control->IsWordBreak()) {
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
  } else {
    pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
  }
  const unsigned style = control->GetTextStyle();
  // The two lowest style bits hold the horizontal alignment and the next two the vertical one; a
  // value that is neither centre nor right falls back to left.
  pango_layout_set_alignment(layout, (style & 3u) == DT_CENTER_  ? PANGO_ALIGN_CENTER
                                     : (style & 3u) == DT_RIGHT_ ? PANGO_ALIGN_RIGHT
                                                                 : PANGO_ALIGN_LEFT);
  int w = 0;
  int h = 0;
  pango_layout_get_pixel_size(layout, &w, &h);
  double y = rect.top;
  // An 18 px high text in a 40 px area starts 11 px down. A text higher than its area gets a
  // negative offset and is clipped equally at top and bottom.
  if ((style & 12u) == DT_VCENTER_) y = rect.top + (rect.height() - h) / 2.0;
  if ((style & 12u) == DT_BOTTOM_) y = rect.bottom - h;
  cairo_save(cr);
  cairo_rectangle(cr, rect.left, rect.top, rect.width(), rect.height());
  cairo_clip(cr);
  SetColor(cr, color);
  cairo_move_to(cr, rect.left, y);
  pango_cairo_show_layout(cr, layout);
  cairo_restore(cr);
  g_object_unref(layout);
}

// Paints back to front, so the order of the steps matters: background, image, button or check box,
// progress, border, text and last the children, each over what came before.
void GtkWindowView::PaintControl(cairo_t* cr, CControlUI* control) {
  const UIRect r = control->GetPos();
  auto* button = dynamic_cast<CButtonUI*>(control);
  auto* option = dynamic_cast<COptionUI*>(control);
  auto* progress = dynamic_cast<CProgressUI*>(control);
  const bool disabled = !control->IsEnabled();

  const std::uint32_t bk = ControlLook::Background(control);
  // A colour with alpha 0 means no background, and whatever the parent painted shows through.
  if ((bk >> 24) != 0) {
    SetColor(cr, bk);
    RoundedRect(cr, r.left, r.top, r.width(), r.height(), control->GetBorderRound());
    cairo_fill(cr);
  }
  PaintImage(cr, control->GetBkImage(), r);

  UIRect textRect = ControlLook::TextArea(control);
  if (button != nullptr) {
    const std::string& image = button->GetStateImage();
    // An option with a state image is drawn like any other button; only one without an image gets
    // the hand-drawn box.
    if (option != nullptr && image.empty()) {
      // A plain check box: a box at the left with a tick when selected.
      const double size = 16;
      const double bx = r.left + 2;
      const double by = r.top + (r.height() - size) / 2.0;
      const std::uint32_t accent = disabled ? 0xFFB0B4BCu : 0xFF2F7BF5u;
      RoundedRect(cr, bx + 0.5, by + 0.5, size - 1, size - 1, 3);
      if (option->IsSelected()) {
        SetColor(cr, accent);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_set_line_width(cr, 2);
        cairo_move_to(cr, bx + 4, by + 8.5);
        cairo_line_to(cr, bx + 7, by + 11.5);
        cairo_line_to(cr, bx + 12.5, by + 5);
        cairo_stroke(cr);
      } else {
        cairo_set_source_rgb(cr, 1, 1, 1);
        // Keeps the path, so the same rectangle can be outlined after it has been filled.
        cairo_fill_preserve(cr);
        SetColor(cr, control->IsHot() ? accent : 0xFF9AA1AEu);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
      }
      // Moves the text clear of the box: 2 px margin, 16 px box and 6 px gap make 24. A text area
      // that already starts further right is left alone.
      textRect.left = std::max(textRect.left, r.left + 24);
    } else {
      PaintImage(cr, image, r);
    }
  }
  if (progress != nullptr) {
    const int range = progress->GetMaxValue() - progress->GetMinValue();
    // An empty or reversed range counts as no progress, which avoids dividing by zero. With a
    // range of 0 to 100, value 25 fills 75 px of a 300 px bar.
    const double fraction =
        range > 0 ? static_cast<double>(progress->GetValue() - progress->GetMinValue()) / range : 0;
    const int width = static_cast<int>(std::lround(r.width() * fraction));
    if (width > 0) {
      const UIRect fore{r.left, r.top, r.left + width, r.bottom};
      if (!progress->GetForeImage().empty()) {
        cairo_save(cr);
        cairo_rectangle(cr, fore.left, fore.top, fore.width(), fore.height());
        cairo_clip(cr);
        // Drawn at the full size of the bar with only the done part let through, so the image is
        // uncovered as progress grows instead of being squeezed.
        PaintImage(cr, progress->GetForeImage(), r);
        cairo_restore(cr);
      } else if ((progress->GetForeColor() >> 24) != 0) {
        SetColor(cr, progress->GetForeColor());
        RoundedRect(cr, fore.left, fore.top, fore.width(), fore.height(),
                    control->GetBorderRound());
        cairo_fill(cr);
      }
    }
  }
  if (control->GetBorderSize() > 0 && (control->GetBorderColor() >> 24) != 0) {
    // Cairo centres a stroke on its path, so the path moves in by half the width: a 2 px border
    // runs 1 px inside the edge and stays within the control.
    const double half = control->GetBorderSize() / 2.0;
    SetColor(cr, control->GetBorderColor());
    cairo_set_line_width(cr, control->GetBorderSize());
    RoundedRect(cr, r.left + half, r.top + half, r.width() - 2 * half, r.height() - 2 * half,
                control->GetBorderRound());
    cairo_stroke(cr);
  }
  // The native entry shows the text of an edit control; painting it here as well would draw it
  // twice.
  if (dynamic_cast<CEditUI*>(control) == nullptr) {
    PaintText(cr, control, textRect, ControlLook::Text(control));
  }

  if (auto* container = dynamic_cast<CContainerUI*>(control)) {
    // Children are cut off at the container's edge. Nested clips intersect, and the restore below
    // ends this one before the next sibling is painted.
    cairo_save(cr);
    cairo_rectangle(cr, r.left, r.top, r.width(), r.height());
    cairo_clip(cr);
    for (int i = 0; i < container->GetCount(); ++i) {
      CControlUI* child = container->GetItemAt(i);
      // Children are painted in item order, so where two overlap the later one ends up on top.
      if (child->IsVisible() && container->IsChildShown(child)) PaintControl(cr, child);
    }
    cairo_restore(cr);
  }
}

}  // namespace telvane

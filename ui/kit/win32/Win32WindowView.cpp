/*
 * Shows a kit window as a system window: controls are painted with GDI+ into an off-screen bitmap,
 * while edit controls are covered by native EDIT children. The window procedure finds the view in
 * the window's user data and passes messages to OnMessage, which turns mouse input into hot and
 * pushed looks and posts clicks to the model. Invalidate asks for a repaint and posts one
 * SyncEdits pass, which carries model state to the fields; OnEditChanged carries typed text back,
 * and syncing_ stops the one from setting off the other. Controls are held by id and looked up at
 * each use, so one that has gone is simply not found.
 */
#include "ui/kit/win32/Win32WindowView.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <mutex>
#include <vector>

#include "platform/WindowChannel.h"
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
#include "ui/kit/win32/WindowsApi.h"

namespace telvane {

namespace {

// Sent as the wParam of WM_KIT_INPUT, with the id of the clicked control in lParam.
constexpr WPARAM kInputClick = 1;
// Posted by Invalidate to the view's own window; OnMessage takes it before WindowChannel is asked
// about the message.
constexpr ::UINT kSyncEdits = WM_APP + 2;
// Window class names are text in code page 936; titles and control texts are UTF-8.
constexpr ::UINT kClassNameCodePage = 936;
constexpr const wchar_t* kPlainClass = L"TelvaneKitWindow";
constexpr int kProgramIcon = 129;
// Child ids count up from here in the order the controls are visited. Nothing looks a field up by
// this id: messages are matched by window handle.
constexpr int kFirstEditId = 100;

// Converts in two calls: the first, without a buffer, returns the length needed, the second fills
// the string. The length is passed explicitly, so no terminator is counted and embedded zeros
// survive. Empty text, text longer than an int can count and a failed conversion all give an empty
// string.
std::wstring Wide(const std::string& text, ::UINT codePage) {
  std::wstring out;
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return out;
  const int length = static_cast<int>(text.size());
  const int needed = MultiByteToWideChar(codePage, 0, text.data(), length, nullptr, 0);
  if (needed <= 0) return out;
  out.resize(static_cast<std::size_t>(needed));
  MultiByteToWideChar(codePage, 0, text.data(), length, out.data(), needed);
  return out;
}

// The reverse of Wide for UTF-8, with the same two calls and the same empty result on failure.
std::string Utf8(const std::wstring& text) {
  std::string out;
  if (text.empty() || text.size() > static_cast<std::size_t>(INT_MAX)) return out;
  const int length = static_cast<int>(text.size());
  const int needed =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), length, nullptr, 0, nullptr, nullptr);
  if (needed <= 0) return out;
  out.resize(static_cast<std::size_t>(needed));
  WideCharToMultiByte(CP_UTF8, 0, text.data(), length, out.data(), needed, nullptr, nullptr);
  return out;
}

// The buffer has one place more than the reported length because GetWindowTextW also writes a
// terminator: for "abc" it asks for 4 and gets 3 back. The reported length may be larger than the
// real one, so the string is cut to what was copied.
std::wstring WindowTextOf(::HWND hwnd) {
  const int length = GetWindowTextLengthW(hwnd);
  if (length <= 0) return std::wstring();
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = GetWindowTextW(hwnd, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(std::max(copied, 0)));
  return text;
}

// Each view's constructor calls this, but only the first call starts GDI+; call_once makes later
// ones return at once.
void StartGdiplus() {
  static std::once_flag once;
  std::call_once(once, [] {
    Gdiplus::GdiplusStartupInput input;
    ::ULONG_PTR token = 0;
    Gdiplus::GdiplusStartup(&token, &input, nullptr);  // kept for the life of the process
  });
}

::LRESULT CALLBACK ViewWindowProc(::HWND hwnd, ::UINT message, ::WPARAM wParam, ::LPARAM lParam) {
  // lpCreateParams is the view pointer given to CreateWindowExW. Storing it at this early message
  // lets the messages that follow find their view.
  if (message == WM_NCCREATE) {
    const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
    return DefWindowProcW(hwnd, message, wParam, lParam);
  }
  auto* view = reinterpret_cast<Win32WindowView*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
  // Null before WM_NCCREATE has been handled, and again once the destructor has cleared the
  // pointer.
  if (view == nullptr) return DefWindowProcW(hwnd, message, wParam, lParam);
  return static_cast<::LRESULT>(view->OnMessage(message, wParam, lParam));
}

// Registers the class name for the view's procedure; false when the name belongs to a class of
// another procedure (another part of this process registered it).
bool RegisterViewClass(const std::wstring& name) {
  const ::HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW existing{};
  existing.cbSize = sizeof existing;
  // Registering a name twice in one module fails, so a class that an earlier view registered is
  // recognised by its procedure and used again.
  if (GetClassInfoExW(instance, name.c_str(), &existing)) {
    return existing.lpfnWndProc == &ViewWindowProc;
  }
  WNDCLASSEXW wc{};
  wc.cbSize = sizeof wc;
  wc.lpfnWndProc = &ViewWindowProc;
  wc.hInstance = instance;
  wc.hCursor = LoadCursorW(nullptr, reinterpret_cast<const wchar_t*>(IDC_ARROW));
  wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(kProgramIcon));
  wc.lpszClassName = name.c_str();
  return RegisterClassExW(&wc) != 0;
}

Gdiplus::Color ColorOf(std::uint32_t argb) { return Gdiplus::Color(static_cast<Gdiplus::ARGB>(argb)); }

// The radius is cut to half the shorter side so that opposite arcs cannot overlap: for w 40, h 10,
// r 8 it becomes 5, and each arc box is 10 wide. With no radius left a plain rectangle is added.
// The arcs run clockwise from the top right corner, and GDI+ joins them with the straight sides.
void AddRoundedRect(Gdiplus::GraphicsPath& path, float x, float y, float w, float h, float r) {
  r = std::min({r, w / 2, h / 2});
  if (r <= 0) {
    path.AddRectangle(Gdiplus::RectF(x, y, w, h));
    return;
  }
  const float d = 2 * r;
  path.AddArc(x + w - d, y, d, d, 270, 90);
  path.AddArc(x + w - d, y + h - d, d, d, 0, 90);
  path.AddArc(x, y + h - d, d, d, 90, 90);
  path.AddArc(x, y, d, d, 180, 90);
  path.CloseFigure();
}

void FillRounded(Gdiplus::Graphics& g, std::uint32_t argb, float x, float y, float w, float h,
                 float r) {
  Gdiplus::SolidBrush brush(ColorOf(argb));
  Gdiplus::GraphicsPath path;
  AddRoundedRect(path, x, y, w, h, r);
  g.FillPath(&brush, &path);
}

Gdiplus::Rect RectOf(const UIRect& r) { return Gdiplus::Rect(r.left, r.top, r.width(), r.height()); }

}  // namespace

// The GDI+ side of the view: the skin's images (decoded once, premultiplied) and the painting of
// the controls, the same picture the GTK view draws.
struct Win32WindowView::Drawing {
  // A null entry records an image that could not be read or decoded, so it is not tried again at
  // each paint.
  std::map<std::string, std::unique_ptr<Gdiplus::Bitmap>> images;

  // Returns the cached bitmap or decodes it on first use. The map keeps ownership, so callers must
  // not delete the result, and they must expect null.
  Gdiplus::Bitmap* Image(const std::string& name) {
    auto it = images.find(name);
    if (it != images.end()) return it->second.get();
    std::unique_ptr<Gdiplus::Bitmap> decoded;
    std::string data;
    std::string error;
    if (SkinArchive::Instance().Read(name, data, error) && !data.empty() &&
        data.size() <= static_cast<std::size_t>(UINT_MAX)) {
      IStream* stream = SHCreateMemStream(reinterpret_cast<const BYTE*>(data.data()),
                                          static_cast<::UINT>(data.size()));
      if (stream != nullptr) {
        {
          // The inner block ends the source bitmap's life before the stream is released, because
          // GDI+ may read from the stream for as long as the bitmap exists.
          Gdiplus::Bitmap source(stream);
          const int w = static_cast<int>(source.GetWidth());
          const int h = static_cast<int>(source.GetHeight());
          if (source.GetLastStatus() == Gdiplus::Ok && w > 0 && h > 0) {
            decoded = std::make_unique<Gdiplus::Bitmap>(w, h, PixelFormat32bppPARGB);
            Gdiplus::Graphics copy(decoded.get());
            // Source copy writes colour and alpha as they are instead of blending them with the
            // new bitmap's empty pixels.
            copy.SetCompositingMode(Gdiplus::CompositingModeSourceCopy);
            // A copy that failed is dropped, so the name is cached as null rather than as a
            // half-drawn picture.
            if (copy.DrawImage(&source, 0, 0, w, h) != Gdiplus::Ok) decoded.reset();
          }
        }
        stream->Release();
      }
    }
    Gdiplus::Bitmap* result = decoded.get();
    images[name] = std::move(decoded);
    return result;
  }

  // Stretches the whole image over the rectangle. An empty name, an empty rectangle or an image
  // that cannot be loaded draws nothing.
  void PaintImage(Gdiplus::Graphics& g, const std::string& name, const UIRect& rect) {
    if (name.empty() || rect.width() <= 0 || rect.height() <= 0) return;
    Gdiplus::Bitmap* image = Image(name);
    if (image == nullptr) return;
    // Edges are sampled from the image itself, not blended with transparency around it.
    Gdiplus::ImageAttributes attributes;
    attributes.SetWrapMode(Gdiplus::WrapModeTileFlipXY);
    g.DrawImage(image, RectOf(rect), 0, 0, static_cast<INT>(image->GetWidth()),
                static_cast<INT>(image->GetHeight()), Gdiplus::UnitPixel, &attributes);
  }

  // Draws the control's text inside rect with the font, alignment and wrapping the control asks
  // for. Text that wraps is trimmed at a word, single-line text ends in an ellipsis when it is too
  // wide.
  void PaintText(Gdiplus::Graphics& g, CPaintManagerUI* pm, CControlUI* control,
                 const UIRect& rect, std::uint32_t color) {
    const std::wstring text = Wide(control->GetText(), CP_UTF8);
    if (text.empty() || rect.width() <= 0 || rect.height() <= 0) return;
    const UIFont font = pm->GetFont(control->GetFont());
    const std::wstring familyName = Wide(font.family, CP_UTF8);
    Gdiplus::FontFamily named(familyName.c_str());
    // A font family that is not installed is replaced by the generic sans serif one, so the text
    // still shows.
    const Gdiplus::FontFamily* family =
        named.IsAvailable() ? &named : Gdiplus::FontFamily::GenericSansSerif();
    INT style = Gdiplus::FontStyleRegular;
    if (font.bold) style |= Gdiplus::FontStyleBold;
    if (font.italic) style |= Gdiplus::FontStyleItalic;
    if (font.underline) style |= Gdiplus::FontStyleUnderline;
    // The size is in pixels, as in the native fields made by MakeEdits, so painted and typed text
    // of one font match in scale.
    Gdiplus::Font gdiFont(family, static_cast<Gdiplus::REAL>(font.size), style,
                          Gdiplus::UnitPixel);
    // Typographic layout: no extra padding around the text, so a label fits the width the skin
    // gave it as it does in the other views.
    Gdiplus::StringFormat format(Gdiplus::StringFormat::GenericTypographic());
    // Trailing spaces count towards the measured width, which shifts centred and right-aligned
    // text that ends in them.
    format.SetFormatFlags(format.GetFormatFlags() | Gdiplus::StringFormatFlagsMeasureTrailingSpaces);
    const unsigned placement = control->GetTextStyle();
    // The low two bits of the style choose the horizontal place and the next two the vertical one.
    // A value that matches neither constant falls back to left or top.
    format.SetAlignment((placement & 3u) == DT_CENTER_  ? Gdiplus::StringAlignmentCenter
                        : (placement & 3u) == DT_RIGHT_ ? Gdiplus::StringAlignmentFar
                                                        : Gdiplus::StringAlignmentNear);
    format.SetLineAlignment((placement & 12u) == DT_VCENTER_  ? Gdiplus::StringAlignmentCenter
                            : (placement & 12u) == DT_BOTTOM_ ? Gdiplus::StringAlignmentFar
                                                              : Gdiplus::StringAlignmentNear);
    if (control->IsWordBreak()) {
      format.SetTrimming(Gdiplus::StringTrimmingWord);
    } else {
      format.SetFormatFlags(format.GetFormatFlags() | Gdiplus::StringFormatFlagsNoWrap);
      format.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
    }
    Gdiplus::SolidBrush brush(ColorOf(color));
    const Gdiplus::RectF layout(static_cast<Gdiplus::REAL>(rect.left),
                                static_cast<Gdiplus::REAL>(rect.top),
                                static_cast<Gdiplus::REAL>(rect.width()),
                                static_cast<Gdiplus::REAL>(rect.height()));
    // The same Graphics goes on to paint other controls, so the narrowed clip has to be undone
    // after the text.
    const Gdiplus::GraphicsState state = g.Save();
    g.IntersectClip(RectOf(rect));
    g.DrawString(text.c_str(), static_cast<INT>(text.size()), &gdiFont, layout, &format, &brush);
    g.Restore(state);
  }

  // Draws a 16-pixel box, 2 pixels in from the left and centred in height: with top 10 and height
  // 30 it starts at 10 + (30 - 16) / 2 = 17. Hot only changes the edge of an unselected box;
  // disabled changes the accent colour.
  void PaintCheckBox(Gdiplus::Graphics& g, const UIRect& r, bool selected, bool hot,
                     bool disabled) {
    const float size = 16;
    const float bx = static_cast<float>(r.left + 2);
    const float by = static_cast<float>(r.top) + (static_cast<float>(r.height()) - size) / 2;
    const std::uint32_t accent = disabled ? 0xFFB0B4BCu : 0xFF2F7BF5u;
    Gdiplus::GraphicsPath box;
    // The path runs half a pixel inside the box and is one pixel smaller, so the one-pixel outline
    // stays within the 16 pixels.
    AddRoundedRect(box, bx + 0.5f, by + 0.5f, size - 1, size - 1, 3);
    if (selected) {
      Gdiplus::SolidBrush fill(ColorOf(accent));
      g.FillPath(&fill, &box);
      Gdiplus::Pen tick(ColorOf(0xFFFFFFFFu), 2);
      const Gdiplus::PointF points[] = {{bx + 4, by + 8.5f}, {bx + 7, by + 11.5f},
                                        {bx + 12.5f, by + 5}};
      g.DrawLines(&tick, points, 3);
    } else {
      Gdiplus::SolidBrush fill(ColorOf(0xFFFFFFFFu));
      g.FillPath(&fill, &box);
      Gdiplus::Pen edge(ColorOf(hot ? accent : 0xFF9AA1AEu), 1);
      g.DrawPath(&edge, &box);
    }
  }

  // Paints a control and then, by calling itself, the children of a container. The order is the
  // stacking order: background colour, background image, state image or check box, progress,
  // border, text, children. Moving a step changes what covers what.
  void PaintControl(Gdiplus::Graphics& g, CPaintManagerUI* pm, CControlUI* control) {
    const UIRect r = control->GetPos();
    auto* button = dynamic_cast<CButtonUI*>(control);
    auto* option = dynamic_cast<COptionUI*>(control);
    auto* progress = dynamic_cast<CProgressUI*>(control);
    const bool disabled = !control->IsEnabled();
    const float round = static_cast<float>(control->GetBorderRound());

    const std::uint32_t bk = ControlLook::Background(control);
    // The top byte is alpha; zero means there is no colour to paint. The progress and border
    // colours below follow the same rule.
    if ((bk >> 24) != 0) {
      FillRounded(g, bk, static_cast<float>(r.left), static_cast<float>(r.top),
                  static_cast<float>(r.width()), static_cast<float>(r.height()), round);
    }
    PaintImage(g, control->GetBkImage(), r);

    UIRect textRect = ControlLook::TextArea(control);
    if (button != nullptr) {
      const std::string& image = button->GetStateImage();
      if (option != nullptr && image.empty()) {
        // A plain check box: a box at the left with a tick when selected.
        PaintCheckBox(g, r, option->IsSelected(), control->IsHot(), disabled);
        // 24 is the 2-pixel inset plus the 16-pixel box plus a gap of 6. The larger value wins, so
        // a text area that already starts further right stays where it is.
        textRect.left = std::max(textRect.left, r.left + 24);
      } else {
        PaintImage(g, image, r);
      }
    }
    if (progress != nullptr) {
      // The filled width is the value's share of the range: minimum 0, maximum 200, value 50 and a
      // control 300 wide give 0.25 and 75 pixels. An empty or reversed range counts as no
      // progress, which also avoids dividing by zero.
      const int range = progress->GetMaxValue() - progress->GetMinValue();
      const double fraction =
          range > 0 ? static_cast<double>(progress->GetValue() - progress->GetMinValue()) / range
                    : 0;
      const int width = static_cast<int>(std::lround(r.width() * fraction));
      if (width > 0) {
        const UIRect fore{r.left, r.top, r.left + width, r.bottom};
        if (!progress->GetForeImage().empty()) {
          // The image is laid out over the full control and clipped to the filled part, so
          // progress uncovers it instead of squeezing it.
          const Gdiplus::GraphicsState state = g.Save();
          g.IntersectClip(RectOf(fore));
          PaintImage(g, progress->GetForeImage(), r);
          g.Restore(state);
        } else if ((progress->GetForeColor() >> 24) != 0) {
          FillRounded(g, progress->GetForeColor(), static_cast<float>(fore.left),
                      static_cast<float>(fore.top), static_cast<float>(fore.width()),
                      static_cast<float>(fore.height()), round);
        }
      }
    }
    if (control->GetBorderSize() > 0 && (control->GetBorderColor() >> 24) != 0) {
      const float border = static_cast<float>(control->GetBorderSize());
      // A pen draws to both sides of its path. Moving the path in by half the border keeps the
      // stroke inside the control: a border of 2 on a width of 100 gives a path 98 wide, starting
      // 1 pixel in.
      const float half = border / 2;
      Gdiplus::Pen pen(ColorOf(control->GetBorderColor()), border);
      Gdiplus::GraphicsPath path;
      AddRoundedRect(path, static_cast<float>(r.left) + half, static_cast<float>(r.top) + half,
                     static_cast<float>(r.width()) - border, static_cast<float>(r.height()) - border,
                     round);
      g.DrawPath(&pen, &path);
    }
    // The text of an edit control is shown by its native field, so it is not painted here as well.
    if (dynamic_cast<CEditUI*>(control) == nullptr) {
      PaintText(g, pm, control, textRect, ControlLook::Text(control));
    }

    if (auto* container = dynamic_cast<CContainerUI*>(control)) {
      const Gdiplus::GraphicsState state = g.Save();
      // Children are cut off at their container's edge. Nested containers narrow the clip further,
      // and the saved state gives the siblings their own clip back.
      g.IntersectClip(RectOf(r));
      // Later items are painted over earlier ones.
      for (int i = 0; i < container->GetCount(); ++i) {
        CControlUI* child = container->GetItemAt(i);
        if (child->IsVisible() && container->IsChildShown(child)) PaintControl(g, pm, child);
      }
      g.Restore(state);
    }
  }
};

// Creates the system window hidden, then the native fields. If the class or the window cannot be
// made, hwnd_ stays null and no fields are created.
Win32WindowView::Win32WindowView(CWindowWnd* window)
    : model_(window), drawing_(std::make_unique<Drawing>()) {
  // Must come before anything makes a GDI+ object. The Drawing built just above holds only an
  // empty image map at this point.
  StartGdiplus();
  const ::HINSTANCE instance = GetModuleHandleW(nullptr);
  // The class name is the window's own when no other window has it, so that FindWindow from
  // other processes reaches this window; otherwise (or without a name) a plain class.
  std::wstring className = Wide(window->GetWindowClassName(), kClassNameCodePage);
  // The tests run in this order and stop at the first that fails, so a name already in use by some
  // top-level window, in this process or another, is not registered here.
  bool servesClass = !className.empty() && FindWindowW(className.c_str(), nullptr) == nullptr &&
                     RegisterViewClass(className);
  if (!servesClass) {
    className = kPlainClass;
    if (!RegisterViewClass(className)) return;
  }
  ::DWORD style = WS_POPUP | WS_CLIPCHILDREN | WS_SYSMENU | WS_MINIMIZEBOX;
  // A tool window has no taskbar button. Other windows get WS_EX_APPWINDOW, which gives them one
  // even when they have an owner.
  const ::DWORD exStyle =
      (window->GetExStyle() & WS_EX_TOOLWINDOW) != 0 ? WS_EX_TOOLWINDOW : WS_EX_APPWINDOW;
  ::HWND owner = nullptr;
  // The system keeps an owned window above its owner. Without an owner that has a view of this
  // type, the window stands alone.
  if (Win32WindowView* ownerView = Of(window->GetOwner())) owner = ownerView->NativeWindow();
  const UIRect& r = window->GetWindowRect();
  // The last argument is what ViewWindowProc stores at WM_NCCREATE. The style lacks WS_VISIBLE, so
  // nothing appears until Show.
  hwnd_ = CreateWindowExW(exStyle, className.c_str(), Wide(window->GetWindowText(), CP_UTF8).c_str(),
                          style, r.left, r.top, r.width(), r.height(), owner, nullptr, instance,
                          this);
  if (hwnd_ == nullptr) return;
  servesClass_ = servesClass;
  // The fields are children of hwnd_, so this can only run once the window exists.
  MakeEdits();
  // The window is still hidden, so this pass leaves the fields hidden; Show runs the pass that
  // places and fills them.
  SyncEdits();
}

Win32WindowView::~Win32WindowView() {
  if (hwnd_ != nullptr) {
    // Messages sent while the window goes no longer reach this object.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
  // The fields are children and went with the window above, so their fonts and brushes are no
  // longer in use and can be deleted.
  for (auto& [id, font] : editFonts_) {
    if (font != nullptr) DeleteObject(static_cast<::HFONT>(font));
  }
  for (auto& [id, brush] : editBrushes_) {
    if (brush.second != nullptr) DeleteObject(static_cast<::HBRUSH>(brush.second));
  }
}

// Takes the kit's window handle, the one KitLoop knows, not the system's ::HWND. Returns null when
// no window has that handle or its view is of another type.
Win32WindowView* Win32WindowView::Of(HWND hwnd) {
  CWindowWnd* window = KitLoop::Instance().FindWindow(hwnd);
  return window != nullptr ? dynamic_cast<Win32WindowView*>(window->GetView()) : nullptr;
}

CPaintManagerUI* Win32WindowView::Manager() const { return model_->GetPaintManager(); }

// Makes a hidden one-pixel field for each edit control that exists when the view is built;
// SyncEdits later gives it its place, text and state. A field that cannot be created is left out
// and its control goes without one.
void Win32WindowView::MakeEdits() {
  CPaintManagerUI* pm = Manager();
  if (pm == nullptr) return;
  const ::HINSTANCE instance = GetModuleHandleW(nullptr);
  int nextId = kFirstEditId;
  pm->ForEachControl([&](CControlUI* control) {
    auto* edit = dynamic_cast<CEditUI*>(control);
    if (edit == nullptr) return;
    ::HWND field = CreateWindowExW(0, L"EDIT", L"", WS_CHILD | WS_TABSTOP | ES_AUTOHSCROLL, 0, 0, 1,
                                   1, hwnd_, reinterpret_cast<::HMENU>(static_cast<INT_PTR>(nextId++)),
                                   instance, nullptr);
    if (field == nullptr) return;
    const UIFont font = pm->GetFont(edit->GetFont());
    // A negative height asks for the character height in pixels without the font's internal
    // leading, the same measure PaintText uses.
    const ::HFONT handle =
        CreateFontW(-font.size, 0, 0, 0, font.bold ? FW_BOLD : FW_NORMAL, font.italic ? TRUE : FALSE,
                    font.underline ? TRUE : FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                    CLIP_DEFAULT_PRECIS, ANTIALIASED_QUALITY, DEFAULT_PITCH | FF_DONTCARE,
                    Wide(font.family, CP_UTF8).c_str());
    if (handle != nullptr) SendMessageW(field, WM_SETFONT, reinterpret_cast<::WPARAM>(handle), FALSE);
    SendMessageW(field, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(8, 8));
    edits_[edit->GetId()] = field;
    // WM_SETFONT does not hand the font over, so the view keeps the handle for the destructor to
    // delete. It may be null, in which case the field keeps the system font.
    editFonts_[edit->GetId()] = handle;
  });
}

// Brings each native field in line with its control: place, text, limit, read-only and enabled
// state. A field is hidden when its control is gone or not shown, or while the window itself is
// hidden.
void Win32WindowView::SyncEdits() {
  CPaintManagerUI* pm = Manager();
  if (pm == nullptr || hwnd_ == nullptr) return;
  // Setting a field's text sends EN_CHANGE before the call returns. With this flag up
  // OnEditChanged ignores it, so the model's own change is not reported as typing.
  syncing_ = true;
  for (auto& [id, field] : edits_) {
    auto* edit = dynamic_cast<CEditUI*>(pm->FindControlById(id));
    if (edit == nullptr || !edit->IsShown() || !IsWindowVisible(hwnd_)) {
      ShowWindow(field, SW_HIDE);
      continue;
    }
    const UIRect& r = edit->GetPos();
    const int inset = edit->GetBorderSize();
    const UIFont font = pm->GetFont(edit->GetFont());
    // One line of text, centred in the field's height.
    const int inner = std::max(1, r.height() - 2 * inset);
    // The line height is one and a half times the font size plus 2, but never more than the room
    // inside the border. For font size 12, height 30 and border 1: inner is 28, line is 20, and
    // the field starts 1 + (28 - 20) / 2 = 5 pixels below the control's top.
    const int line = std::min(inner, font.size * 3 / 2 + 2);
    SetWindowPos(field, nullptr, r.left + inset, r.top + inset + (inner - line) / 2,
                 std::max(1, r.width() - 2 * inset), line,
                 SWP_NOZORDER | SWP_NOACTIVATE | SWP_SHOWWINDOW);
    // Text that already matches is left alone, because setting it again would move the cursor to
    // the start while the user types.
    if (Utf8(WindowTextOf(field)) != edit->GetText()) {
      SetWindowTextW(field, Wide(edit->GetText(), CP_UTF8).c_str());
    }
    // Zero makes the system use its own largest limit; negative values are treated as zero.
    SendMessageW(field, EM_SETLIMITTEXT, static_cast<::WPARAM>(std::max(edit->GetMaxChar(), 0)), 0);
    SendMessageW(field, EM_SETREADONLY, edit->IsReadOnly() ? TRUE : FALSE, 0);
    EnableWindow(field, edit->IsEnabled() ? TRUE : FALSE);
  }
  syncing_ = false;
}

// Copies what the user typed into the model's control and then announces it as "textchanged". The
// control is found through the field's handle.
void Win32WindowView::OnEditChanged(::HWND__* field) {
  if (syncing_) return;
  CPaintManagerUI* pm = Manager();
  if (pm == nullptr) return;
  for (auto& [id, native] : edits_) {
    if (native != field) continue;
    auto* edit = dynamic_cast<CEditUI*>(pm->FindControlById(id));
    if (edit == nullptr) return;
    syncing_ = true;
    edit->SetText(Utf8(WindowTextOf(field)));
    syncing_ = false;
    pm->SendNotify(edit, "textchanged");
    // Leaving at once means the map is not walked any further after a handler has run.
    return;
  }
}

// Sets the text and background colours on the field's device context and returns the brush to fill
// it with. Zero means there is nothing to say, and OnMessage then lets the system choose its
// default colours.
std::intptr_t Win32WindowView::EditColours(::HWND__* field, void* hdc) {
  CPaintManagerUI* pm = Manager();
  if (pm == nullptr) return 0;
  for (auto& [id, native] : edits_) {
    if (native != field) continue;
    auto* edit = dynamic_cast<CEditUI*>(pm->FindControlById(id));
    if (edit == nullptr) return 0;
    // The field covers the inside of the control, which the skin fills with its background: the
    // field takes that colour (opaque: a system field has no alpha) and the skin's text colour.
    const UIColor background = edit->GetBkColor();
    if ((background >> 24) == 0) return 0;
    // System colours hold red in the lowest byte: 0xFF2F7BF5 becomes 0x00F57B2F, without the
    // alpha.
    const auto rgb = [](UIColor argb) {
      return RGB((argb >> 16) & 0xFF, (argb >> 8) & 0xFF, argb & 0xFF);
    };
    const auto dc = static_cast<::HDC>(hdc);
    // A disabled text colour of zero counts as not set, and the normal text colour is used.
    const UIColor text = edit->IsEnabled() || edit->GetDisabledTextColor() == 0
                             ? edit->GetTextColor()
                             : edit->GetDisabledTextColor();
    if ((text >> 24) != 0) SetTextColor(dc, rgb(text));
    SetBkColor(dc, rgb(background));
    // One brush is kept per control and remade only when the background colour changes. The system
    // does not take over the returned brush, so it has to stay alive here until it is replaced or
    // the view goes.
    auto& [made, brush] = editBrushes_[id];
    if (brush == nullptr || made != background) {
      if (brush != nullptr) DeleteObject(static_cast<::HBRUSH>(brush));
      brush = CreateSolidBrush(rgb(background));
      made = background;
    }
    return reinterpret_cast<std::intptr_t>(brush);
  }
  return 0;
}

void Win32WindowView::SetTitle(const std::string& title) {
  SetWindowTextW(hwnd_, Wide(title, CP_UTF8).c_str());
}

void Win32WindowView::Move(const UIRect& rect) {
  SetWindowPos(hwnd_, nullptr, rect.left, rect.top, rect.width(), rect.height(),
               SWP_NOZORDER | SWP_NOACTIVATE);
  Invalidate();
}

void Win32WindowView::Show(bool show, bool takeFocus) {
  if (!show) {
    ShowWindow(hwnd_, SW_HIDE);
    return;
  }
  ShowWindow(hwnd_, takeFocus ? SW_SHOW : SW_SHOWNOACTIVATE);
  // Has to follow ShowWindow: SyncEdits hides the fields for as long as the window is not visible.
  SyncEdits();
  if (takeFocus) SetForegroundWindow(hwnd_);
}

void Win32WindowView::SetEnabled(bool enabled) {
  EnableWindow(hwnd_, enabled ? TRUE : FALSE);
  if (!enabled) {
    // A disabled window gets no mouse messages, so nothing else would take the hot look away.
    SetHot(0);
    pushedId_ = 0;
  }
}

// Several calls before the posted message is handled share one SyncEdits pass; syncPosted_
// remembers that one is under way. Posting also means the fields are not changed while the caller
// is still at work.
void Win32WindowView::Invalidate() {
  InvalidateRect(hwnd_, nullptr, FALSE);
  if (!syncPosted_) {
    syncPosted_ = true;
    PostMessageW(hwnd_, kSyncEdits, 0, 0);
  }
}

void Win32WindowView::BringToFront() {
  // A hidden window stays hidden: this raises a window but does not show it.
  if (!IsWindowVisible(hwnd_)) return;
  if (IsIconic(hwnd_)) ShowWindow(hwnd_, SW_RESTORE);
  SetForegroundWindow(hwnd_);
  BringWindowToTop(hwnd_);
}

void Win32WindowView::Minimize() { ShowWindow(hwnd_, SW_MINIMIZE); }

void Win32WindowView::Maximize(bool maximize) {
  ShowWindow(hwnd_, maximize ? SW_MAXIMIZE : SW_RESTORE);
}

// Moves the hot look from one control to another; id 0 means none. The early return keeps mouse
// moves within one control from repainting the window.
void Win32WindowView::SetHot(std::uint64_t id) {
  if (id == hotId_) return;
  if (CPaintManagerUI* pm = Manager()) {
    if (CControlUI* old = pm->FindControlById(hotId_)) old->SetHot(false);
    if (CControlUI* now = pm->FindControlById(id)) now->SetHot(true);
  }
  hotId_ = id;
  // Only the picture changes here, so the system call is used directly and no field sync is
  // posted.
  InvalidateRect(hwnd_, nullptr, FALSE);
}

void Win32WindowView::OnPress(int x, int y) {
  CPaintManagerUI* pm = Manager();
  if (pm == nullptr || !model_->IsWindowEnabled()) return;
  CControlUI* hit = pm->FindInteractiveAt(x, y);
  if (hit != nullptr && dynamic_cast<CEditUI*>(hit) != nullptr) {
    // A press on the edge of an edit control (outside the native field) still puts the cursor
    // into the field, at its end.
    auto field = edits_.find(hit->GetId());
    if (field != edits_.end() && IsWindowEnabled(field->second)) {
      SetFocus(field->second);
      // Equal start and end put the cursor there without selecting: for five characters both are
      // 5.
      const ::WPARAM end = static_cast<::WPARAM>(GetWindowTextLengthW(field->second));
      SendMessageW(field->second, EM_SETSEL, end, static_cast<::LPARAM>(end));
    }
    return;
  }
  if (hit != nullptr && hit->IsEnabled()) {
    pushedId_ = hit->GetId();
    hit->SetPushed(true);
    // With the mouse captured, the release arrives here even when the button comes up outside the
    // window.
    SetCapture(hwnd_);
    InvalidateRect(hwnd_, nullptr, FALSE);
  }
}

void Win32WindowView::OnRelease(int x, int y) {
  CPaintManagerUI* pm = Manager();
  const std::uint64_t pushed = pushedId_;
  // Cleared before the capture is released, because ReleaseCapture sends WM_CAPTURECHANGED at once
  // and its handler acts only while a control is still noted as pushed.
  pushedId_ = 0;
  if (GetCapture() == hwnd_) ReleaseCapture();
  if (pm == nullptr) return;
  CControlUI* pushedControl = pm->FindControlById(pushed);
  if (pushedControl == nullptr) return;
  pushedControl->SetPushed(false);
  InvalidateRect(hwnd_, nullptr, FALSE);
  CControlUI* hit = pm->FindInteractiveAt(x, y);
  // It is a click only if the button comes up over the control it went down on. The click is
  // posted, so the model acts on it after this mouse message is finished.
  if (hit == pushedControl && model_->IsWindowEnabled()) {
    model_->PostMessage(WM_KIT_INPUT, kInputClick, static_cast<LPARAM>(pushed));
  }
}

void Win32WindowView::OnMove(int x, int y) {
  CPaintManagerUI* pm = Manager();
  if (pm == nullptr || !model_->IsWindowEnabled()) return;
  // A leave request is good for one WM_MOUSELEAVE, which clears tracking_, so the next move asks
  // again. If the request fails the flag stays false and the following move retries.
  if (!tracking_) {
    TRACKMOUSEEVENT track{};
    track.cbSize = sizeof track;
    track.dwFlags = TME_LEAVE;
    track.hwndTrack = hwnd_;
    tracking_ = TrackMouseEvent(&track) != FALSE;
  }
  CControlUI* hit = pm->FindInteractiveAt(x, y);
  SetHot(hit != nullptr && hit->IsEnabled() ? hit->GetId() : 0);
}

// Paints the whole client area into the given device context, which is the window's own for
// WM_PAINT or the caller's for WM_PRINTCLIENT. If the off-screen surface cannot be made, nothing
// is drawn.
void Win32WindowView::Paint(void* hdc) {
  const auto target = static_cast<::HDC>(hdc);
  ::RECT client{};
  GetClientRect(hwnd_, &client);
  // A minimised window has an empty client area; at least one pixel keeps the bitmap a valid size.
  const int w = std::max(1, static_cast<int>(client.right - client.left));
  const int h = std::max(1, static_cast<int>(client.bottom - client.top));
  // Drawn off screen, then copied in one go: no flicker.
  const ::HDC memory = CreateCompatibleDC(target);
  // Made to match the target, not the memory context: a new memory context holds a monochrome
  // bitmap, and matching that would lose the colours.
  const ::HBITMAP bitmap = CreateCompatibleBitmap(target, w, h);
  if (memory == nullptr || bitmap == nullptr) {
    if (bitmap != nullptr) DeleteObject(bitmap);
    if (memory != nullptr) DeleteDC(memory);
    return;
  }
  const ::HGDIOBJ previous = SelectObject(memory, bitmap);
  {
    // The block ends the Graphics before the copy, so drawing it still holds back is finished and
    // it no longer uses the context when the bitmap is taken out.
    Gdiplus::Graphics g(memory);
    g.SetSmoothingMode(Gdiplus::SmoothingModeAntiAlias);
    g.SetPixelOffsetMode(Gdiplus::PixelOffsetModeHalf);
    g.SetInterpolationMode(Gdiplus::InterpolationModeHighQualityBilinear);
    g.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
    g.Clear(ColorOf(0xFFFFFFFFu));
    CPaintManagerUI* pm = Manager();
    if (pm != nullptr && pm->GetRoot() != nullptr) {
      // PaintControl reads positions from the controls, so the layout has to be up to date first.
      pm->EnsureLayout();
      drawing_->PaintControl(g, pm, pm->GetRoot());
    }
  }
  BitBlt(target, 0, 0, w, h, memory, 0, 0, SRCCOPY);
  // A bitmap cannot be deleted properly while it is selected, so the previous one goes back in
  // first.
  SelectObject(memory, previous);
  DeleteObject(bitmap);
  DeleteDC(memory);
}

// Handles the window's messages and returns the result for the system. Cases that break out of the
// switch go on to the field sync, then the request channel, then the default handling.
std::intptr_t Win32WindowView::OnMessage(std::uint32_t message, std::uintptr_t wParam,
                                         std::intptr_t lParam) {
  // The halves are read as signed, because positions can be negative left of or above the origin:
  // 0xFFF6 is -10, not 65526.
  const auto x = static_cast<int>(static_cast<short>(LOWORD(lParam)));
  const auto y = static_cast<int>(static_cast<short>(HIWORD(lParam)));
  switch (message) {
    case WM_PAINT: {
      PAINTSTRUCT ps;
      const ::HDC dc = BeginPaint(hwnd_, &ps);
      if (dc != nullptr) Paint(dc);
      // EndPaint and BeginPaint also mark the area as drawn; without them the system would keep
      // sending WM_PAINT.
      EndPaint(hwnd_, &ps);
      ++paints_;
      return 0;
    }
    case WM_PRINTCLIENT:
      Paint(reinterpret_cast<void*>(wParam));
      return 0;
    case WM_ERASEBKGND:
      // Claims the background is erased. Paint covers the whole client area, and an erase before
      // it would flicker.
      return 1;
    case WM_NCHITTEST: {
      // The caption band of the skin (outside any control) moves the window.
      ::POINT point{x, y};
      // This message carries screen coordinates, unlike the mouse messages below.
      ScreenToClient(hwnd_, &point);
      CPaintManagerUI* pm = Manager();
      if (pm != nullptr && point.y >= 0 && point.y < pm->GetCaptionHeight() &&
          pm->FindInteractiveAt(point.x, point.y) == nullptr) {
        return HTCAPTION;
      }
      return HTCLIENT;
    }
    case WM_LBUTTONDOWN:
      OnPress(x, y);
      return 0;
    case WM_LBUTTONUP:
      OnRelease(x, y);
      return 0;
    case WM_MOUSEMOVE:
      OnMove(x, y);
      return 0;
    case WM_MOUSELEAVE:
      tracking_ = false;
      SetHot(0);
      return 0;
    case WM_CAPTURECHANGED:
      // The capture went to another window before the button came up, so the press is dropped
      // without a click.
      if (pushedId_ != 0 && reinterpret_cast<::HWND>(lParam) != hwnd_) {
        if (CPaintManagerUI* pm = Manager()) {
          if (CControlUI* pushed = pm->FindControlById(pushedId_)) pushed->SetPushed(false);
        }
        pushedId_ = 0;
        InvalidateRect(hwnd_, nullptr, FALSE);
      }
      return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC: {  // a read-only or disabled field asks with the second
      const std::intptr_t brush =
          EditColours(reinterpret_cast<::HWND>(lParam), reinterpret_cast<void*>(wParam));
      if (brush != 0) return brush;
      break;
    }
    case WM_COMMAND:
      // A field's notification has its handle in lParam; menu and accelerator commands have zero
      // there.
      if (HIWORD(wParam) == EN_CHANGE && lParam != 0) {
        OnEditChanged(reinterpret_cast<::HWND>(lParam));
      }
      return 0;
    case WM_CLOSE:
      // The model decides; its destruction destroys this view.
      if (model_->IsWindowEnabled()) model_->PostMessage(WM_CLOSE, 0, 0);
      return 0;
    default:
      break;
  }
  if (message == kSyncEdits) {
    // Cleared before the pass, so an Invalidate made during it posts a new one instead of being
    // lost.
    syncPosted_ = false;
    SyncEdits();
    return 0;
  }
  WindowChannel::Request request;
  // Only a window that carries the model's own class name answers requests; one with the plain
  // class leaves such messages to the system.
  if (servesClass_ && WindowChannel::FromWindowMessage(message, wParam, lParam, request)) {
    // The model may destroy this view while handling it: nothing of it is touched afterwards.
    return static_cast<std::intptr_t>(CWindowWnd::DeliverRequest(model_->GetHWND(), request));
  }
  return static_cast<std::intptr_t>(DefWindowProcW(hwnd_, message, wParam, lParam));
}

}  // namespace telvane

/*
 * Holds the state common to the controls and parses the layout attributes that fill it. Setters
 * store a value and then ask the manager for a redraw or, when size or visibility changes, for a
 * new layout; without a manager they only store. Rectangles come back from the layout through
 * SetPos and are read through GetPos. The parent pointers, set by SetManager, let a control work
 * out whether it is really shown. The static parsers trim blanks and write their output only on
 * success.
 */
#include "ui/kit/CControlUI.h"

#include <atomic>
#include <cctype>
#include <charconv>
#include <cstdlib>
#include <sstream>

#include "ui/kit/CContainerUI.h"
#include "ui/kit/CPaintManagerUI.h"

namespace telvane {

namespace {
// Starts at 1, so 0 is not handed out as a control's id. Being atomic, it gives distinct ids even
// to controls constructed on different threads.
std::atomic<std::uint64_t> g_nextControlId{1};

std::string Trim(const std::string& text) {
  size_t b = 0;
  size_t e = text.size();
  while (b < e && std::isspace(static_cast<unsigned char>(text[b]))) ++b;
  while (e > b && std::isspace(static_cast<unsigned char>(text[e - 1]))) --e;
  return text.substr(b, e - b);
}

// Succeeds only with exactly count numbers: "1,2,3" fails when four are wanted. A failure can
// leave out partly filled, so callers parse into a local array and copy it afterwards.
bool ParseInts(const std::string& text, int* out, int count) {
  std::stringstream stream(text);
  std::string part;
  int n = 0;
  while (std::getline(stream, part, ',')) {
    if (n >= count || !CControlUI::ParseInt(part, out[n])) return false;
    ++n;
  }
  return n == count;
}
}  // namespace

CControlUI::CControlUI() : id_(g_nextControlId++) {}

CControlUI::~CControlUI() = default;

void CControlUI::SetText(const std::string& text) {
  // An unchanged text returns early and costs no redraw.
  if (text_ == text) return;
  text_ = text;
  Invalidate();
}

void CControlUI::SetVisible(bool visible) {
  if (visible_ == visible) return;
  visible_ = visible;
  // A layout is needed, not just a redraw, because a hidden child gives up its room in a stacked
  // container.
  NeedUpdate();
}

bool CControlUI::IsShown() const {
  if (!visible_) return false;
  // Climbs to the root, asking each parent both whether it is visible and whether it shows the
  // child on this path. A control without a parent is shown when it is itself visible.
  for (const CControlUI* child = this; child->parent_ != nullptr; child = child->parent_) {
    if (!child->parent_->IsVisible() || !child->parent_->IsChildShown(child)) return false;
  }
  return true;
}

void CControlUI::SetEnabled(bool enabled) {
  if (enabled_ == enabled) return;
  enabled_ = enabled;
  Invalidate();
}

bool CControlUI::Activate() { return IsShown() && IsEnabled(); }

const UIRect& CControlUI::GetPos() const {
  // The manager's EnsureLayout runs before the rectangle is handed out, since setters only request
  // a layout. A detached control returns the last rectangle stored.
  if (manager_ != nullptr) manager_->EnsureLayout();
  return pos_;
}

// Only stores the rectangle. The layout calls this, so requesting another layout here would make
// each pass ask for the next.
void CControlUI::SetPos(const UIRect& rect) { pos_ = rect; }

void CControlUI::SetFixedWidth(int width) {
  fixedWidth_ = width;
  NeedUpdate();
}

void CControlUI::SetFixedHeight(int height) {
  fixedHeight_ = height;
  NeedUpdate();
}

void CControlUI::SetBkColor(UIColor color) {
  bkColor_ = color;
  Invalidate();
}

void CControlUI::SetTextColor(UIColor color) {
  textColor_ = color;
  Invalidate();
}

void CControlUI::SetBkImage(const std::string& image) {
  bkImage_ = image;
  Invalidate();
}

// Writes the fields directly and, unlike the setters, requests neither a redraw nor a layout. Each
// branch leaves its verdict in ok, so the bad-value message is built in one place at the end.
bool CControlUI::SetAttribute(const std::string& name, const std::string& value,
                              std::string& error) {
  bool ok = true;
  if (name == "name") {
    name_ = value;
  } else if (name == "text") {
    text_ = value;
  } else if (name == "tooltip") {
    toolTip_ = value;
  } else if (name == "visible") {
    ok = ParseBool(value, visible_);
  } else if (name == "enabled") {
    ok = ParseBool(value, enabled_);
  } else if (name == "pos") {
    int v[4];
    // The last two numbers are a width and height, so they may not be negative, while the offsets
    // may. "10,20,0,30" means 10 right and 20 down, stretched to the far edge and 30 high.
    ok = ParseInts(value, v, 4) && v[2] >= 0 && v[3] >= 0;
    if (ok) {
      floatPos_ = UIRect{v[0], v[1], v[2], v[3]};
      // Giving a position also makes the control float. A later "float" attribute can switch that
      // off without losing the position, so attribute order matters.
      float_ = true;
    }
  } else if (name == "float") {
    ok = ParseBool(value, float_);
  } else if (name == "width") {
    ok = ParseInt(value, fixedWidth_) && fixedWidth_ >= 0;
  } else if (name == "height") {
    ok = ParseInt(value, fixedHeight_) && fixedHeight_ >= 0;
  } else if (name == "padding") {
    ok = ParseRect(value, padding_);
  } else if (name == "bkcolor") {
    ok = ParseColor(value, bkColor_);
  } else if (name == "bordercolor") {
    ok = ParseColor(value, borderColor_);
  } else if (name == "bordersize") {
    ok = ParseInt(value, borderSize_) && borderSize_ >= 0;
  } else if (name == "borderround") {
    ok = ParseInt(value, borderRound_) && borderRound_ >= 0;
  } else if (name == "textcolor") {
    ok = ParseColor(value, textColor_);
  } else if (name == "disabledtextcolor") {
    ok = ParseColor(value, disabledTextColor_);
  } else if (name == "font") {
    ok = ParseInt(value, font_);
  } else if (name == "textpadding") {
    ok = ParseRect(value, textPadding_);
  } else if (name == "wordbreak") {
    ok = ParseBool(value, wordBreak_);
  } else if (name == "bkimage") {
    bkImage_ = value;
  } else if (name == "align") {
    // Built in a local so that a bad word leaves the stored style alone. Mask 3 covers the
    // horizontal choice and mask 12 the vertical one, so each word replaces only its own kind:
    // "right" alone keeps vcenter, and "left,right" ends as right.
    unsigned style = DT_LEFT_ | DT_VCENTER_;
    std::stringstream stream(value);
    std::string word;
    while (ok && std::getline(stream, word, ',')) {
      word = Trim(word);
      if (word == "left") style = (style & ~3u) | DT_LEFT_;
      else if (word == "center") style = (style & ~3u) | DT_CENTER_;
      else if (word == "right") style = (style & ~3u) | DT_RIGHT_;
      else if (word == "top") style = (style & ~12u) | DT_TOP_;
      else if (word == "vcenter") style = (style & ~12u) | DT_VCENTER_;
      else if (word == "bottom") style = (style & ~12u) | DT_BOTTOM_;
      else ok = false;
    }
    if (ok) textStyle_ = style;
  } else {
    error = "unknown attribute \"" + name + "\" of " + GetClass();
    return false;
  }
  if (!ok) error = "bad value \"" + value + "\" for attribute \"" + name + "\" of " + GetClass();
  return ok;
}

void CControlUI::CollectImages(std::vector<std::string>& out) const {
  if (!bkImage_.empty()) out.push_back(bkImage_);
}

void CControlUI::SetManager(CPaintManagerUI* manager, CContainerUI* parent) {
  manager_ = manager;
  parent_ = parent;
}

CControlUI* CControlUI::FindControl(const std::string& name) {
  // An empty name matches nothing, otherwise a search for "" would return the first unnamed
  // control.
  return !name.empty() && name == name_ ? this : nullptr;
}

CControlUI* CControlUI::FindControlById(std::uint64_t id) { return id == id_ ? this : nullptr; }

void CControlUI::Invalidate() {
  if (manager_ != nullptr) manager_->Invalidate();
}

void CControlUI::NeedUpdate() {
  if (manager_ != nullptr) manager_->NeedUpdate();
}

bool CControlUI::ParseInt(const std::string& text, int& out) {
  const std::string t = Trim(text);
  if (t.empty()) return false;
  const char* begin = t.data();
  // std::from_chars accepts a minus sign but not a plus sign, so the plus is skipped by hand.
  if (*begin == '+') ++begin;
  int value = 0;
  auto [ptr, ec] = std::from_chars(begin, t.data() + t.size(), value);
  // The end check refuses trailing text such as "12px"; the error code refuses a missing number or
  // one outside the int range.
  if (ec != std::errc() || ptr != t.data() + t.size()) return false;
  out = value;
  return true;
}

bool CControlUI::ParseBool(const std::string& text, bool& out) {
  const std::string t = Trim(text);
  // The comparison is case-sensitive, so "True" is refused.
  if (t == "true" || t == "1") {
    out = true;
  } else if (t == "false" || t == "0") {
    out = false;
  } else {
    return false;
  }
  return true;
}

bool CControlUI::ParseColor(const std::string& text, UIColor& out) {
  const std::string t = Trim(text);
  // The length includes the # sign: six digits give a colour without alpha, eight give one with
  // alpha first.
  if ((t.size() != 7 && t.size() != 9) || t[0] != '#') return false;
  std::uint32_t value = 0;
  for (size_t i = 1; i < t.size(); ++i) {
    // from_chars would stop at the first bad digit and still succeed, reading "#12G456" as 0x12,
    // so the digits are checked beforehand.
    if (!std::isxdigit(static_cast<unsigned char>(t[i]))) return false;
  }
  auto [ptr, ec] = std::from_chars(t.data() + 1, t.data() + t.size(), value, 16);
  if (ec != std::errc()) return false;
  // Six digits are made opaque: "#102030" becomes 0xFF102030, while "#80102030" is kept as
  // 0x80102030.
  out = t.size() == 7 ? (0xFF000000u | value) : value;
  return true;
}

bool CControlUI::ParseRect(const std::string& text, UIRect& out) {
  int v[4];
  if (!ParseInts(text, v, 4)) return false;
  // The numbers are taken in the order left, top, right, bottom, and no sign or ordering is
  // checked here.
  out = UIRect{v[0], v[1], v[2], v[3]};
  return true;
}

// Both outputs are written together after the whole text has parsed, so a failure does not change
// just one of them.
bool CControlUI::ParsePair(const std::string& text, int& a, int& b) {
  int v[2];
  if (!ParseInts(text, v, 2)) return false;
  a = v[0];
  b = v[1];
  return true;
}

}  // namespace telvane

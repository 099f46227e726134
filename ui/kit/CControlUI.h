// CControlUI: one control of a skinned window - its name, text, position, visibility, enabled
// state and look (colours, font, images, text placement). Controls belong to the UI thread; other
// threads change them through CPaintManagerUI::InvokeOnUIThread. Layout attributes are read from
// the skin's layout files through SetAttribute, which refuses unknown names and bad values.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/kit/KitDefs.h"

namespace telvane {

class CPaintManagerUI;
class CContainerUI;

class CControlUI {
 public:
  CControlUI();
  virtual ~CControlUI();
  CControlUI(const CControlUI&) = delete;
  CControlUI& operator=(const CControlUI&) = delete;

  // The element name of the control in layout files ("Control", "Button", ...).
  virtual std::string GetClass() const { return "Control"; }

  std::uint64_t GetId() const { return id_; }
  const std::string& GetName() const { return name_; }
  void SetName(const std::string& name) { name_ = name; }
  virtual std::string GetText() const { return text_; }
  virtual void SetText(const std::string& text);

  bool IsVisible() const { return visible_; }
  virtual void SetVisible(bool visible);
  // Visible itself and all its containers (and, in a tab layout, on the selected page).
  bool IsShown() const;
  bool IsEnabled() const { return enabled_; }
  virtual void SetEnabled(bool enabled);
  // Whether input (a click) reaches this control: only interactive controls take it.
  virtual bool IsInteractive() const { return false; }
  // The control's response to a click: false when it took none.
  virtual bool Activate();

  // Position inside the window, computed by the layout.
  const UIRect& GetPos() const;
  virtual void SetPos(const UIRect& rect);
  // Layout hints.
  int GetFixedWidth() const { return fixedWidth_; }
  int GetFixedHeight() const { return fixedHeight_; }
  void SetFixedWidth(int width);
  void SetFixedHeight(int height);
  const UIRect& GetPadding() const { return padding_; }
  bool IsFloat() const { return float_; }
  // x, y, width, height relative to the container; 0 width / height stretch to its far edge.
  const UIRect& GetFloatPos() const { return floatPos_; }

  // Look.
  UIColor GetBkColor() const { return bkColor_; }
  void SetBkColor(UIColor color);
  UIColor GetBorderColor() const { return borderColor_; }
  int GetBorderSize() const { return borderSize_; }
  int GetBorderRound() const { return borderRound_; }
  UIColor GetTextColor() const { return textColor_; }
  void SetTextColor(UIColor color);
  UIColor GetDisabledTextColor() const { return disabledTextColor_; }
  int GetFont() const { return font_; }
  unsigned GetTextStyle() const { return textStyle_; }
  const UIRect& GetTextPadding() const { return textPadding_; }
  bool IsWordBreak() const { return wordBreak_; }
  const std::string& GetBkImage() const { return bkImage_; }
  void SetBkImage(const std::string& image);

  // Pointer state set by the view, used to pick state images.
  bool IsHot() const { return hot_; }
  bool IsPushed() const { return pushed_; }
  void SetHot(bool hot) { hot_ = hot; }
  void SetPushed(bool pushed) { pushed_ = pushed; }

  // Applies one layout attribute. False (with a reason) for an unknown name or a bad value.
  virtual bool SetAttribute(const std::string& name, const std::string& value,
                            std::string& error);
  // Image files named by the attributes, so the builder can check they exist.
  virtual void CollectImages(std::vector<std::string>& out) const;

  CContainerUI* GetParent() const { return parent_; }
  CPaintManagerUI* GetManager() const { return manager_; }
  virtual void SetManager(CPaintManagerUI* manager, CContainerUI* parent);
  virtual CControlUI* FindControl(const std::string& name);
  virtual CControlUI* FindControlById(std::uint64_t id);

  // The control changed its look; redraw.
  void Invalidate();
  // The control changed size or visibility; lay the window out again.
  void NeedUpdate();

  // Attribute parsing helpers shared by the controls and the builder.
  static bool ParseInt(const std::string& text, int& out);
  static bool ParseBool(const std::string& text, bool& out);
  static bool ParseColor(const std::string& text, UIColor& out);
  static bool ParseRect(const std::string& text, UIRect& out);
  static bool ParsePair(const std::string& text, int& a, int& b);

 protected:
  std::string text_;

 private:
  std::uint64_t id_;
  std::string name_;
  std::string toolTip_;
  bool visible_ = true;
  bool enabled_ = true;
  bool hot_ = false;
  bool pushed_ = false;
  UIRect pos_;
  int fixedWidth_ = 0;
  int fixedHeight_ = 0;
  UIRect padding_;
  bool float_ = false;
  UIRect floatPos_;
  UIColor bkColor_ = 0;
  UIColor borderColor_ = 0;
  int borderSize_ = 0;
  int borderRound_ = 0;
  UIColor textColor_ = 0;
  UIColor disabledTextColor_ = 0;
  int font_ = -1;
  unsigned textStyle_ = DT_LEFT_ | DT_VCENTER_;
  UIRect textPadding_;
  bool wordBreak_ = false;
  std::string bkImage_;
  CContainerUI* parent_ = nullptr;
  CPaintManagerUI* manager_ = nullptr;
};

}  // namespace telvane

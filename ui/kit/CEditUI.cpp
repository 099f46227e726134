/*
 * Keeps the field's text within its character limit by cutting it in SetText before the base class
 * gets it, and reads the limit and the read-only flag from layout attributes.
 */
#include "ui/kit/CEditUI.h"

namespace telvane {

namespace {
// Cuts UTF-8 text to at most maxChars characters.
std::string CutToChars(const std::string& text, int maxChars) {
  int count = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    // Bytes of the form 10xxxxxx continue a character, so only first bytes count. With a limit of
    // 2, "aéb" stops at byte 3 and keeps "aé".
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (count == maxChars) return text.substr(0, i);
      ++count;
    }
  }
  return text;
}
}  // namespace

void CEditUI::SetText(const std::string& text) { CControlUI::SetText(CutToChars(text, maxChar_)); }

void CEditUI::SetReadOnly(bool readOnly) {
  readOnly_ = readOnly;
  Invalidate();
}

bool CEditUI::SetAttribute(const std::string& name, const std::string& value,
                           std::string& error) {
  bool ok = true;
  if (name == "maxchar") {
    ok = ParseInt(value, maxChar_) && maxChar_ > 0;
  } else if (name == "readonly") {
    ok = ParseBool(value, readOnly_);
  } else {
    return CControlUI::SetAttribute(name, value, error);
  }
  if (!ok) error = "bad value \"" + value + "\" for attribute \"" + name + "\" of Edit";
  return ok;
}

}  // namespace telvane

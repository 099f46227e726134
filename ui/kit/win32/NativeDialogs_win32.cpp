// The Windows dialogs. Windows run headless for now (KitDisplay), so these are never reached; they
// answer as a headless box would.
#include "ui/kit/NativeDialogs.h"

#include "ui/kit/CMessageBoxUI.h"

namespace telvane {

int NativeDialogs::ShowMessage(HWND /*owner*/, const std::string& /*text*/,
                               const std::string& /*caption*/, UINT type) {
  return CMessageBoxUI::DefaultAnswer(type);
}

bool NativeDialogs::ChooseFolder(HWND /*owner*/, const std::string& /*title*/,
                                 const std::string& /*startFolder*/, std::string& /*path*/) {
  return false;
}

}  // namespace telvane

// Fuzz target: one layout file built by the window kit's layout builder, with the default skin's
// resource description loaded (its images are absent, so layouts naming images are refused).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "ui/kit/CDialogBuilder.h"
#include "ui/kit/CPaintManagerUI.h"
#include "ui/kit/CResourceManager.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TELVANE_HEADLESS", "1", 1);
  telvane::CPaintManagerUI::SetResourcePath(TELVANE_SOURCE_DIR "/ui/skin/default");
  telvane::CResourceManager::GetInstance()->LoadResource("resources.xml");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  telvane::CPaintManagerUI manager;
  telvane::CDialogBuilder builder;
  std::string error;
  std::unique_ptr<telvane::CControlUI> root(
      builder.CreateFromText(text, "fuzz.xml", &manager, error));
  if (root == nullptr && error.empty()) std::abort();
  return 0;
}

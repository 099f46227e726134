// Fuzz target: a skin archive (zip) read by the window kit: the resource description and the three
// layouts built from it, without a display.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>

#include "fuzz/FuzzScratch.h"
#include "ui/kit/CDialogBuilder.h"
#include "ui/kit/CPaintManagerUI.h"
#include "ui/kit/CResourceManager.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  setenv("TELVANE_HEADLESS", "1", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string zip = telvane::fuzz::FuzzScratch::Instance().Write("skin.zip", data, size);
  telvane::CPaintManagerUI::SetResourceType(telvane::UILIB_ZIP);
  telvane::CPaintManagerUI::SetResourceZip(zip, false, nullptr);
  telvane::CResourceManager::GetInstance()->Clear();
  telvane::CResourceManager::GetInstance()->LoadResource("resources.xml");
  for (const char* layout : {"mainwnd.xml", "msgwnd.xml", "neterrwnd.xml"}) {
    telvane::CPaintManagerUI manager;
    telvane::CDialogBuilder builder;
    std::string error;
    std::unique_ptr<telvane::CControlUI> root(builder.Create(layout, &manager, error));
    if (root == nullptr && error.empty()) std::abort();
  }
  return 0;
}

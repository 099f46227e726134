// The installer program's load configuration directory (Windows only). The linker points the
// image's load-config data directory at the symbol _load_config_used. What it carries here is
// the default search for the program's statically imported DLLs: the system folder only
// (LOAD_LIBRARY_SEARCH_SYSTEM32), so a DLL planted beside the downloaded installer under a system
// DLL's name is never loaded into the elevated process (Windows 10 1607 and later read it).
// Everything else stays zero: no security cookie, no safe exception handler table, no control-flow
// guard - as without the directory.
#include <windows.h>

namespace {

constexpr IMAGE_LOAD_CONFIG_DIRECTORY MakeLoadConfig() {
  IMAGE_LOAD_CONFIG_DIRECTORY directory{};
  directory.Size = sizeof directory;
  // DependentLoadFlags (this header's name for the field is Reserved1).
  directory.Reserved1 = LOAD_LIBRARY_SEARCH_SYSTEM32;
  return directory;
}

}  // namespace

extern "C" {
extern const IMAGE_LOAD_CONFIG_DIRECTORY _load_config_used;
// Constant-initialised: the loader reads it before any code of the program runs.
__attribute__((used)) constinit const IMAGE_LOAD_CONFIG_DIRECTORY _load_config_used =
    MakeLoadConfig();
}

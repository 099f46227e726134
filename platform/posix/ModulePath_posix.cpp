// The module holding this code: found through the dynamic linker's list of loaded objects. The
// main program appears there without a name, so its file comes from /proc/self/exe.
#include <dlfcn.h>
#include <limits.h>
#include <link.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/ModulePath.h"
#include "platform/ScrambledLiteral.h"

namespace telvane {

namespace {

// Carries the wanted address into the dl_iterate_phdr callback and the result back out.
struct ModuleSearch {
  std::uintptr_t address = 0;
  std::string name;
  bool found = false;
};

// Returning 1 ends the iteration at the matching module; 0 moves on to the next.
int FindModule(struct dl_phdr_info* info, std::size_t, void* data) {
  auto* search = static_cast<ModuleSearch*>(data);
  for (int i = 0; i < info->dlpi_phnum; ++i) {
    const ElfW(Phdr)& ph = info->dlpi_phdr[i];
    if (ph.p_type != PT_LOAD) continue;
    // Segment addresses are relative to the load address: loaded at 0x10000, a segment with
    // p_vaddr 0x1000 and p_memsz 0x2000 covers 0x11000 up to but not including 0x13000.
    const std::uintptr_t start = info->dlpi_addr + ph.p_vaddr;
    if (search->address >= start && search->address < start + ph.p_memsz) {
      search->found = true;
      search->name = info->dlpi_name != nullptr ? info->dlpi_name : "";
      return 1;
    }
  }
  return 0;
}

std::string ReadLink(const char* path) {
  char buffer[PATH_MAX];
  const ssize_t n = readlink(path, buffer, sizeof buffer);
  // readlink cuts a long target without an error and adds no terminator, so a full buffer is
  // treated as cut off.
  if (n <= 0 || static_cast<std::size_t>(n) >= sizeof buffer) return std::string();
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::string FindModuleFile() {
  ModuleSearch search;
  // The function's own address leads to the module this code is linked into, be it a shared
  // library or the main program.
  search.address = reinterpret_cast<std::uintptr_t>(&FindModuleFile);
  dl_iterate_phdr(&FindModule, &search);
  if (!search.found || search.name.empty()) return ReadLink(TV_TEXT("/proc/self/exe").c_str());
  char resolved[PATH_MAX];
  // The linker's name may be relative or a link; if it cannot be resolved, it is returned
  // unchanged.
  if (realpath(search.name.c_str(), resolved) == nullptr) return search.name;
  return resolved;
}

}  // namespace

const void* GetOwnModule() {
  static const void* const module = [] {
    Dl_info info;
    if (dladdr(reinterpret_cast<const void*>(&GetOwnModule), &info) == 0)
      return static_cast<const void*>(nullptr);
    return static_cast<const void*>(info.dli_fbase);
  }();
  return module;
}

std::string GetModuleFilePath() {
  // Resolved once, on the first call, so a later change of the working directory does not alter
  // the result.
  static const std::string path = FindModuleFile();
  return path;
}

}  // namespace telvane

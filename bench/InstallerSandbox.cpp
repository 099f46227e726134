/*
 * Builds the surroundings of one installer run from plain strings and folders, holding no state of
 * its own. The profile map is made once per server and written to a file by the caller, whose path
 * then goes into Prepare before each run. Prepare and InstallDir must be given the same folder,
 * since both derive their paths from it.
 */
#include "bench/InstallerSandbox.h"

namespace telvane::bench {

namespace fs = std::filesystem;

std::map<std::string, std::string> InstallerSandbox::Profile(const std::string& https_base,
                                                             const std::string& ca_file) {
  const std::string host = https_base.substr(https_base.find("://") + 3);
  return {
      {"skin_url_template", https_base + "/skins/%s/skin.zip"},
      {"skin_url_template_test", https_base + "/test/skins/%s/skin.zip"},
      {"dictionary_url", https_base + "/api/stock/public/stock/dict/get"},
      {"dictionary_url_test", https_base + "/test/api/stock/public/stock/dict/get"},
      {"appinfo_url", https_base + "/api/app/info"},
      {"appinfo_url_test", https_base + "/test/api/app/info"},
      {"report_url", https_base + "/api/app/report"},
      {"report_url_test", https_base + "/test/api/app/report"},
      {"icon_url_format", https_base + "/images/%s.ico"},
      {"image_url_format", https_base + "/images/%s"},
      {"manifest_base_url", https_base + "/package/"},
      {"manifest_path", "manifest.xml"},
      {"config_host", host},
      {"analytics_server_url", https_base + "/analytics"},
      {"web_address_1", https_base + "/terms"},
      {"web_address_2", https_base + "/privacy"},
      {"ca_bundle", ca_file},
  };
}

std::vector<std::string> InstallerSandbox::Prepare(const fs::path& folder,
                                                   const fs::path& profile_file) {
  fs::remove_all(folder);
  for (const char* sub : {"system", "home", "tmp", "runtime"}) fs::create_directories(folder / sub);
  for (const char* sub : {"tmp", "runtime"}) {
    // Replacing the mode gives exactly 0700 whatever the umask; the XDG rules require that of a
    // runtime folder.
    fs::permissions(folder / sub, fs::perms::owner_all, fs::perm_options::replace);
  }
  return {"TELVANE_PROFILE=" + profile_file.string(),
          "TELVANE_SYSTEM_ROOT=" + (folder / "system").string(),
          "HOME=" + (folder / "home").string(),
          "XDG_CONFIG_HOME=" + (folder / "home" / ".config").string(),
          "XDG_DATA_HOME=" + (folder / "home" / ".local" / "share").string(),
          "XDG_STATE_HOME=" + (folder / "home" / ".local" / "state").string(),
          "XDG_CACHE_HOME=" + (folder / "home" / ".cache").string(),
          "XDG_RUNTIME_DIR=" + (folder / "runtime").string(),
          "TMPDIR=" + (folder / "tmp").string()};
}

// Lies under the folder Prepare hands over as TELVANE_SYSTEM_ROOT, so the next Prepare on the same
// folder deletes the install.
fs::path InstallerSandbox::InstallDir(const fs::path& folder) {
  return folder / "system" / "opt" / "Telvane" / "vorta";
}

}  // namespace telvane::bench

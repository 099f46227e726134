#include "InstallerWorld.h"

#include <httplib.h>
#include <stdlib.h>

#include <fstream>
#include <sstream>

#include "TestCertificateAuthority.h"
#include "TestProfile.h"

namespace telvane::test {

namespace fs = std::filesystem;

namespace {

std::string Content(std::size_t size, unsigned seed) {
  std::string text(size, '\0');
  unsigned state = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    // Runs of text with noise, so the archives compress somewhat.
    text[i] = (i / 64) % 3 == 0 ? static_cast<char>(state >> 24) : static_cast<char>('a' + i % 23);
  }
  return text;
}

bool WriteWhole(const fs::path& path, const std::string& content) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary);
  out << content;
  out.close();
  return static_cast<bool>(out);
}

std::string ReadWhole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string("\x01missing");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

namespace {
InstallerWorld* g_world = nullptr;
}  // namespace

InstallerWorld& InstallerWorld::Get() {
  if (g_world == nullptr) g_world = new InstallerWorld();
  return *g_world;
}

void InstallerWorld::Shutdown() {
  delete g_world;
  g_world = nullptr;
}

std::string InstallerWorld::SetupProgram() { return TELVANE_SETUP_PROGRAM; }

std::string InstallerWorld::DriverProgram() { return TELVANE_DRIVER_PROGRAM; }

InstallerWorld::InstallerWorld() : dir_(std::make_unique<TempDir>()) {
  const fs::path ca = dir_->path() / "ca";
  fs::create_directories(ca);
  TestCertificateAuthority authority(ca);
  if (!authority.ok()) {
    error_ = "CA: " + authority.error();
    return;
  }
  const fs::path www = dir_->path() / "www";
  fs::create_directories(www);
  server_ = std::make_unique<PackageServerProcess>(www.string(), authority.cert_file(),
                                                   authority.key_file());
  if (!server_->ok()) {
    error_ = "package server: " + server_->error();
    return;
  }
  files_ = {
      {"TelvaneClient", "#!/bin/sh\necho client\n"},
      {"bin/libcore.so", Content(300000, 1)},
      {"data/big.bin", Content(2500000, 2)},
      {"data/levels.txt", std::string(50000, 'L')},
      {"readme.txt", "Telvane test client\n"},
  };
  if (!Publish()) return;

  const std::string base = server_->https_url("");
  std::map<std::string, std::string> profile = {
      {"skin_url_template", base + "/skins/%s/skin.zip"},
      {"skin_url_template_test", base + "/test/skins/%s/skin.zip"},
      {"manifest_base_url", base + "/package/"},
      {"manifest_path", "manifest.xml"},
      {"config_host", "127.0.0.1:" + std::to_string(server_->https_port())},
      {"analytics_server_url", base + "/analytics"},
      {"analytics_app_id", "installer-test-app"},
      {"analytics_app_id_test", "installer-test-app-test"},
      {"dictionary_url", base + "/api/stock/public/stock/dict/get"},
      {"dictionary_url_test", base + "/test/api/stock/public/stock/dict/get"},
      {"web_address_1", base + "/terms"},
      {"web_address_2", base + "/privacy"},
      {"ca_bundle", authority.ca_file()},
  };
  if (!TestProfile::Activate(dir_->path() / "profile.json", profile)) {
    error_ = "cannot write the profile";
  }
}

bool InstallerWorld::Publish() {
  const fs::path source = dir_->path() / "client";
  for (const auto& [relative, content] : files_) {
    if (!WriteWhole(source / relative, content)) {
      error_ = "cannot write " + relative;
      return false;
    }
  }
  fs::permissions(source / "TelvaneClient", fs::perms::owner_all, fs::perm_options::add);
  const fs::path www = dir_->path() / "www";
  std::string output;
  const int code = ChildProcess::Run({TELVANE_PACKAGE_BUILDER_PATH, "--source", source.string(),
                                      "--output", www.string(), "--base-url",
                                      server_->https_url("/package/"), "--threads", "4"},
                                     &output, true);
  if (code != 0) {
    error_ = "package builder failed: " + output;
    return false;
  }
  std::error_code ec;
  for (const char* skins : {"skins/vorta", "test/skins/vorta"}) {
    fs::create_directories(www / skins);
    fs::copy_file(TELVANE_DEFAULT_SKIN_ZIP, www / skins / "skin.zip",
                  fs::copy_options::overwrite_existing, ec);
    if (ec) {
      error_ = "cannot copy the skin: " + ec.message();
      return false;
    }
  }
  return true;
}

std::string InstallerWorld::ArchivePath(const std::string& relative) const {
  return "/package/files/" + relative;
}

InstallerWorld::Sandbox InstallerWorld::NewSandbox() {
  Sandbox box;
  box.root = dir_->path() / ("run" + std::to_string(++runs_));
  box.systemRoot = box.root / "system";
  for (const char* sub : {"system", "home", "tmp", "runtime"}) fs::create_directories(box.root / sub);
  fs::permissions(box.root / "runtime", fs::perms::owner_all, fs::perm_options::replace);
  fs::permissions(box.root / "tmp", fs::perms::owner_all, fs::perm_options::replace);
  box.installDir = box.systemRoot / "opt" / "Telvane" / "vorta";
  setenv("TELVANE_SYSTEM_ROOT", box.systemRoot.c_str(), 1);
  setenv("HOME", (box.root / "home").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (box.root / "home" / ".config").c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (box.root / "runtime").c_str(), 1);
  setenv("TMPDIR", (box.root / "tmp").c_str(), 1);
  setenv("TELVANE_HEADLESS", "1", 1);
  server_->Reset();
  server_->SetDictionaryAnswer("{}");  // pre-selects nothing
  Control("/__control/analytics/reset", nullptr);
  return box;
}

bool InstallerWorld::Control(const std::string& path, std::string* body) {
  httplib::Client client("127.0.0.1", server_->http_port());
  client.set_read_timeout(60, 0);
  auto res = body == nullptr ? client.Post(path, "", "text/plain") : client.Get(path);
  if (!res || res->status != 200) return false;
  if (body != nullptr) *body = res->body;
  return true;
}

std::vector<std::string> InstallerWorld::Records(std::size_t count, int timeoutMs) {
  std::string body;
  std::vector<std::string> lines;
  if (!Control("/__control/analytics/records?count=" + std::to_string(count) +
                   "&timeout_ms=" + std::to_string(timeoutMs),
               &body)) {
    return lines;
  }
  std::istringstream in(body);
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::vector<std::string> InstallerWorld::Events(std::size_t count, int timeoutMs) {
  std::vector<std::string> names;
  for (const std::string& record : Records(count, timeoutMs)) {
    const std::string key = "\"#event_name\":\"";
    const std::size_t at = record.find(key);
    if (at == std::string::npos) continue;
    const std::size_t start = at + key.size();
    names.push_back(record.substr(start, record.find('"', start) - start));
  }
  return names;
}

std::vector<std::string> InstallerWorld::CompareInstall(const fs::path& installDir) const {
  std::vector<std::string> bad;
  for (const auto& [relative, content] : files_) {
    if (ReadWhole(installDir / relative) != content) bad.push_back(relative);
  }
  return bad;
}

}  // namespace telvane::test

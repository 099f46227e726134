// (placeholder until the launch options land)
#pragma once
#include <string>
#include <vector>
namespace telvane {
class LaunchOptions {
 public:
  static LaunchOptions& Instance();
  void Parse();
  void ParseArguments(const std::vector<std::string>& args);
  bool IsAutoStart() const { return autoStart_; }
  bool IsSilent() const { return silent_; }
  bool IsNoShortcut() const { return noShortcut_; }
 private:
  bool autoStart_ = true;
  bool silent_ = false;
  bool noShortcut_ = false;
};
}  // namespace telvane

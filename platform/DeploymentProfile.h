// DeploymentProfile: the deployment settings (server addresses, access tokens, analytics
// identifiers, trusted CA bundle, package keys). One profile is compiled in as scrambled literals.
// In builds made with TELVANE_RUNTIME_PROFILE (tests, benchmarks, the demo; never a release), when
// the environment names a profile file (TELVANE_PROFILE), its values replace the compiled ones on
// first use; other builds never read the variable. Unknown keys are ignored, missing keys keep the
// compiled value, and a file that cannot be read or is not a JSON object of strings is refused
// with one line on standard error. Token values are never written to any output.
#pragma once

#include <string>

namespace telvane {

class DeploymentProfile {
 public:
  std::string skin_url_template;
  std::string skin_url_template_test;
  std::string dictionary_url;
  std::string dictionary_token;
  std::string dictionary_url_test;
  std::string dictionary_token_test;
  std::string appinfo_url;
  std::string appinfo_token;
  std::string appinfo_url_test;
  std::string appinfo_token_test;
  std::string report_url;
  std::string report_token;
  std::string report_url_test;
  std::string report_token_test;
  std::string icon_url_format;
  std::string image_url_format;
  std::string manifest_base_url;
  std::string manifest_path;
  std::string config_host;
  std::string analytics_server_url;
  std::string analytics_app_id;
  std::string analytics_app_id_test;
  std::string web_address_1;
  std::string web_address_2;
  std::string ca_bundle;  // empty: the system's trusted certificate store
  // Public keys that sign packages (base64 of a DER SubjectPublicKeyInfo, ECDSA P-256); two, so
  // a key can be rotated. Both empty: packages are not signed.
  std::string package_key_1;
  std::string package_key_2;

  // The process-wide profile, loaded on first use (thread-safe): the compiled one, with the
  // TELVANE_PROFILE file over it where the build allows that.
  static const DeploymentProfile& Get();

  // The compiled-in profile alone.
  static DeploymentProfile Compiled();

  // The compiled profile with the file's values applied over it. A file that cannot be read or is
  // refused leaves the compiled values and prints one line on standard error.
  static DeploymentProfile CompiledWithFile(const std::string& path);

  // Applies the members of a JSON document over this profile. Returns false (and changes nothing)
  // when the text is not a JSON object (too long or too deeply nested counts as not JSON); `error`
  // then says why without quoting any value.
  bool ApplyJson(const std::string& text, std::string& error);
};

}  // namespace telvane

// PackageBuilder: publishes a folder of client files in the layout the setup engine downloads.
//
// For every regular file <dir>/<name> below the source folder (sorted, so the output is
// deterministic) it writes one 7z archive <output>/<package>/files/<dir>/<name> whose single entry
// is "<name>.tmp", and a manifest entry with directory "<dir>/" (empty at the top level), name,
// the MD5 of the source file, base URL <base-url>files/<dir>/ and the archive's size. The manifest
// goes to <output>/<package>/<manifest-name>; the download configuration (thread count, chunk
// switch, the pipelined install's worker count when one is given, and "skipcurrentfiles": true,
// since every archive holds exactly one file, unless turned off) to
// <output>/data/setupconfig/setupdownload.config. Symbolic links and special files are left out
// with a note.
//
// With a signing key (PEM, ECDSA P-256) every file element also carries the source file's SHA-256
// as its "sha256" attribute, and the signature document (engine/PackageSignature) over the
// manifest's and the configuration's exact bytes goes beside the manifest, to
// <manifest-name>.sig, with the package version and an expiry `validSeconds` after now. Signing
// needs an explicit package version from 1 up (a forgotten one would put every release under the
// same number) and a validity of at most PackageSignature::kMaxValidity, the longest the
// installer accepts.
// `fileSha256` writes the attribute without signing (for a package signed elsewhere).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace telvane {

struct PackageBuilderOptions {
  std::string source;                    // folder of client files
  std::string output;                    // server root
  std::string packagePath = "package/";  // below the root: manifest and archives
  std::string manifestName = "manifest.xml";
  std::string baseUrl;  // URL of <output>/<packagePath>, ending in '/'
  std::int32_t threadCount = 4;
  bool chunked = false;
  std::int32_t pipelineWorkers = 0;  // written only when positive
  bool skipCurrentFiles = true;      // "skipcurrentfiles": true; false leaves the member out
  std::string compression = "lzma2";
  int level = 6;
  std::string signingKey;   // PEM private key; empty: an unsigned package
  bool fileSha256 = false;  // the sha256 attributes without a signature
  std::optional<std::uint64_t> packageVersion;  // required when signing; from 1
  std::int64_t validSeconds = 30 * 24 * 3600;
};

struct PackageBuilderResult {
  std::size_t files = 0;
  std::uint64_t sourceBytes = 0;
  std::uint64_t archiveBytes = 0;
  std::string manifestPath;
  std::string configPath;
  std::string signaturePath;       // empty when unsigned
  std::vector<std::string> notes;  // files left out
};

class PackageBuilder {
 public:
  explicit PackageBuilder(PackageBuilderOptions options) : options_(std::move(options)) {}

  // Returns false with a reason in `error`; the output may then be incomplete.
  bool Build(PackageBuilderResult& result, std::string& error) const;

 private:
  PackageBuilderOptions options_;
};

}  // namespace telvane

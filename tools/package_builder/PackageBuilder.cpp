/*
 * Publishes a source folder as a downloadable package: one compressed archive per file, a
 * manifest, a download configuration and, with a key, a signature. Build checks the options and
 * loads the key before it writes anything, then gathers and sorts the files, and for each one
 * writes the archive, hashes the source and appends a manifest element. The manifest and
 * configuration follow, and the signature comes last because it holds the hashes of both texts. A
 * failure at any step ends the build and leaves what was already written in place.
 */
#include "tools/package_builder/PackageBuilder.h"

#include <json/json.h>
#include <tinyxml2.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>

#include "engine/FileMd5Hex.h"
#include "engine/ManifestFormat.h"
#include "engine/PackageSignature.h"
#include "platform/NativePath.h"
#include "platform/Sha256.h"
#include "tools/package_builder/PackageSigner.h"
#include "tools/package_builder/SevenZipWriter.h"

namespace telvane {

namespace fs = std::filesystem;

namespace {

// An empty path stays empty, so a file at the top level gets no folder instead of "/". "a/b"
// becomes "a/b/", and "a/b/" is left as it is.
std::string WithSlash(std::string path) {
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

// Percent-encodes a relative URL path, keeping '/' and the unreserved characters.
std::string EncodeUrlPath(const std::string& path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // The bytes are taken as unsigned so that one above 0x7F gives an index from 0 to 15 after the
  // shift, not a negative one. A space (0x20) becomes "%20", and the two UTF-8 bytes C3 A9 become
  // "%C3%A9".
  for (unsigned char c : path) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
        c == '_' || c == '.' || c == '~' || c == '/') {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

// The narrow text of a path with '/' between its components, as manifests write folders.
std::string GenericText(const fs::path& path) {
  std::string text = NativePath::ToText(path);
  if (NativePath::Separator() != '/') {
    std::replace(text.begin(), text.end(), NativePath::Separator(), '/');
  }
  return text;
}

bool WriteText(const fs::path& path, const std::string& text, std::string& error) {
  std::error_code ec;
  fs::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  // Closing before the test makes a failed final flush count as a failed write. A folder that
  // could not be created shows up here too, since the file then does not open.
  out.close();
  if (!out) {
    error = "cannot write " + NativePath::ToText(path);
    return false;
  }
  return true;
}

}  // namespace

// The counters and notes in `result` are added to, not reset, so each build needs a fresh one. Its
// three paths are filled in only once no step can fail any more.
bool PackageBuilder::Build(PackageBuilderResult& result, std::string& error) const {
  namespace mf = manifest_format;
  std::error_code ec;
  const fs::path source = NativePath::FromText(options_.source);
  if (!fs::is_directory(source, ec)) {
    error = "source folder not found: " + options_.source;
    return false;
  }
  if (options_.baseUrl.empty()) {
    error = "a base URL is needed";
    return false;
  }
  // A non-null signer is also the flag for signing further down: it turns on the SHA-256
  // attributes and the signature document.
  std::unique_ptr<PackageSigner> signer;
  if (!options_.signingKey.empty()) {
    signer = std::make_unique<PackageSigner>();
    if (!signer->Load(options_.signingKey, error)) return false;
    if (options_.validSeconds <= 0) {
      error = "the signature must be valid for some time";
      return false;
    }
    if (options_.validSeconds > PackageSignature::kMaxValidity) {
      error = "the signature may be valid for at most " +
              std::to_string(PackageSignature::kMaxValidDays) + " days";
      return false;
    }
    // 0 is what an installer records as no version at all: it would never be held against.
    if (!options_.packageVersion || *options_.packageVersion == 0) {
      error = "signing needs an explicit package version from 1 up (raise it with every release)";
      return false;
    }
  }
  if (!SevenZipWriter::IsKnownCompression(options_.compression)) {
    error = "unknown compression: " + options_.compression;
    return false;
  }
  const fs::path output = NativePath::FromText(options_.output);
  const fs::path packageDir = output / NativePath::FromText(options_.packagePath);
  const std::string baseUrl = WithSlash(options_.baseUrl);

  // Collect the files first, sorted by relative path.
  std::vector<fs::path> relatives;
  // A failed step turns the iterator into the end iterator and leaves `ec` set. The check after
  // the loop then reports it; without that check an unreadable folder would pass for a smaller
  // package.
  for (fs::recursive_directory_iterator it(source, ec), end; it != end; it.increment(ec)) {
    if (ec) break;
    // symlink_status looks at the link itself; a plain status would describe the target and the
    // link would be packed as a file.
    const fs::file_status link = it->symlink_status(ec);
    const fs::path relative = fs::relative(it->path(), source, ec);
    if (fs::is_symlink(link)) {
      result.notes.push_back("left out (symbolic link): " + GenericText(relative));
      if (fs::is_directory(it->path(), ec)) it.disable_recursion_pending();
      continue;
    }
    // Folders are not recorded themselves, so an empty one leaves no trace in the package.
    if (fs::is_directory(link)) continue;
    if (!fs::is_regular_file(link)) {
      result.notes.push_back("left out (not a regular file): " + GenericText(relative));
      continue;
    }
    relatives.push_back(relative);
  }
  if (ec) {
    error = "cannot read the source folder: " + ec.message();
    return false;
  }
  // Paths compare component by component, so "a/x" comes before "a-b/x" although '-' sorts before
  // '/' as plain text. The manifest lists its files in this order.
  std::sort(relatives.begin(), relatives.end());

  tinyxml2::XMLDocument manifest;
  manifest.InsertEndChild(manifest.NewDeclaration());
  tinyxml2::XMLElement* root = manifest.NewElement(mf::kRoot.Reveal().c_str());
  manifest.InsertEndChild(root);

  SevenZipWriter writer;
  writer.SetCompression(options_.compression);
  writer.SetLevel(options_.level);

  for (const fs::path& relative : relatives) {
    const std::string name = NativePath::ToText(relative.filename());
    const std::string directory =
        relative.has_parent_path() ? WithSlash(GenericText(relative.parent_path())) : "";
    const fs::path sourceFile = source / relative;
    const fs::path archive = packageDir / "files" / relative;
    fs::create_directories(archive.parent_path(), ec);
    if (!writer.WriteSingleFile(NativePath::ToText(sourceFile), name + ".tmp",
                                NativePath::ToText(archive), error)) {
      return false;
    }
    // The SHA-256 only when it is written, then from the same read as the MD5.
    const bool withSha256 = signer != nullptr || options_.fileSha256;
    std::string digest;
    std::string sha256;
    if (withSha256) {
      FileMd5AndSha256Hex(NativePath::ToText(sourceFile), digest, sha256);
    } else {
      digest = FileMd5Hex(NativePath::ToText(sourceFile));
    }
    // The size in the manifest is that of the archive, while the digests describe the unpacked
    // source file.
    const auto archiveSize = fs::file_size(archive, ec);
    if (digest.empty() || ec || (withSha256 && sha256.empty())) {
      error = "cannot read back " + GenericText(relative);
      return false;
    }

    tinyxml2::XMLElement* file = root->InsertNewChildElement(mf::kFile.Reveal().c_str());
    if (withSha256) file->SetAttribute(mf::kSha256Attribute.Reveal().c_str(), sha256.c_str());
    // An empty text still produces the element, so a top-level file has a directory element with
    // nothing in it.
    auto add = [&](const char* element, const std::string& text) {
      tinyxml2::XMLElement* child = file->InsertNewChildElement(element);
      if (!text.empty()) child->SetText(text.c_str());
    };
    add(mf::kDirectory.Reveal().c_str(), directory);
    add(mf::kName.Reveal().c_str(), name);
    add(mf::kDigest.Reveal().c_str(), digest);
    // Only the URL is percent-encoded: for the folder "my maps/" it ends in "files/my%20maps/",
    // while the directory element keeps the space. The file name is not part of it.
    add(mf::kBaseUrl.Reveal().c_str(), baseUrl + "files/" + EncodeUrlPath(directory));
    add(mf::kSize.Reveal().c_str(), std::to_string(archiveSize));

    ++result.files;
    result.sourceBytes += fs::file_size(sourceFile, ec);
    result.archiveBytes += archiveSize;
  }

  tinyxml2::XMLPrinter printer;
  manifest.Print(&printer);
  const fs::path manifestPath = packageDir / NativePath::FromText(options_.manifestName);
  // The same string is written and later hashed. WriteText opens its files in binary mode, so no
  // newline translation can make the file differ from its signed hash.
  const std::string manifestText = printer.CStr();
  if (!WriteText(manifestPath, manifestText, error)) return false;

  Json::Value config(Json::objectValue);
  config["downloadthreadcount"] = options_.threadCount;
  config["enablechunkdownload"] = options_.chunked;
  if (options_.pipelineWorkers > 0) config["pipelineworkers"] = options_.pipelineWorkers;
  // Every archive holds exactly one file, so an installed file that matches needs no download.
  if (options_.skipCurrentFiles) config["skipcurrentfiles"] = true;
  Json::StreamWriterBuilder json;
  json["indentation"] = "  ";
  const fs::path configPath = output / "data" / "setupconfig" / "setupdownload.config";
  // The final newline is added before the text is hashed, so the signature covers it as well.
  const std::string configText = Json::writeString(json, config) + "\n";
  if (!WriteText(configPath, configText, error)) return false;

  if (signer) {
    PackageSignature::Fields fields;
    // Reading the version needs no test here, because a signer gets this far only if the checks at
    // the top found a version from 1 up.
    fields.version = *options_.packageVersion;
    fields.issued = static_cast<std::int64_t>(std::time(nullptr));
    // With the default of 30 days this adds 2,592,000 seconds, so a package issued at
    // 1,700,000,000 expires at 1,702,592,000.
    fields.expires = fields.issued + options_.validSeconds;
    fields.manifestSha256 = Sha256::Of(manifestText);
    fields.configSha256 = Sha256::Of(configText);
    const std::string signedPart = PackageSignature::SignedPart(fields);
    std::string raw;
    if (!signer->Sign(signedPart, raw, error)) return false;
    // The suffix is appended to the whole name, giving "manifest.xml.sig"; replacing the extension
    // would drop ".xml".
    const fs::path signaturePath = NativePath::FromText(NativePath::ToText(manifestPath) + ".sig");
    if (!WriteText(signaturePath, signedPart + PackageSignature::SignatureLine(raw), error)) {
      return false;
    }
    result.signaturePath = NativePath::ToText(signaturePath);
  }

  result.manifestPath = NativePath::ToText(manifestPath);
  result.configPath = NativePath::ToText(configPath);
  return true;
}

}  // namespace telvane

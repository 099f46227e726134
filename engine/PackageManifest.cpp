#include "engine/PackageManifest.h"

#include <tinyxml2.h>

#include <limits>
#include <map>

#include "engine/ManifestFormat.h"
#include "engine/PrintableText.h"
#include "platform/PathRules.h"
#include "platform/WideText.h"

namespace telvane {

namespace {

enum class TextResult { kText, kEmpty, kNotText, kMissing };

// The text of the first child element named `name`: its first child node, which must be text.
TextResult ChildText(const tinyxml2::XMLElement& parent, const char* name, std::string& text) {
  const tinyxml2::XMLElement* child = parent.FirstChildElement(name);
  if (child == nullptr) return TextResult::kMissing;
  const tinyxml2::XMLNode* first = child->FirstChild();
  if (first == nullptr) {
    text.clear();
    return TextResult::kEmpty;
  }
  const tinyxml2::XMLText* node = first->ToText();
  if (node == nullptr) return TextResult::kNotText;
  text = node->Value() != nullptr ? node->Value() : "";
  return text.empty() ? TextResult::kEmpty : TextResult::kText;
}

bool ParseSize(const std::string& text, std::int64_t& value) {
  if (text.empty()) return false;
  std::int64_t result = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    const int digit = c - '0';
    if (result > (std::numeric_limits<std::int64_t>::max() - digit) / 10) return false;
    result = result * 10 + digit;
  }
  value = result;
  return true;
}

// False with `error` set when the system's path rules refuse `path`; `what` names the part. A path
// that leaves the install directory keeps its long-standing wording.
bool PathAccepted(const std::string& path, const std::string& what, std::string& error) {
  const PathFault fault = PathRules::Check(path);
  if (fault == PathFault::kNone) return true;
  if (fault == PathFault::kOutside) {
    error = what + TV_TEXT(" leaves the install directory").str();
  } else {
    error = what + TV_TEXT(" refused (").str() + PathRules::Describe(fault) +
            "): " + PrintableText(path);
  }
  return false;
}

}  // namespace

bool PackageManifest::IsConfinedRelativePath(const std::string& path) {
  return PathRules::Check(path) == PathFault::kNone;
}

std::string PackageManifest::FinalComponent(const std::string& path) {
  const std::size_t cut = path.find_last_of("\\/:");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

bool PackageManifest::Parse(const std::string& body, std::vector<ManifestEntry>& entries,
                            std::string& error) {
  namespace mf = manifest_format;
  entries.clear();
  tinyxml2::XMLDocument document(true, tinyxml2::PRESERVE_WHITESPACE);
  if (document.Parse(body.data(), body.size()) != tinyxml2::XML_SUCCESS) {
    error = TV_TEXT("not well-formed XML").str();
    return false;
  }
  const tinyxml2::XMLElement* root = document.FirstChildElement(mf::kRoot.Reveal().c_str());
  if (root == nullptr) {
    error = TV_TEXT("no root element").str();
    return false;
  }
  const auto fileName = mf::kFile.Reveal();
  const auto dirName = mf::kDirectory.Reveal();
  const auto nameName = mf::kName.Reveal();
  const auto digestName = mf::kDigest.Reveal();
  const auto urlName = mf::kBaseUrl.Reveal();
  const auto sizeName = mf::kSize.Reveal();
  const auto shaName = mf::kSha256Attribute.Reveal();

  std::vector<ManifestEntry> result;
  std::map<std::string, std::size_t> fileKeys;  // same-file key -> latest file element with it
  std::size_t index = 0;
  for (const tinyxml2::XMLElement* file = root->FirstChildElement(); file != nullptr;
       file = file->NextSiblingElement()) {
    if (std::string(file->Name()) != fileName.c_str()) continue;
    ++index;
    const std::string where = TV_TEXT("file element ").str() + std::to_string(index) + ": ";
    ManifestEntry entry;
    std::string sizeText;
    const TextResult dir = ChildText(*file, dirName.c_str(), entry.directory);
    const TextResult name = ChildText(*file, nameName.c_str(), entry.path);
    const TextResult digest = ChildText(*file, digestName.c_str(), entry.md5);
    const TextResult url = ChildText(*file, urlName.c_str(), entry.baseUrl);
    const TextResult size = ChildText(*file, sizeName.c_str(), sizeText);
    for (TextResult r : {dir, name, digest, url, size}) {
      if (r == TextResult::kMissing) {
        error = where + TV_TEXT("a child element is missing").str();
        return false;
      }
      if (r == TextResult::kNotText) {
        error = where + TV_TEXT("a child element holds no text").str();
        return false;
      }
    }
    if (name != TextResult::kText || digest != TextResult::kText || url != TextResult::kText) {
      error = where + TV_TEXT("empty name, digest or base URL").str();
      return false;
    }
    if (!ParseSize(sizeText, entry.size)) {
      error = where + TV_TEXT("size is not a non-negative decimal integer").str();
      return false;
    }
    // Each part on its own, then the joined path: "data/" + "/tmp/x" must not pass as a
    // relative path.
    if (!entry.directory.empty() &&
        !PathAccepted(entry.directory, where + TV_TEXT("directory").str(), error)) {
      return false;
    }
    if (!PathAccepted(entry.path, where + TV_TEXT("name").str(), error)) return false;
    entry.path = entry.directory + entry.path;
    // The staged and the extracted path are both derived from this text through UTF-8; a name
    // that is not UTF-8 would be changed on the way and could never be installed.
    if (!IsUtf8(entry.path)) {
      error = where + TV_TEXT("name is not UTF-8: ").str() + PrintableText(entry.path);
      return false;
    }
    if (!PathAccepted(entry.path, where + TV_TEXT("path").str(), error)) return false;
    // Where names differ only in letter case (or separators) they name one file: the later entry
    // would overwrite the earlier one's staged archive and installed file, so it is refused.
    // Repeating the very same path stays allowed (the later entry replaces the file).
    const auto [same, isNew] = fileKeys.emplace(PathRules::SameFileKey(entry.path), index);
    if (!isNew && result[same->second - 1].path != entry.path) {
      error = where + TV_TEXT("path names the same file as file element ").str() +
              std::to_string(same->second) + ": " + PrintableText(entry.path);
      return false;
    }
    if (!isNew) same->second = index;
    // Read as it stands: the engine compares it exactly, and only for a signed package.
    if (const char* sha256 = file->Attribute(shaName.c_str())) entry.sha256 = sha256;
    result.push_back(std::move(entry));
  }
  entries = std::move(result);
  return true;
}

}  // namespace telvane

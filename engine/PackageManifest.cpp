#include "PackageManifest.h"

#include <tinyxml2.h>

#include <limits>

#include "ManifestFormat.h"
#include "PrintableText.h"
#include "WideText.h"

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

}  // namespace

bool PackageManifest::IsConfinedRelativePath(const std::string& path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find_first_of("/\\", start);
    if (end == std::string::npos) end = path.size();
    if (end - start == 2 && path.compare(start, 2, "..") == 0) return false;
    start = end + 1;
  }
  return true;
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

  std::vector<ManifestEntry> result;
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
    if (!entry.directory.empty() && !IsConfinedRelativePath(entry.directory)) {
      error = where + TV_TEXT("directory leaves the install directory").str();
      return false;
    }
    if (!IsConfinedRelativePath(entry.path)) {
      error = where + TV_TEXT("name leaves the install directory").str();
      return false;
    }
    entry.path = entry.directory + entry.path;
    // The staged and the extracted path are both derived from this text through UTF-8; a name
    // that is not UTF-8 would be changed on the way and could never be installed.
    if (!IsUtf8(entry.path)) {
      error = where + TV_TEXT("name is not UTF-8: ").str() + PrintableText(entry.path);
      return false;
    }
    if (!IsConfinedRelativePath(entry.path)) {
      error = where + TV_TEXT("path leaves the install directory").str();
      return false;
    }
    result.push_back(std::move(entry));
  }
  entries = std::move(result);
  return true;
}

}  // namespace telvane

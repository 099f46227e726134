// ManifestFormat: the element names of the package manifest, shared by the engine that reads it
// and the package builder that writes it.
//
//   <packagemanifest>
//     <file><dir>bin/</dir><name>x.dll</name><md5>...</md5><url>https://host/p/</url>
//           <size>1234</size></file>
//   </packagemanifest>
// A signed package's file elements also carry the final file's SHA-256 (64 lowercase hexadecimal
// digits) as the attribute sha256: <file sha256="...">. Unsigned packages may leave it out.
#pragma once

#include "platform/ScrambledLiteral.h"

namespace telvane::manifest_format {

inline constexpr ScrambledLiteral kRoot("packagemanifest");
inline constexpr ScrambledLiteral kFile("file");
inline constexpr ScrambledLiteral kDirectory("dir");
inline constexpr ScrambledLiteral kName("name");
inline constexpr ScrambledLiteral kDigest("md5");
inline constexpr ScrambledLiteral kBaseUrl("url");
inline constexpr ScrambledLiteral kSize("size");
inline constexpr ScrambledLiteral kSha256Attribute("sha256");

}  // namespace telvane::manifest_format

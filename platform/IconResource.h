// IconResource: the icon resources built into the installer's own program, found by identifier
// as the system's resource functions find them in an executable.
//
// An icon group is the directory of one icon: a 6-byte header (reserved 0, type 1, image count)
// and one 14-byte entry per image (width, height, colour count, reserved, planes, bits per pixel,
// byte size, then the 16-bit identifier of the image resource), little-endian. An icon image is
// the image's bytes as an icon file holds them. The bytes are read-only and live as long as the
// process. False when there is no resource of that kind with that identifier.
#pragma once

#include <cstddef>
#include <cstdint>

namespace telvane {

struct ResourceBytes {
  const std::uint8_t* data = nullptr;
  std::size_t size = 0;
};

bool FindIconGroupResource(int id, ResourceBytes& out);
bool FindIconImageResource(int id, ResourceBytes& out);

}  // namespace telvane

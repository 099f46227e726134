/*
 * Builds the file from random pieces in blocks of just over 1 MiB, all drawn from one seeded
 * generator, so adding or reordering a draw changes the bytes that follow.
 */
#include "bench/ClientLikeContent.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>

namespace telvane::bench {

bool MakeClientLikeFile(const std::filesystem::path& path, std::int64_t size, std::uint64_t seed) {
  std::mt19937_64 random(seed);
  std::string block;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  static const char kText[] =
      "<item id=\"%llu\" name=\"asset\" kind=\"texture\" flags=\"0x%llx\" />\n";
  for (std::int64_t left = size; left > 0 && out;) {
    block.clear();
    while (block.size() < (1u << 20)) {
      const std::uint64_t r = random();
      switch (r % 4) {
        case 0: {
          char line[128];
          std::snprintf(line, sizeof line, kText, static_cast<unsigned long long>(r % 100000),
                        static_cast<unsigned long long>(r >> 40));
          block += line;
          break;
        }
        // One draw sets kind, length and letter: r = 5 appends 69 times 'f'.
        case 1:
          block.append(64 + r % 512, static_cast<char>('a' + r % 26));
          break;
        // Remainders 2 and 3 both land here, so about half the draws add 512 bytes of noise.
        default:
          for (int i = 0; i < 64; ++i) {
            const std::uint64_t w = random();
            block.append(reinterpret_cast<const char*>(&w), 8);
          }
          break;
      }
    }
    const std::int64_t n = std::min<std::int64_t>(left, static_cast<std::int64_t>(block.size()));
    out.write(block.data(), n);
    left -= n;
  }
  // Closing flushes the buffer, so a late write error still reaches the result.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace telvane::bench

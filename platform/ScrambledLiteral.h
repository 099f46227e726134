// ScrambledLiteral: a fixed text of the program kept in the executable XOR-ed with a fixed key
// stream. The constructor runs at compile time (consteval), so only the scrambled bytes reach the
// binary. Reveal() copies them into a stack buffer (a multiple of 16 bytes) and XORs it in place,
// 16 bytes (two 64-bit key words) at a time, giving a zero-terminated narrow text.
//
//   static constexpr ScrambledLiteral kName("text");
//   printf(kName.Reveal().c_str());          // or TV_TEXT("text").c_str()
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace telvane {

namespace scramble_detail {

// Bytes needed for a text of n characters plus its terminator, rounded up to 16.
constexpr std::size_t BufferSize(std::size_t withTerminator) {
  return (withTerminator + 15) / 16 * 16;
}

// The i-th 64-bit key word (splitmix64 over a fixed seed).
constexpr std::uint64_t KeyWord(std::size_t i) {
  std::uint64_t z = 0x6A09E667F3BCC909ULL + (static_cast<std::uint64_t>(i) + 1) * 0x9E3779B97F4A7C15ULL;
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}

constexpr char KeyByte(std::size_t pos) {
  return static_cast<char>(static_cast<std::uint8_t>(KeyWord(pos / 8) >> (8 * (pos % 8))));
}

}  // namespace scramble_detail

// The unscrambled text on the stack; valid as long as this object lives.
template <std::size_t Size>
class RevealedText {
 public:
  const char* c_str() const { return buffer_; }
  std::string str() const { return std::string(buffer_); }
  std::string_view view() const { return std::string_view(buffer_); }
  operator std::string() const { return str(); }
  static constexpr std::size_t capacity() { return Size; }

 private:
  template <std::size_t>
  friend class ScrambledLiteral;
  alignas(16) char buffer_[Size];
};

template <std::size_t N>
class ScrambledLiteral {
 public:
  static constexpr std::size_t kBufferSize = scramble_detail::BufferSize(N);

  consteval ScrambledLiteral(const char (&text)[N]) : stored_{} {
    for (std::size_t i = 0; i < kBufferSize; ++i) {
      const char plain = i < N ? text[i] : '\0';
      stored_[i] = static_cast<char>(plain ^ scramble_detail::KeyByte(i));
    }
  }

  // Length of the text without its terminator.
  static constexpr std::size_t size() { return N - 1; }

  RevealedText<kBufferSize> Reveal() const {
    RevealedText<kBufferSize> out;
    std::memcpy(out.buffer_, stored_.data(), kBufferSize);
    // Reach the buffer through a volatile pointer so the optimiser cannot fold the XOR with the
    // constant bytes and put the plain text back into the binary.
    char* volatile barrier = out.buffer_;
    char* p = barrier;
    for (std::size_t i = 0; i < kBufferSize; i += 16) {
      std::uint64_t words[2];
      std::memcpy(words, p + i, 16);
      words[0] ^= scramble_detail::KeyWord(i / 8);
      words[1] ^= scramble_detail::KeyWord(i / 8 + 1);
      std::memcpy(p + i, words, 16);
    }
    return out;
  }

  std::string str() const { return Reveal().str(); }

 private:
  std::array<char, kBufferSize> stored_;
};

}  // namespace telvane

// An inline fixed text, revealed where it is used: TV_TEXT("x").c_str() for a const char*,
// TV_TEXT("x").str() for a std::string. The temporary lives until the end of the full expression.
#define TV_TEXT(literal) (::telvane::ScrambledLiteral(literal).Reveal())

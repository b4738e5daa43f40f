// A count of bytes that does not wrap: sums and products of sizes in 128 bits. A list's sizes are
// whatever its lines say, up to 2^64 - 1 each, and a total or a waste of copies must still be
// right (and sort right) when they add up past 64 bits. Portable to 32-bit builds, which have
// no 128-bit integer type.
#ifndef LUMATREE_TOOLS_LUMATREE_WIDE_COUNT_H_
#define LUMATREE_TOOLS_LUMATREE_WIDE_COUNT_H_

#include <algorithm>
#include <compare>
#include <cstdint>
#include <string>

namespace lumatree::cli {

struct WideCount {
  uint64_t high = 0;
  uint64_t low = 0;

  void Add(const WideCount& other) {
    const uint64_t low_sum = low + other.low;
    high += other.high + (low_sum < low ? 1 : 0);
    low = low_sum;
  }
  void Add(uint64_t value) { Add(WideCount{0, value}); }

  static WideCount Product(uint64_t a, uint64_t b) {
    const uint64_t a_low = a & 0xFFFFFFFFu, a_high = a >> 32;
    const uint64_t b_low = b & 0xFFFFFFFFu, b_high = b >> 32;
    const uint64_t low_low = a_low * b_low;
    const uint64_t low_high = a_low * b_high;
    const uint64_t high_low = a_high * b_low;
    const uint64_t high_high = a_high * b_high;
    const uint64_t middle = (low_low >> 32) + (low_high & 0xFFFFFFFFu) + (high_low & 0xFFFFFFFFu);
    return WideCount{high_high + (low_high >> 32) + (high_low >> 32) + (middle >> 32),
                     (middle << 32) | (low_low & 0xFFFFFFFFu)};
  }

  auto operator<=>(const WideCount&) const = default;

  // In decimal: the 128 bits divided by ten, 32 bits at a time, until nothing is left.
  std::string ToString() const {
    uint32_t parts[4] = {static_cast<uint32_t>(high >> 32), static_cast<uint32_t>(high),
                         static_cast<uint32_t>(low >> 32), static_cast<uint32_t>(low)};
    std::string digits;
    do {
      uint64_t remainder = 0;
      for (uint32_t& part : parts) {
        const uint64_t value = (remainder << 32) | part;
        part = static_cast<uint32_t>(value / 10);
        remainder = value % 10;
      }
      digits.push_back(static_cast<char>('0' + remainder));
    } while (parts[0] != 0 || parts[1] != 0 || parts[2] != 0 || parts[3] != 0);
    std::reverse(digits.begin(), digits.end());
    return digits;
  }
};

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_WIDE_COUNT_H_

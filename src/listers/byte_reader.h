// A bounded reader over a window of bytes, for the binary records of archive formats.
//
// The disc image reader has a reader of its own for its sector records; this one lives in the
// listers' namespace so that the two never meet in one program under one name.
//
// Every read checks what remains. The first read that would run past the end fails, and the reader
// stays failed: later reads return zeros and empty spans, so a parser reads a whole record and asks
// ok() once. Byte order is in each name.
//
//   ByteReader in(extra_field);
//   const uint16_t id = in.U16Le();
//   const uint16_t size = in.U16Le();
//   const std::span<const std::byte> data = in.Bytes(size);
//   if (!in.ok()) return;  // the field claimed more than the record holds
#ifndef LUMATREE_LISTERS_BYTE_READER_H_
#define LUMATREE_LISTERS_BYTE_READER_H_

#include <cstddef>
#include <cstdint>
#include <span>

namespace lumatree::listers {

class ByteReader {
 public:
  explicit ByteReader(std::span<const std::byte> bytes) : bytes_(bytes) {}

  bool ok() const { return ok_; }
  size_t remaining() const { return ok_ ? bytes_.size() - position_ : 0; }
  bool empty() const { return remaining() == 0; }

  uint8_t U8() {
    const std::span<const std::byte> b = Bytes(1);
    return b.empty() ? 0 : static_cast<uint8_t>(b[0]);
  }
  uint16_t U16Le() {
    const std::span<const std::byte> b = Bytes(2);
    if (b.empty()) return 0;
    return static_cast<uint16_t>(static_cast<uint16_t>(b[0]) | static_cast<uint16_t>(b[1]) << 8);
  }
  uint32_t U32Le() {
    const std::span<const std::byte> b = Bytes(4);
    if (b.empty()) return 0;
    return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
           static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
  }
  uint64_t U64Le() {
    const uint64_t low = U32Le();
    const uint64_t high = U32Le();
    return ok_ ? (high << 32 | low) : 0;
  }
  // The next n bytes, or an empty span (and the reader failed) when fewer remain.
  std::span<const std::byte> Bytes(size_t n) {
    if (!ok_ || n > bytes_.size() - position_) {
      ok_ = false;
      return {};
    }
    const std::span<const std::byte> out = bytes_.subspan(position_, n);
    position_ += n;
    return out;
  }
  // Everything that remains.
  std::span<const std::byte> Rest() { return Bytes(remaining()); }

 private:
  std::span<const std::byte> bytes_;
  size_t position_ = 0;
  bool ok_ = true;
};

}  // namespace lumatree::listers

#endif  // LUMATREE_LISTERS_BYTE_READER_H_

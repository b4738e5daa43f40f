// A bounded reader for fixed-layout binary records: every read is checked against the end of the
// span it reads, and a read that does not fit gives 0 and turns ok() false for good, so a parser
// can read a whole record and check once. Byte order is in each method's name.
//
//   ByteReader record(directory.subspan(pos));
//   const uint32_t extent = record.U32LeAt(kDrExtent);
//   if (!record.ok()) return;  // the record was cut short
#ifndef LUMATREE_DISCIMAGE_BYTE_READER_H_
#define LUMATREE_DISCIMAGE_BYTE_READER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace lumatree::discimage {

class ByteReader {
 public:
  explicit ByteReader(std::span<const std::byte> data) : data_(data) {}

  bool ok() const { return ok_; }
  size_t size() const { return data_.size(); }
  size_t position() const { return pos_; }
  size_t remaining() const { return data_.size() - pos_; }

  // Moves the cursor; a position past the end fails.
  void Seek(size_t pos) {
    if (pos > data_.size()) {
      ok_ = false;
      pos_ = data_.size();
      return;
    }
    pos_ = pos;
  }
  void Skip(size_t n) { Seek(n > remaining() ? data_.size() + 1 : pos_ + n); }

  // Reads at the cursor and moves past what was read.
  uint8_t U8() { return static_cast<uint8_t>(Advance(1)); }
  uint16_t U16Le() { return static_cast<uint16_t>(Advance(2)); }
  uint32_t U32Le() { return static_cast<uint32_t>(Advance(4)); }
  std::span<const std::byte> Bytes(size_t n) {
    std::span<const std::byte> out = BytesAt(pos_, n);
    if (ok_) pos_ += n;
    return out;
  }

  // Reads at a fixed offset from the start; the cursor stays where it is.
  uint8_t U8At(size_t offset) { return static_cast<uint8_t>(LoadLe(offset, 1)); }
  uint16_t U16LeAt(size_t offset) { return static_cast<uint16_t>(LoadLe(offset, 2)); }
  uint32_t U32LeAt(size_t offset) { return static_cast<uint32_t>(LoadLe(offset, 4)); }
  uint32_t U32BeAt(size_t offset) {
    const uint32_t le = static_cast<uint32_t>(LoadLe(offset, 4));
    return (le >> 24) | ((le >> 8) & 0xFF00u) | ((le << 8) & 0xFF0000u) | (le << 24);
  }
  std::span<const std::byte> BytesAt(size_t offset, size_t n) {
    if (!Fits(offset, n)) return {};
    return data_.subspan(offset, n);
  }
  // Whether the bytes at offset are exactly text (false, without failing, when they do not fit).
  bool MatchesAt(size_t offset, std::string_view text) const {
    return offset <= data_.size() && text.size() <= data_.size() - offset &&
           std::memcmp(data_.data() + offset, text.data(), text.size()) == 0;
  }

 private:
  bool Fits(size_t offset, size_t n) {
    if (offset > data_.size() || n > data_.size() - offset) {
      ok_ = false;
      return false;
    }
    return true;
  }
  uint64_t LoadLe(size_t offset, size_t n) {
    if (!Fits(offset, n)) return 0;
    uint64_t value = 0;
    for (size_t i = n; i-- > 0;) {
      value = (value << 8) | std::to_integer<uint64_t>(data_[offset + i]);
    }
    return value;
  }
  uint64_t Advance(size_t n) {
    const uint64_t value = LoadLe(pos_, n);
    if (ok_) pos_ += n;
    return value;
  }

  std::span<const std::byte> data_;
  size_t pos_ = 0;
  bool ok_ = true;
};

}  // namespace lumatree::discimage

#endif  // LUMATREE_DISCIMAGE_BYTE_READER_H_

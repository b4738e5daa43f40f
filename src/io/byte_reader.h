// A bounded reader over a window of bytes, for the binary records of archive and disc formats.
//
// Every read checks what remains. The first read that does not fit fails, and the reader stays
// failed: that read and every later one give zeros and empty spans, so a parser reads a whole
// record and asks ok() once. Reads come in two kinds: at the cursor, moving it past what was read
// (streams of fields), and at a fixed offset from the start, leaving the cursor alone (records with
// a fixed layout). Byte order is in each name.
//
//   ByteReader in(extra_field);
//   const uint16_t id = in.U16Le();
//   const uint16_t size = in.U16Le();
//   const std::span<const std::byte> data = in.Bytes(size);
//   if (!in.ok()) return;  // the field claimed more than the record holds
//
//   ByteReader record(directory.subspan(pos));
//   const uint32_t extent = record.U32LeAt(kDrExtent);
//   if (!record.ok()) return;  // the record was cut short
#ifndef LUMATREE_IO_BYTE_READER_H_
#define LUMATREE_IO_BYTE_READER_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <string_view>

namespace lumatree::io {

class ByteReader {
 public:
  explicit ByteReader(std::span<const std::byte> bytes) : bytes_(bytes) {}

  bool ok() const { return ok_; }
  // The size of the whole window.
  size_t size() const { return bytes_.size(); }
  size_t position() const { return position_; }
  // What lies after the cursor; 0 once the reader failed.
  size_t remaining() const { return ok_ ? bytes_.size() - position_ : 0; }
  bool empty() const { return remaining() == 0; }

  // ---- At the cursor

  uint8_t U8() { return static_cast<uint8_t>(Advance(1)); }
  uint16_t U16Le() { return static_cast<uint16_t>(Advance(2)); }
  uint32_t U32Le() { return static_cast<uint32_t>(Advance(4)); }
  uint64_t U64Le() { return Advance(8); }
  // The next n bytes, or an empty span (and the reader failed) when fewer remain.
  std::span<const std::byte> Bytes(size_t n) {
    const std::span<const std::byte> out = BytesAt(position_, n);
    if (ok_) position_ += n;
    return out;
  }
  // Everything that remains.
  std::span<const std::byte> Rest() { return Bytes(remaining()); }
  // Moves the cursor n bytes on; past the end fails.
  void Skip(size_t n) { Bytes(n); }
  // Moves the cursor to pos; past the end fails.
  void Seek(size_t pos) {
    if (ok_ && Fits(pos, 0)) position_ = pos;
  }

  // ---- At a fixed offset from the start

  uint8_t U8At(size_t offset) { return static_cast<uint8_t>(LoadLe(offset, 1)); }
  uint16_t U16LeAt(size_t offset) { return static_cast<uint16_t>(LoadLe(offset, 2)); }
  uint32_t U32LeAt(size_t offset) { return static_cast<uint32_t>(LoadLe(offset, 4)); }
  uint32_t U32BeAt(size_t offset) {
    const uint32_t le = U32LeAt(offset);
    return (le >> 24) | ((le >> 8) & 0xFF00u) | ((le << 8) & 0xFF0000u) | (le << 24);
  }
  std::span<const std::byte> BytesAt(size_t offset, size_t n) {
    if (!ok_ || !Fits(offset, n)) return {};
    return bytes_.subspan(offset, n);
  }
  // Whether the bytes at offset are exactly text (false, without failing, when they do not fit).
  bool MatchesAt(size_t offset, std::string_view text) const {
    return ok_ && offset <= bytes_.size() && text.size() <= bytes_.size() - offset &&
           std::memcmp(bytes_.data() + offset, text.data(), text.size()) == 0;
  }

 private:
  // Whether n bytes at offset lie inside the window; fails the reader when they do not.
  bool Fits(size_t offset, size_t n) {
    if (offset > bytes_.size() || n > bytes_.size() - offset) ok_ = false;
    return ok_;
  }
  uint64_t LoadLe(size_t offset, size_t n) {
    const std::span<const std::byte> b = BytesAt(offset, n);
    uint64_t value = 0;
    for (size_t i = b.size(); i-- > 0;) value = (value << 8) | std::to_integer<uint64_t>(b[i]);
    return value;
  }
  uint64_t Advance(size_t n) {
    const uint64_t value = LoadLe(position_, n);
    if (ok_) position_ += n;
    return value;
  }

  std::span<const std::byte> bytes_;
  size_t position_ = 0;
  bool ok_ = true;
};

// The text of a fixed-size field up to its first NUL (all of it when there is none).
inline std::string_view UpToNul(std::string_view field) {
  return field.substr(0, field.find('\0'));
}

}  // namespace lumatree::io

#endif  // LUMATREE_IO_BYTE_READER_H_

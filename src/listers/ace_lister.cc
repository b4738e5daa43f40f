// The ACE lister: the entries of an ACE archive, from its chain of headers.
//
// Layout. All fields are little-endian. Every header starts with
//   HEAD_CRC u16 | HEAD_SIZE u16 | HEAD_TYPE u8 | HEAD_FLAGS u16
// where HEAD_SIZE counts the bytes after the size field. The main header (type 0) comes first;
// every later header continues with a 32-bit additional size (the data after the header), which
// counts only when HEAD_FLAGS has bit 0. A file header (type 1) goes on with
//   UNPACKED u32 | FTIME u32 (DOS) | ATTR u32 | CRC32 u32 | TECH_INFO u32 | RESERVED u16 |
//   NAME_SIZE u16 | NAME (OEM code page, no terminator)
// and its additional size is its packed size. Any other type (recovery records and the like) is
// passed over with its data.
//
// Reading strategy. The walk reads each header's fixed part and name through a buffered source and
// jumps over the rest of the header and the packed data; no checksum is verified and the signature
// in the main header is not examined (the kind table has decided the format already). The header
// that follows is at 4 + HEAD_SIZE + the additional size from the header's start: a header whose
// size is smaller than what has been read of it would not move the walk forward and ends it.
// Sizes are added in 64 bits, so a packed size of 2 GiB or more is jumped over, not wrapped.
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "io/byte_reader.h"
#include "listers/entry_name.h"
#include "listers/listers.h"
#include "platform/platform.h"

namespace lumatree {
namespace {

using io::ByteReader;
using io::RandomAccessSource;
using io::ReadExactly;

constexpr uint8_t kMainHeader = 0;
constexpr uint8_t kFileHeader = 1;
constexpr uint16_t kAdditionalSizeFlag = 0x0001;
constexpr uint32_t kDirectoryAttribute = 0x10;

constexpr size_t kCommonSize = 7;             // CRC, size, type, flags
constexpr size_t kCommonWithAddSize = 11;     // ... and the additional size
constexpr size_t kFileFieldsSize = 24;        // unpacked size to name size
constexpr uint64_t kSizeFieldEnd = 4;         // HEAD_SIZE counts from here
constexpr uint64_t kFileFixedAfterSize = 31;  // bytes of a file header after the size field

// Reads exactly buffer.size() bytes at pos; false when fewer are there.

}  // namespace

int ListAceSource(ModuleState& state, io::RandomAccessSource& file) {
  io::BufferedSource source(file);
  std::array<std::byte, kCommonWithAddSize> common;

  // The main header: only its common part counts.
  if (!ReadExactly(source, 0, std::span(common.data(), kCommonSize))) return 0;
  ByteReader main(common);
  main.U16Le();  // CRC
  const uint16_t main_size = main.U16Le();
  if (main.U8() != kMainHeader || main_size < kCommonSize - kSizeFieldEnd) return 0;
  uint64_t pos = kSizeFieldEnd + main_size;

  ListerOutput out(state);
  std::array<std::byte, kFileFieldsSize> fields;
  std::vector<std::byte> name_bytes;
  const uint64_t size = source.Size();
  while (pos < size) {
    if (!ReadExactly(source, pos, common)) break;
    ByteReader in(common);
    in.U16Le();  // CRC
    const uint16_t head_size = in.U16Le();
    const uint8_t type = in.U8();
    const uint16_t flags = in.U16Le();
    const uint32_t stored_add_size = in.U32Le();  // read in every later header, set or not
    const uint32_t add_size = (flags & kAdditionalSizeFlag) != 0 ? stored_add_size : 0;
    const uint64_t next = pos + kSizeFieldEnd + head_size + add_size;

    if (type != kFileHeader) {
      if (head_size < kCommonWithAddSize - kSizeFieldEnd) break;
      pos = next;
      continue;
    }

    if (!ReadExactly(source, pos + kCommonWithAddSize, fields)) break;
    ByteReader file_header(fields);
    const uint32_t unpacked = file_header.U32Le();
    const uint32_t dos_time = file_header.U32Le();
    const uint32_t attributes = file_header.U32Le();
    file_header.U32Le();  // CRC-32 of the contents
    file_header.U32Le();  // technical information
    file_header.U16Le();  // reserved
    const uint16_t name_size = file_header.U16Le();
    name_bytes.resize(name_size);
    if (!ReadExactly(source, pos + kCommonWithAddSize + kFileFieldsSize, name_bytes)) break;

    std::string name = platform::OemToAnsi(
        std::string_view(reinterpret_cast<const char*>(name_bytes.data()), name_bytes.size()));
    listers::ToListForm(name);
    const bool is_directory = (attributes & kDirectoryAttribute) != 0;
    // A name of size 0 leaves the archive's own path, which ends in a backslash already.
    if (is_directory && !name.empty() && name.back() != '\\') name += '\\';
    if (!out.Add(name, unpacked, dos_time, is_directory)) return -1;

    // A name that runs past its header's stated size leaves nothing to jump forward by.
    if (head_size < kFileFixedAfterSize + name_size) break;
    pos = next;
  }
  return out.count();
}

int ListAce(ModuleState& state, const ArchiveToList& archive) {
  return ListFileWith(state, archive, ListAceSource);
}

}  // namespace lumatree

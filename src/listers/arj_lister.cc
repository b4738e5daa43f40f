// The ARJ lister: the entries of an ARJ archive, from its chain of local headers.
//
// Layout. All fields are little-endian. Every header is
//   HEADER_ID u16 (0xEA60) | BASIC_SIZE u16 | basic header (BASIC_SIZE bytes) | CRC u32 |
//   EXT_SIZE u16 | compressed data (file and directory headers)
// and the basic header, from offset 4, is
//   FIRST_SIZE u8 | ARJ_VER u8 | MIN_VER u8 | HOST_OS u8 | FLAGS u8 | METHOD u8 | FILE_TYPE u8 |
//   RESERVED u8 | DATE_TIME u32 | COMPRESSED u32 | ORIGINAL u32 | ... (to 4 + FIRST_SIZE) |
//   NAME (zero-terminated, OEM code page) | COMMENT (zero-terminated)
// The main header (FILE_TYPE 2) comes first; a BASIC_SIZE of 0 ends the archive. File types 0 and
// 1 are files, 3 a directory; others (4 a volume label, 5 a chapter label) are passed over.
// Extended headers are not expected: EXT_SIZE is skipped as if it were 0.
//
// DATE_TIME is a DOS date and time, except in headers written on UNIX (HOST_OS 2): arj there
// stores the file's Unix time in the field, which we turn into the DOS time word in local time.
//
// Reading strategy. Each header's fixed part is read through a buffered source; the name is taken
// from the basic header up to its zero byte or the header's end; the compressed data is jumped
// over. BASIC_SIZE above 2600 (ARJ's own limit) ends the walk, and so does a header whose parts do
// not fit each other (a first-header size below the fixed fields or beyond the basic header), so
// every step moves forward by at least a header's fixed part.
#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <vector>

#include "io/byte_reader.h"
#include "listers/entry_name.h"
#include "listers/listers.h"
#include "platform/dos_time.h"
#include "platform/platform.h"

namespace lumatree {
namespace {

using io::ByteReader;
using io::RandomAccessSource;

constexpr uint16_t kHeaderId = 0xEA60;
constexpr uint16_t kMaxBasicSize = 2600;
constexpr uint8_t kTypeMain = 2;
constexpr uint8_t kTypeDirectory = 3;
constexpr uint8_t kHostUnix = 2;

// Offsets from the header's start.
constexpr size_t kBasicStart = 4;  // BASIC_SIZE counts from here; so does FIRST_SIZE
constexpr size_t kTypeEnd = 11;    // through FILE_TYPE
constexpr size_t kFieldsEnd = 24;  // through ORIGINAL
constexpr size_t kFirstSizeMin = kFieldsEnd - kBasicStart;
constexpr uint64_t kTrailerSize = 6;  // CRC and EXT_SIZE after the basic header

// Reads up to buffer.size() bytes at pos; the number read (short only at the end).
size_t ReadSome(RandomAccessSource& source, uint64_t pos, std::span<std::byte> buffer) {
  size_t done = 0;
  while (done < buffer.size()) {
    Result<size_t> got = source.ReadAt(pos + done, buffer.subspan(done));
    if (!got.ok() || *got == 0) break;
    done += *got;
  }
  return done;
}

}  // namespace

int ListArjSource(ModuleState& state, io::RandomAccessSource& file) {
  io::BufferedSource source(file);
  // A whole header: id, size and the largest basic header.
  std::array<std::byte, kBasicStart + kMaxBasicSize> header;

  // The main header.
  size_t got = ReadSome(source, 0, std::span(header.data(), kTypeEnd));
  if (got < kTypeEnd) return 0;
  {
    ByteReader in(header);
    const uint16_t id = in.U16Le();
    const uint16_t basic_size = in.U16Le();
    in.Bytes(6);
    const uint8_t type = in.U8();
    if (id != kHeaderId || type != kTypeMain || basic_size == 0 || basic_size > kMaxBasicSize) {
      return 0;
    }
  }
  const uint16_t main_basic_size = static_cast<uint16_t>(header[2]) |
                                   static_cast<uint16_t>(static_cast<uint16_t>(header[3]) << 8);
  uint64_t pos = kBasicStart + main_basic_size + kTrailerSize;

  ListerOutput out(state);
  const uint64_t size = source.Size();
  while (pos < size) {
    got = ReadSome(source, pos, std::span(header.data(), kBasicStart));
    ByteReader start(std::span(header.data(), got));
    const uint16_t id = start.U16Le();
    const uint16_t basic_size = start.U16Le();
    if (!start.ok() || id != kHeaderId || basic_size == 0 || basic_size > kMaxBasicSize) break;

    const size_t header_size = kBasicStart + basic_size;
    got = ReadSome(source, pos, std::span(header.data(), header_size));
    if (got < kTypeEnd) break;
    ByteReader in(std::span(header.data(), got));
    in.Bytes(kBasicStart);
    const uint8_t first_size = in.U8();
    in.U8();  // archiver version
    in.U8();  // minimum version to extract
    const uint8_t host = in.U8();
    in.U8();  // flags
    in.U8();  // method
    const uint8_t type = in.U8();
    if (type == kTypeMain || type > kTypeDirectory) {
      pos += header_size + kTrailerSize;
      continue;
    }

    in.U8();  // reserved
    const uint32_t stored_time = in.U32Le();
    const uint32_t compressed = in.U32Le();
    const uint32_t original = in.U32Le();
    if (!in.ok() || first_size < kFirstSizeMin || first_size > basic_size) break;

    // The name: from the end of the first header to its zero byte, within the basic header. A
    // header cut off by the end of the file leaves the name's first bytes, which are listed; the
    // walk then ends at the next read.
    const size_t name_start = kBasicStart + first_size;
    const size_t name_area = got > name_start ? got - name_start : 0;
    std::string_view raw(reinterpret_cast<const char*>(header.data()) + name_start, name_area);
    raw = raw.substr(0, raw.find('\0'));

    std::string name = platform::OemToAnsi(raw);
    listers::ToListForm(name);
    const bool is_directory = type == kTypeDirectory;
    if (is_directory && !name.empty() && name.back() != '\\') name += '\\';
    const uint32_t dos_time =
        host == kHostUnix ? DosTimeOfFileTime(static_cast<int64_t>(stored_time)) : stored_time;
    if (!out.Add(name, original, dos_time, is_directory)) return -1;

    pos += header_size + kTrailerSize + compressed;
  }
  return out.count();
}

int ListArj(ModuleState& state, const ArchiveToList& archive) {
  return ListFileWith(state, archive, ListArjSource);
}

}  // namespace lumatree

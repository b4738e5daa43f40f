// Archives built byte by byte for the formats no tool here writes, or for what no tool writes on
// purpose (hostile sizes, damaged headers): ACE header chains, ARJ headers, cabinets with one
// stored folder, TAR blocks, RAR 1.5-4 blocks, RAR 5 headers and ZIP members (sparse when large).
// Shared by the lister suites and the end-to-end suites.
#ifndef LUMATREE_TESTS_LISTERS_ARCHIVE_BUILDERS_H_
#define LUMATREE_TESTS_LISTERS_ARCHIVE_BUILDERS_H_

#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "lister_test_util.h"
#include "platform/dos_time.h"

namespace lumatree::testing::builders {

// 2013-09-18 22:49:16, the time every built entry carries (kMtime as a DOS time word).
inline const uint32_t kDosTime = PackDosTime(2013, 9, 18, 22, 49, 16);

inline void Put16(std::string& out, uint16_t v) {
  out += static_cast<char>(v & 0xFF);
  out += static_cast<char>(v >> 8);
}
inline void Put32(std::string& out, uint32_t v) {
  Put16(out, static_cast<uint16_t>(v & 0xFFFF));
  Put16(out, static_cast<uint16_t>(v >> 16));
}

// ---------------------------------------------------------------------------------------------
// ACE: a main header, then file headers and headers of other types, each with its data.

namespace ace {

// A header: CRC (not checked by the lister, left 0), HEAD_SIZE (type, flags and body), then them.
inline std::string Header(uint8_t type, uint16_t flags, const std::string& body,
                          int size_adjust = 0) {
  std::string out;
  Put16(out, 0);
  Put16(out, static_cast<uint16_t>(3 + static_cast<int>(body.size()) + size_adjust));
  out += static_cast<char>(type);
  Put16(out, flags);
  return out + body;
}

inline std::string Main() {
  return Header(0, 0, "**ACE**" + std::string(20, '\0'));
}

struct AceFile {
  std::string name{};
  std::string data{};  // the packed data
  uint32_t attributes = 0x20;
  uint32_t unpacked = 0;
  uint16_t flags = 1;  // the additional size is present
  int size_adjust = 0;
  std::string extra{};  // after the name, inside the header (comment, security data)
};

inline std::string File(const AceFile& f) {
  std::string body;
  Put32(body, static_cast<uint32_t>(f.data.size()));
  Put32(body, f.unpacked);
  Put32(body, kDosTime);
  Put32(body, f.attributes);
  Put32(body, 0);  // CRC-32
  Put32(body, 0);  // technical information
  Put16(body, 0);  // reserved
  Put16(body, static_cast<uint16_t>(f.name.size()));
  return Header(1, f.flags, body + f.name + f.extra, f.size_adjust) + f.data;
}

// A header of another type that claims add_size bytes of data after it.
inline std::string OtherClaiming(uint8_t type, uint32_t add_size) {
  std::string body;
  Put32(body, add_size);
  return Header(type, 1, body + "r");
}

// A header of another type with its additional data (a recovery record, for instance).
inline std::string Other(uint8_t type, const std::string& data) {
  std::string body;
  Put32(body, static_cast<uint32_t>(data.size()));
  return Header(type, 1, body + "rest of the header") + data;
}

}  // namespace ace

// ---------------------------------------------------------------------------------------------
// ARJ: a main header, file and directory headers with their data, an end header.

namespace arj {

inline constexpr uint8_t kHostDos = 0, kHostUnix = 2;
inline constexpr uint8_t kTypeBinary = 0, kTypeMain = 2, kTypeDirectory = 3, kTypeVolumeLabel = 4;

struct ArjHeader {
  uint8_t type = kTypeBinary;
  std::string name{};
  std::string data{};  // the compressed data
  uint32_t original = 0;
  uint8_t host = kHostDos;
  uint32_t time = kDosTime;
  std::string comment{};
};

// id, basic header size, the basic header (fixed part, name, comment), CRC (not checked by the
// lister, left 0), extended header size 0, data.
inline std::string Header(const ArjHeader& h) {
  std::string basic;
  basic += '\x1E';  // first header size: 30
  basic += '\x0B';  // archiver version
  basic += '\x01';  // minimum version
  basic += static_cast<char>(h.host);
  basic += '\0';  // flags
  basic += '\0';  // method: stored
  basic += static_cast<char>(h.type);
  basic += '\0';  // reserved
  Put32(basic, h.time);
  Put32(basic, static_cast<uint32_t>(h.data.size()));
  Put32(basic, h.original);
  basic.resize(30, '\0');  // CRC, position of the name field, access mode, host data
  basic += h.name + '\0' + h.comment + '\0';
  std::string out;
  Put16(out, 0xEA60);
  Put16(out, static_cast<uint16_t>(basic.size()));
  out += basic;
  Put32(out, 0);
  Put16(out, 0);
  return out + h.data;
}

inline std::string Main() {
  return Header({.type = kTypeMain, .name = "t.arj"});
}
inline std::string End() {
  return std::string("\x60\xEA\0\0", 4);
}

}  // namespace arj

// ---------------------------------------------------------------------------------------------
// CAB: a cabinet with one stored folder, its data in one block.

namespace cab {

inline constexpr uint16_t kFlagPrevious = 1, kFlagNext = 2;
inline constexpr uint16_t kToNext = 0xFFFE, kFromPrevious = 0xFFFD, kPreviousAndNext = 0xFFFF;

struct CabFile {
  std::string name;
  uint32_t size = 0;
  uint16_t folder = 0;  // or one of the continuation values
  uint16_t attributes = 0x20;
};

struct Cabinet {
  std::vector<CabFile> files;
  std::string previous{};  // set member names; empty: none
  std::string next{};
  uint16_t set_id = 77;
  uint16_t index = 0;
  uint8_t version_minor = 3;
};

inline std::string Build(const Cabinet& c) {
  const uint16_t flags = static_cast<uint16_t>((c.previous.empty() ? 0 : kFlagPrevious) |
                                               (c.next.empty() ? 0 : kFlagNext));
  std::string links;
  if (!c.previous.empty()) links += c.previous + '\0' + "disk" + '\0';
  if (!c.next.empty()) links += c.next + '\0' + "disk" + '\0';
  std::string files;
  uint32_t offset = 0;
  for (const CabFile& f : c.files) {
    Put32(files, f.size);
    Put32(files, offset);
    Put16(files, f.folder);
    Put16(files, static_cast<uint16_t>(kDosTime >> 16));
    Put16(files, static_cast<uint16_t>(kDosTime & 0xFFFF));
    Put16(files, f.attributes);
    files += f.name + '\0';
    offset += f.size;
  }
  const std::string data(offset == 0 ? 1 : offset, 'd');
  const uint32_t folder_offset = static_cast<uint32_t>(36 + links.size());
  const uint32_t files_offset = folder_offset + 8;
  const uint32_t data_offset = files_offset + static_cast<uint32_t>(files.size());
  const uint32_t total = data_offset + 8 + static_cast<uint32_t>(data.size());

  std::string out = "MSCF";
  Put32(out, 0);
  Put32(out, total);
  Put32(out, 0);
  Put32(out, files_offset);
  Put32(out, 0);
  out += static_cast<char>(c.version_minor);
  out += '\x01';
  Put16(out, 1);  // folders
  Put16(out, static_cast<uint16_t>(c.files.size()));
  Put16(out, flags);
  Put16(out, c.set_id);
  Put16(out, c.index);
  out += links;
  Put32(out, data_offset);  // CFFOLDER
  Put16(out, 1);
  Put16(out, 0);  // stored
  out += files;
  Put32(out, 0);  // CFDATA: no checksum
  Put16(out, static_cast<uint16_t>(data.size()));
  Put16(out, static_cast<uint16_t>(data.size()));
  return out + data;
}

}  // namespace cab

// ---------------------------------------------------------------------------------------------
// TAR: 512-byte header blocks and their data.

namespace tar {

inline constexpr size_t kBlock = 512;

// An octal field: zero-padded digits and a NUL.
inline std::string Octal(uint64_t value, size_t width) {
  char text[32];
  std::snprintf(text, sizeof text, "%0*llo", static_cast<int>(width - 1),
                static_cast<unsigned long long>(value));
  return std::string(text) + '\0';
}

// GNU's base-256 field: 0x80 (or 0xFF for a negative value), then two's complement big-endian.
inline std::string Base256(int64_t value, size_t width) {
  std::string field(width, value < 0 ? '\xFF' : '\0');
  for (size_t i = 0; i < 8; ++i) {
    field[width - 1 - i] = static_cast<char>(static_cast<uint64_t>(value) >> (8 * i) & 0xFF);
  }
  if (value >= 0) field[0] = '\x80';
  return field;
}

enum class Checksum { kUnsigned, kSigned, kWrong, kNoDigits };

struct TarHeader {
  std::string name{};
  char type = '0';
  std::string size{};   // the raw field; empty: octal 0
  std::string mtime{};  // the raw field; empty: octal kMtime
  std::string linkname{};
  std::string prefix{};
  Checksum checksum = Checksum::kUnsigned;
  char isextended = 0;
  std::string realsize{};  // old GNU sparse header
  bool gnu_magic = false;  // GNU's "ustar  " magic in place of POSIX's "ustar" "00"
};

inline std::string Header(const TarHeader& h) {
  std::string block(kBlock, '\0');
  const auto put = [&block](size_t offset, const std::string& value, size_t width) {
    block.replace(offset, std::min(value.size(), width), value.substr(0, width));
  };
  put(0, h.name, 100);
  put(100, Octal(0644, 8), 8);
  put(108, Octal(0, 8), 8);
  put(116, Octal(0, 8), 8);
  put(124, h.size.empty() ? Octal(0, 12) : h.size, 12);
  put(136, h.mtime.empty() ? Octal(kMtime, 12) : h.mtime, 12);
  block[156] = h.type;
  put(157, h.linkname, 100);
  put(257,
      h.gnu_magic ? std::string("ustar  \0", 8)
                  : std::string("ustar\0"
                                "00",
                                8),
      8);
  put(345, h.prefix, 155);
  block[482] = h.isextended;
  put(483, h.realsize, 12);
  put(148, std::string(8, ' '), 8);
  int64_t unsigned_sum = 0;
  int64_t signed_sum = 0;
  for (const char c : block) {
    unsigned_sum += static_cast<uint8_t>(c);
    signed_sum += static_cast<int8_t>(c);
  }
  int64_t sum = h.checksum == Checksum::kSigned ? signed_sum : unsigned_sum;
  if (h.checksum == Checksum::kWrong) sum += 1;
  if (h.checksum != Checksum::kNoDigits) put(148, Octal(sum, 7) + " ", 8);
  return block;
}

// Data padded to whole blocks.
inline std::string Data(const std::string& bytes) {
  return bytes + std::string((kBlock - bytes.size() % kBlock) % kBlock, '\0');
}

inline std::string File(const std::string& name, const std::string& data) {
  return Header({.name = name, .size = Octal(data.size(), 12)}) + Data(data);
}

inline std::string End() {
  return std::string(2 * kBlock, '\0');
}

// An extended header (type x or g) holding "LENGTH KEY=VALUE\n" records.
inline std::string Extended(char type,
                            const std::vector<std::pair<std::string, std::string>>& records) {
  std::string data;
  for (const auto& [key, value] : records) {
    const std::string body = " " + key + "=" + value + "\n";
    size_t length = body.size() + 1;
    while (std::to_string(length).size() + body.size() != length) ++length;
    data += std::to_string(length) + body;
  }
  return Header({.name = "PaxHeaders/x", .type = type, .size = Octal(data.size(), 12)}) +
         Data(data);
}

// An archive of entries of several sizes, with an extended header and a long name: four entries.
inline std::string StreamArchive() {
  return File("dir/a.txt", "alpha") + Extended('x', {{"path", "dir/pax name.txt"}}) +
         File("short", std::string(3000, 'p')) +
         Header({.name = "././@LongLink", .type = 'L', .size = Octal(121, 12)}) +
         Data(std::string(120, 'L') + '\0') + File("cut", std::string(2000, 'l')) +
         File("last.txt", "z") + End();
}

}  // namespace tar

// ---------------------------------------------------------------------------------------------
// RAR 1.5 to 4: the marker, a main block, file and service blocks, the end block.

namespace rar {

inline constexpr uint8_t kHostDos = 0, kHostWin32 = 2, kHostUnix = 3, kHostBeOs = 5;
inline constexpr uint16_t kMainVolume = 0x0001, kMainNewNumbering = 0x0010,
                          kMainFirstVolume = 0x0100;
inline constexpr uint16_t kSplitBefore = 0x0001, kSplitAfter = 0x0002;  // file header flags

// A block: the 7-byte base (CRC over everything after the CRC field), then body.
inline std::string Block(uint8_t type, uint16_t flags, const std::string& body,
                         bool bad_crc = false) {
  std::string header(1, static_cast<char>(type));
  Put16(header, flags);
  Put16(header, static_cast<uint16_t>(7 + body.size()));
  header += body;
  uint16_t crc = static_cast<uint16_t>(
      crc32(0, reinterpret_cast<const Bytef*>(header.data()), static_cast<uInt>(header.size())));
  if (bad_crc) crc ^= 0x5A5A;
  std::string out;
  Put16(out, crc);
  return out + header;
}

struct RarFile {
  std::string name{};  // the stored name field
  std::string data{};
  uint32_t attributes = 0x20;
  uint8_t host = kHostWin32;
  uint16_t flags = 0;
  uint32_t high_unpacked = 0;  // written with flag 0x100
  bool bad_crc = false;
  uint32_t dos_time = kDosTime;
  uint32_t unpacked = ~0u;  // UNP_SIZE; by default the data's size
};

inline std::string FileBlock(const RarFile& f) {
  std::string body;
  Put32(body, static_cast<uint32_t>(f.data.size()));  // PACK_SIZE (stored)
  Put32(body, f.unpacked != ~0u ? f.unpacked : static_cast<uint32_t>(f.data.size()));  // UNP_SIZE
  body += static_cast<char>(f.host);
  Put32(body, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(f.data.data()),
                                          static_cast<uInt>(f.data.size()))));
  Put32(body, f.dos_time);
  body += static_cast<char>(29);    // UNP_VER
  body += static_cast<char>(0x30);  // METHOD: stored
  Put16(body, static_cast<uint16_t>(f.name.size()));
  Put32(body, f.attributes);
  uint16_t flags = static_cast<uint16_t>(0x8000 | f.flags);
  if (f.high_unpacked != 0) {
    flags |= 0x100;
    Put32(body, 0);
    Put32(body, f.high_unpacked);
  }
  body += f.name;
  return Block(0x74, flags, body, f.bad_crc) + f.data;
}

inline const std::string kMarker("Rar!\x1A\x07\x00", 7);

inline std::string MainBlock(uint16_t flags = 0) {
  return Block(0x73, flags, std::string(6, '\0'));
}
// more_volumes: EARC_NEXT_VOLUME, this volume is not the last of its set.
inline std::string EndBlock(bool more_volumes = false) {
  return Block(0x7B, more_volumes ? 0x4001 : 0x4000, "");
}

// An archive: marker, main header, the blocks given, end of archive.
inline std::string Rar(const std::vector<std::string>& blocks, uint16_t main_flags = 0) {
  std::string out = kMarker + MainBlock(main_flags);
  for (const std::string& b : blocks) out += b;
  return out + EndBlock();
}

// A volume of a set: marker, a main header with kMainVolume and main_flags, the blocks given, and
// an end block that says whether a volume follows.
inline std::string Volume(const std::vector<std::string>& blocks, uint16_t main_flags, bool last) {
  std::string out = kMarker + MainBlock(kMainVolume | main_flags);
  for (const std::string& b : blocks) out += b;
  return out + EndBlock(!last);
}

// A service block with data (RAR 3 NEWSUB, a comment or recovery record, and the like).
inline std::string ServiceBlock(uint8_t type, const std::string& data) {
  std::string body;
  Put32(body, static_cast<uint32_t>(data.size()));
  body += "service";
  return Block(type, 0x8000, body) + data;
}

// An old-style sub-block (0x77, RAR 2): SUB_TYPE and LEVEL after the base, then the sub-type's own
// fields inside the header; with data, LONG_BLOCK is set, ADD_SIZE comes first and the data
// follows the header.
inline std::string OldSubBlock(uint16_t sub_type, const std::string& fields,
                               const std::string& data = "") {
  std::string body;
  if (!data.empty()) Put32(body, static_cast<uint32_t>(data.size()));
  Put16(body, sub_type);
  body += '\0';  // LEVEL
  return Block(0x77, data.empty() ? 0 : 0x8000, body + fields) + data;
}

}  // namespace rar

// ---------------------------------------------------------------------------------------------
// RAR 5: the marker, a main header, file and service headers with their data, the end header.
// Every number is a variable-length integer (7 bits a byte, low first) but the CRCs and times.

namespace rar5 {

inline constexpr uint64_t kHostWindows = 0, kHostUnix = 1;
inline constexpr uint64_t kSplitBefore = 0x08, kSplitAfter = 0x10;  // header flags
inline constexpr uint64_t kVolume = 0x01, kSolid = 0x04;            // archive flags
inline constexpr uint64_t kHardLink = 4, kFileCopy = 5;             // redirection types

inline const std::string kMarker("Rar!\x1A\x07\x01\x00", 8);

inline void PutVint(std::string& out, uint64_t v) {
  do {
    const uint8_t low = v & 0x7F;
    v >>= 7;
    out += static_cast<char>(v != 0 ? low | 0x80 : low);
  } while (v != 0);
}

inline uint32_t Crc32(const std::string& bytes) {
  return static_cast<uint32_t>(
      crc32(0, reinterpret_cast<const Bytef*>(bytes.data()), static_cast<uInt>(bytes.size())));
}

// A header: CRC-32 of the rest, HEAD_SIZE, then type, flags, the extra area's size when there is
// one, the data size when the header has data, the type's fields and the extra area.
inline std::string Header(uint64_t type, uint64_t flags, const std::string& fields,
                          const std::string& extra = "", const std::string* data = nullptr) {
  std::string header;
  PutVint(header, type);
  PutVint(header, flags | (extra.empty() ? 0 : 0x01) | (data != nullptr ? 0x02 : 0));
  if (!extra.empty()) PutVint(header, extra.size());
  if (data != nullptr) PutVint(header, data->size());
  header += fields + extra;
  std::string sized;
  PutVint(sized, header.size());
  sized += header;
  std::string out;
  Put32(out, Crc32(sized));
  return out + sized + (data != nullptr ? *data : "");
}

// The main header; volume_number is written for every volume but the first.
inline std::string Main(uint64_t archive_flags = 0, uint64_t volume_number = 0) {
  std::string fields;
  PutVint(fields, archive_flags | (volume_number != 0 ? 0x02 : 0));
  if (volume_number != 0) PutVint(fields, volume_number);
  return Header(1, 0, fields);
}

inline std::string End(bool more_volumes = false) {
  std::string fields;
  PutVint(fields, more_volumes ? 1 : 0);
  return Header(5, 0, fields);
}

struct Rar5File {
  std::string name{};
  std::string data{};                // stored as is
  uint64_t unpacked = ~uint64_t{0};  // the unpacked size; by default the data's size
  uint64_t flags = 0;                // header flags (kSplitBefore, kSplitAfter)
  bool directory = false;
  uint64_t host = kHostWindows;
  uint64_t redirection = 0;  // a redirection record of this type to `target`
  std::string target{};
  uint64_t type = 2;  // 3: a service header
};

inline std::string File(const Rar5File& f) {
  std::string fields;
  PutVint(fields, (f.directory ? 0x01 : 0) | 0x02 | 0x04);  // the time and the CRC follow
  PutVint(fields, f.unpacked != ~uint64_t{0} ? f.unpacked : f.data.size());
  PutVint(fields, f.directory ? 0x10 : 0x20);  // DOS attributes
  Put32(fields, static_cast<uint32_t>(kMtime));
  Put32(fields, Crc32(f.data));
  PutVint(fields, 0);  // compression: stored, the smallest dictionary
  PutVint(fields, f.host);
  PutVint(fields, f.name.size());
  fields += f.name;
  std::string extra;
  if (f.redirection != 0) {
    std::string record;
    PutVint(record, 5);  // redirection
    PutVint(record, f.redirection);
    PutVint(record, 0);
    PutVint(record, f.target.size());
    record += f.target;
    PutVint(extra, record.size());
    extra += record;
  }
  return Header(f.type, f.flags, fields, extra, &f.data);
}

// An archive: marker, main header, the headers given, end of archive.
inline std::string Rar5(const std::vector<std::string>& headers, uint64_t archive_flags = 0) {
  std::string out = kMarker + Main(archive_flags);
  for (const std::string& h : headers) out += h;
  return out + End();
}

// Volume `number` (0 for the first) of a set, which `last` says whether it ends.
inline std::string Volume(uint64_t number, const std::vector<std::string>& headers, bool last,
                          uint64_t archive_flags = 0) {
  std::string out = kMarker + Main(kVolume | archive_flags, number);
  for (const std::string& h : headers) out += h;
  return out + End(!last);
}

}  // namespace rar5

// ---------------------------------------------------------------------------------------------
// ZIP: stored members whose data may be left as a hole in a sparse file.

namespace zip {

inline constexpr uint16_t kMadeByDos = 20;               // host 0 (FAT), version 2.0
inline constexpr uint16_t kMadeByUnix = 3 << 8 | 30;     // host 3
inline constexpr uint16_t kMadeByMacOsX = 19 << 8 | 30;  // host 19
inline constexpr uint16_t kMadeByNtfs = 11 << 8 | 20;    // host 11
inline constexpr uint16_t kUtf8Flag = 1 << 11;

// Where a member's sizes are: in its headers, or (flag bit 3, as a writer to a stream does) in a
// data descriptor after its data, with or without the descriptor's signature.
enum class Descriptor { kNone, kSigned, kUnsigned };

struct ZipMember {
  std::string name{};  // the stored bytes
  uint64_t size = 0;
  std::string data{};  // the first bytes of the data; the rest of `size` is zeros (a hole on disk)
  uint16_t flags = 0;
  uint16_t made_by = kMadeByDos;
  std::string extra{};  // central header extra field
  uint32_t dos_time = kDosTime;
  uint32_t external_attributes = 0;
  std::string local_extra{};  // local header extra field, after any Zip64 block
  Descriptor descriptor = Descriptor::kNone;
  bool zip64 = false;  // Zip64 sizes (marker fields and a Zip64 block) however small, as zip -fz
};

inline void Put64(std::string& out, uint64_t v) {
  Put32(out, static_cast<uint32_t>(v));
  Put32(out, static_cast<uint32_t>(v >> 32));
}

// An extra-field block.
inline std::string ExtraBlock(uint16_t id, const std::string& data) {
  std::string out;
  Put16(out, id);
  Put16(out, static_cast<uint16_t>(data.size()));
  return out + data;
}

// An Info-ZIP Unicode Path field for the stored name `crc_of`, naming the entry utf8_name.
inline std::string UnicodePathExtra(const std::string& crc_of, const std::string& utf8_name) {
  std::string data(1, '\1');
  Put32(data, static_cast<uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(crc_of.data()),
                                          static_cast<uInt>(crc_of.size()))));
  return ExtraBlock(0x7075, data + utf8_name);
}

// The pieces of a ZIP file at their offsets; what lies between them is zeros.
struct ZipLayout {
  std::vector<std::pair<uint64_t, std::string>> pieces;
  uint64_t size = 0;

  std::string Bytes() const {  // for small archives only
    std::string out(size, '\0');
    for (const auto& [offset, bytes] : pieces) out.replace(offset, bytes.size(), bytes);
    return out;
  }
  void WriteSparse(const std::string& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    for (const auto& [offset, bytes] : pieces) {
      out.seekp(static_cast<std::streamoff>(offset));
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    ASSERT_TRUE(out.good()) << path;
  }
};

inline ZipLayout BuildZip(const std::vector<ZipMember>& members, uint16_t claimed_entries = 0) {
  constexpr uint32_t kMax32 = 0xFFFFFFFF;
  ZipLayout layout;
  std::string central;
  uint64_t offset = 0;
  bool zip64 = false;
  for (const ZipMember& m : members) {
    const bool zip64_sizes = m.size >= kMax32 || m.zip64;
    const bool big = zip64_sizes || offset >= kMax32;
    const bool streamed = m.descriptor != Descriptor::kNone;
    const uint16_t flags = static_cast<uint16_t>(m.flags | (streamed ? 1 << 3 : 0));
    zip64 = zip64 || big;
    // A streamed member's local header has no sizes: zeros, or the marker and a Zip64 block of
    // zeros.
    const uint64_t local_size = streamed ? 0 : m.size;
    std::string local;
    Put32(local, 0x04034b50);
    Put16(local, big ? 45 : 10);
    Put16(local, flags);
    Put16(local, 0);  // stored
    Put32(local, m.dos_time);
    Put32(local, 0);  // CRC-32: not checked by a listing
    Put32(local, zip64_sizes ? kMax32 : static_cast<uint32_t>(local_size));
    Put32(local, zip64_sizes ? kMax32 : static_cast<uint32_t>(local_size));
    std::string local_extra;
    if (zip64_sizes) {
      std::string sizes;
      Put64(sizes, local_size);
      Put64(sizes, local_size);
      local_extra = ExtraBlock(1, sizes);
    }
    local_extra += m.local_extra;
    Put16(local, static_cast<uint16_t>(m.name.size()));
    Put16(local, static_cast<uint16_t>(local_extra.size()));
    local += m.name + local_extra;
    layout.pieces.emplace_back(offset, local + m.data);
    std::string descriptor;
    if (streamed) {
      if (m.descriptor == Descriptor::kSigned) Put32(descriptor, 0x08074b50);
      Put32(descriptor, 0);  // CRC-32
      if (zip64_sizes) {
        Put64(descriptor, m.size);
        Put64(descriptor, m.size);
      } else {
        Put32(descriptor, static_cast<uint32_t>(m.size));
        Put32(descriptor, static_cast<uint32_t>(m.size));
      }
      layout.pieces.emplace_back(offset + local.size() + m.size, descriptor);
    }

    std::string zip64_fields;
    if (zip64_sizes) {
      Put64(zip64_fields, m.size);
      Put64(zip64_fields, m.size);
    }
    if (offset >= kMax32) Put64(zip64_fields, offset);
    const std::string extra = (zip64_fields.empty() ? "" : ExtraBlock(1, zip64_fields)) + m.extra;
    Put32(central, 0x02014b50);
    Put16(central, m.made_by);
    Put16(central, big ? 45 : 10);
    Put16(central, flags);
    Put16(central, 0);
    Put32(central, m.dos_time);
    Put32(central, 0);
    Put32(central, zip64_sizes ? kMax32 : static_cast<uint32_t>(m.size));
    Put32(central, zip64_sizes ? kMax32 : static_cast<uint32_t>(m.size));
    Put16(central, static_cast<uint16_t>(m.name.size()));
    Put16(central, static_cast<uint16_t>(extra.size()));
    Put16(central, 0);  // comment
    Put16(central, 0);  // disk
    Put16(central, 0);  // internal attributes
    Put32(central, m.external_attributes);
    Put32(central, offset >= kMax32 ? kMax32 : static_cast<uint32_t>(offset));
    central += m.name + extra;
    offset += local.size() + m.size + descriptor.size();
  }
  const uint64_t central_offset = offset;
  const uint16_t count =
      claimed_entries != 0 ? claimed_entries : static_cast<uint16_t>(members.size());
  std::string tail = central;
  if (zip64) {
    const uint64_t record_offset = central_offset + central.size();
    Put32(tail, 0x06064b50);
    Put64(tail, 44);
    Put16(tail, 45);
    Put16(tail, 45);
    Put32(tail, 0);
    Put32(tail, 0);
    Put64(tail, members.size());
    Put64(tail, members.size());
    Put64(tail, central.size());
    Put64(tail, central_offset);
    Put32(tail, 0x07064b50);  // locator
    Put32(tail, 0);
    Put64(tail, record_offset);
    Put32(tail, 1);
  }
  Put32(tail, 0x06054b50);
  Put16(tail, 0);
  Put16(tail, 0);
  Put16(tail, zip64 ? 0xFFFF : count);
  Put16(tail, zip64 ? 0xFFFF : count);
  Put32(tail, static_cast<uint32_t>(central.size()));
  Put32(tail, zip64 ? kMax32 : static_cast<uint32_t>(central_offset));
  Put16(tail, 0);
  layout.pieces.emplace_back(central_offset, tail);
  layout.size = central_offset + tail.size();
  return layout;
}

}  // namespace zip

// ---------------------------------------------------------------------------------------------
// ZIP split sets as zip -s writes them: the archive cut into parts of a set size, the first part
// starting with the split signature, no header cut in two, the end records whole in the last part.
// Offsets count from the start of their own part.

namespace zip {

struct SplitOptions {
  size_t part_size = 0;
  std::string signature = "PK\x07\x08";  // at the start of the first part; PKZIP's is "PK00"
  bool zip64 = false;                    // Zip64 end records, as zip -fz writes them
};

struct SplitZip {
  std::vector<std::string> parts;  // disk 0 first; the last part is NAME.zip
  size_t directory_disk = 0;       // the part the central directory starts in
};

// Members of at most part_size bytes of data each; their data is `data` padded with zeros to size.
inline SplitZip BuildSplitZip(const std::vector<ZipMember>& members, const SplitOptions& options) {
  SplitZip set;
  set.parts.push_back(options.signature);
  // Appends bytes and returns where they start; a record that is `whole` goes to the next part when
  // it does not fit in this one.
  const auto place = [&](const std::string& bytes, bool whole) {
    if (whole && set.parts.back().size() + bytes.size() > options.part_size)
      set.parts.emplace_back();
    const std::pair<size_t, size_t> start(set.parts.size() - 1, set.parts.back().size());
    for (size_t done = 0; done < bytes.size();) {
      if (set.parts.back().size() == options.part_size) set.parts.emplace_back();
      const size_t n = std::min(bytes.size() - done, options.part_size - set.parts.back().size());
      set.parts.back() += bytes.substr(done, n);
      done += n;
    }
    return start;
  };
  std::vector<std::pair<size_t, size_t>> locals;
  for (const ZipMember& m : members) {
    std::string local;
    Put32(local, 0x04034b50);
    Put16(local, 10);
    Put16(local, m.flags);
    Put16(local, 0);  // stored
    Put32(local, m.dos_time);
    Put32(local, 0);
    Put32(local, static_cast<uint32_t>(m.size));
    Put32(local, static_cast<uint32_t>(m.size));
    Put16(local, static_cast<uint16_t>(m.name.size()));
    Put16(local, static_cast<uint16_t>(m.local_extra.size()));
    locals.push_back(place(local + m.name + m.local_extra, true));
    std::string data = m.data;
    data.resize(static_cast<size_t>(m.size), '\0');
    place(data, false);
  }
  std::pair<size_t, size_t> directory_start;
  std::vector<size_t> header_disks;
  uint64_t directory_size = 0;
  for (size_t i = 0; i < members.size(); ++i) {
    const ZipMember& m = members[i];
    std::string central;
    Put32(central, 0x02014b50);
    Put16(central, m.made_by);
    Put16(central, 10);
    Put16(central, m.flags);
    Put16(central, 0);
    Put32(central, m.dos_time);
    Put32(central, 0);
    Put32(central, static_cast<uint32_t>(m.size));
    Put32(central, static_cast<uint32_t>(m.size));
    Put16(central, static_cast<uint16_t>(m.name.size()));
    Put16(central, static_cast<uint16_t>(m.extra.size()));
    Put16(central, 0);                                       // comment
    Put16(central, static_cast<uint16_t>(locals[i].first));  // the disk of the local header
    Put16(central, 0);
    Put32(central, m.external_attributes);
    Put32(central, static_cast<uint32_t>(locals[i].second));
    central += m.name + m.extra;
    const std::pair<size_t, size_t> at = place(central, true);
    if (i == 0) directory_start = at;
    header_disks.push_back(at.first);
    directory_size += central.size();
  }
  set.directory_disk = directory_start.first;
  // The end records go to the next part when they do not fit: the part they lie in is the last.
  const size_t records_size = 22 + (options.zip64 ? 56 + 20 : 0);
  if (set.parts.back().size() + records_size > options.part_size) set.parts.emplace_back();
  const uint32_t last = static_cast<uint32_t>(set.parts.size() - 1);
  const uint64_t here =
      static_cast<uint64_t>(std::count(header_disks.begin(), header_disks.end(), size_t{last}));
  std::string records;
  if (options.zip64) {
    Put32(records, 0x06064b50);
    Put64(records, 44);
    Put16(records, 45);
    Put16(records, 45);
    Put32(records, last);
    Put32(records, static_cast<uint32_t>(set.directory_disk));
    Put64(records, here);
    Put64(records, members.size());
    Put64(records, directory_size);
    Put64(records, directory_start.second);
    Put32(records, 0x07064b50);
    Put32(records, last);  // the disk of the Zip64 end record
    Put64(records, set.parts.back().size());
    Put32(records, last + 1);  // disks
  }
  Put32(records, 0x06054b50);
  Put16(records, options.zip64 ? 0xFFFF : static_cast<uint16_t>(last));
  Put16(records, options.zip64 ? 0xFFFF : static_cast<uint16_t>(set.directory_disk));
  Put16(records, options.zip64 ? 0xFFFF : static_cast<uint16_t>(here));
  Put16(records, options.zip64 ? 0xFFFF : static_cast<uint16_t>(members.size()));
  Put32(records, options.zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(directory_size));
  Put32(records, options.zip64 ? 0xFFFFFFFF : static_cast<uint32_t>(directory_start.second));
  Put16(records, 0);
  set.parts.back() += records;
  return set;
}

}  // namespace zip

// ---------------------------------------------------------------------------------------------
// LHA: headers of levels 0 and 2, stored (-lh0-), and folders (-lhd-). No tool here writes LHA.
namespace lha {

inline uint16_t Crc16(const std::string& bytes) {
  uint16_t crc = 0;
  for (const unsigned char b : bytes) {
    crc ^= b;
    for (int i = 0; i < 8; ++i)
      crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : crc >> 1;
  }
  return crc;
}

inline uint8_t Sum(const std::string& bytes) {
  uint8_t sum = 0;
  for (const unsigned char b : bytes) sum = static_cast<uint8_t>(sum + b);
  return sum;
}

// Level 0: a DOS name with '\' separators and the DOS time.
inline std::string Level0(const std::string& name, const std::string& data) {
  std::string h = "-lh0-";
  Put32(h, static_cast<uint32_t>(data.size()));
  Put32(h, static_cast<uint32_t>(data.size()));
  Put32(h, kDosTime);  // time, then date
  h += '\x20';
  h += '\0';  // level
  h += static_cast<char>(name.size());
  h += name;
  Put16(h, Crc16(data));
  return std::string(1, static_cast<char>(h.size())) + static_cast<char>(Sum(h)) + h + data;
}

inline std::string Extension(uint8_t type, const std::string& data) {
  std::string e(1, static_cast<char>(type));
  e += data;
  return e;
}

// Level 2: Unix time, the name and folder in extension headers (folder parts ended by 0xFF).
inline std::string Level2(const std::string& method, const std::string& folder,
                          const std::string& name, const std::string& data) {
  // The header's own CRC first (filled in below), as lha writes it.
  std::vector<std::string> extensions = {Extension(0x00, std::string(2, '\0')),
                                         Extension(0x01, name)};
  if (!folder.empty()) extensions.push_back(Extension(0x02, folder));
  std::string body = method;
  Put32(body, static_cast<uint32_t>(data.size()));
  Put32(body, static_cast<uint32_t>(data.size()));
  Put32(body, static_cast<uint32_t>(kMtime));
  body += '\x20';
  body += '\x02';  // level
  Put16(body, Crc16(data));
  body += 'U';
  std::string chain;
  for (const std::string& e : extensions) {
    Put16(chain, static_cast<uint16_t>(e.size() + 2));
    chain += e;
  }
  Put16(chain, 0);
  std::string header;
  Put16(header, static_cast<uint16_t>(2 + body.size() + chain.size()));
  header += body + chain;
  const uint16_t crc = Crc16(header);
  const size_t crc_at = 2 + body.size() + 2 + 1;  // behind the first extension's size and type
  header[crc_at] = static_cast<char>(crc & 0xFF);
  header[crc_at + 1] = static_cast<char>(crc >> 8);
  return header + data;
}

}  // namespace lha

}  // namespace lumatree::testing::builders

#endif  // LUMATREE_TESTS_LISTERS_ARCHIVE_BUILDERS_H_

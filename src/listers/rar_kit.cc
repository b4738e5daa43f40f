// The RAR header-listing kit over our own RAR 1.5-4 header walk and libarchive's RAR 5 reader.
//
// RAR 1.5 to 4.x layout. The archive is a chain of blocks. Each starts with a 7-byte base:
//   HEAD_CRC u16 | HEAD_TYPE u8 | HEAD_FLAGS u16 | HEAD_SIZE u16
// HEAD_SIZE counts the whole header, base included; when HEAD_FLAGS has bit 0x8000 (LONG_BLOCK), a
// 32-bit ADD_SIZE follows the base and that much data follows the header. The marker block
// ("Rar!" 1A 07 00) comes first, then the main header (0x73), then file headers (0x74), service
// blocks (0x75 to 0x7A) and the end-of-archive block (0x7B). A file header continues the base with
//   PACK_SIZE u32 (its ADD_SIZE) | UNP_SIZE u32 | HOST_OS u8 | FILE_CRC u32 | FTIME u32 (DOS) |
//   UNP_VER u8 | METHOD u8 | NAME_SIZE u16 | ATTR u32 | [HIGH_PACK_SIZE u32 | HIGH_UNP_SIZE u32
//   when HEAD_FLAGS has 0x100] | FILE_NAME
// With HEAD_FLAGS 0x200 the name field holds the OEM name, a zero byte and the Unicode name in
// RAR's compact encoding (or UTF-8 alone when there is no zero byte).
//
// Why our own walk and not libarchive's RAR reader for these: libarchive 3.6 refuses the second
// entry of every solid archive ("RAR solid archive support unavailable"), every header whose CRC
// does not match (among them the main headers of RAR 1.5 and 2.0 archives that carry a comment),
// and converts names through the process locale, where the C locale loses every non-ASCII name.
// A listing needs none of what it does on top: only the headers.
//
// Every header is read whole into a window and parsed there with a bounded reader; every step
// moves forward by at least the 7-byte base, so the walk ends within the archive's size.
//
// Volume sets. A volume says so in its main header (RAR 1.5-4: MHD_VOLUME 0x0001, and from RAR 3
// on MHD_FIRSTVOLUME 0x0100 on the first one; RAR 5: archive flag 0x0001, and a volume number on
// every volume but the first). A file that does not fit repeats its header in each volume it
// continues into, flagged as continued from the previous volume, with the whole file's unpacked
// size. Whichever volume we are given, we list the files whose headers start in it (not those
// continued from an earlier volume) and follow the set into the next volumes that lie beside it,
// named as RAR names them, each checked to be the next volume of a set, until one is missing or
// is not the next volume, or one says it is the last. RAR 1.5-4 volumes are walked one after the
// other, a damaged one as far as it reads; libarchive reads RAR 5 volumes as one stream (as its own
// multi-file reader does), which we make by opening the next volume when its reads reach the end
// of the one before, and it stops at the first damage.
#include "listers/rar_kit.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "io/byte_reader.h"
#include "listers/entry_name.h"
#include "listers/libarchive_api.h"
#include "listers/zlib_api.h"
#include "platform/dos_time.h"

namespace lumatree::listers {
namespace {

using io::BufferedSource;
using io::ByteReader;
using io::RandomAccessSource;
using io::ReadExactly;
using io::UpToNul;

constexpr std::array<std::byte, 7> kRar4Marker = {std::byte{0x52}, std::byte{0x61}, std::byte{0x72},
                                                  std::byte{0x21}, std::byte{0x1A}, std::byte{0x07},
                                                  std::byte{0x00}};
constexpr std::array<std::byte, 8> kRar5Marker = {std::byte{0x52}, std::byte{0x61}, std::byte{0x72},
                                                  std::byte{0x21}, std::byte{0x1A}, std::byte{0x07},
                                                  std::byte{0x01}, std::byte{0x00}};
constexpr size_t kCommonMarkerSize = 6;  // "Rar!" 1A 07, shared by both

// Self-extracting archives: RAR's own stubs are well below 1 MiB; 4 MiB leaves room for others.
constexpr uint64_t kMaxSfxStub = 4 * 1024 * 1024;
constexpr size_t kSfxScanChunk = 64 * 1024;
// A stub may hold the marker as a string of its own, but not many times: trying a few candidates
// keeps a file full of markers from costing a header read at every one.
constexpr int kMaxSfxCandidates = 64;

// Block types and flags.
constexpr uint8_t kMainHead = 0x73;
constexpr uint8_t kFileHead = 0x74;
constexpr uint8_t kEndArchive = 0x7B;
constexpr uint16_t kLongBlock = 0x8000;
constexpr uint16_t kMainVolume = 0x0001;
constexpr uint16_t kMainNewNumbering = 0x0010;  // volumes named .partN.rar, not .rar, .r00, ...
constexpr uint16_t kMainEncryptedHeaders = 0x0080;
constexpr uint16_t kMainFirstVolume = 0x0100;
constexpr uint16_t kFileSplitBefore = 0x0001;  // continued from the previous volume
constexpr uint16_t kFileSplitAfter = 0x0002;   // continued in the next volume
constexpr uint16_t kFileLarge = 0x0100;
constexpr uint16_t kFileUnicode = 0x0200;
constexpr uint16_t kFileDirectoryMask = 0x00E0;  // all three bits set: a directory
constexpr uint16_t kEndNextVolume = 0x0001;

constexpr size_t kBaseSize = 7;
constexpr size_t kMainHeadSize = 13;

// RAR 5 header types and flags.
constexpr uint64_t kRar5MainHead = 1;
constexpr uint64_t kRar5HasExtraArea = 0x0001, kRar5HasData = 0x0002;
constexpr uint64_t kRar5Volume = 0x0001, kRar5HasVolumeNumber = 0x0002;
// A main header holds a few flags and a locator record.
constexpr uint64_t kMaxRar5MainHead = 64 * 1024;
// After the end of a volume libarchive looks for the next volume's marker in windows of 512
// bytes, and stops short when fewer than that follow: a last volume of less than 512 bytes would
// be lost. So the stream of a set ends in that many zero bytes, where it finds no marker.
constexpr uint64_t kRar5SetPadding = 512;

// RAR 1.5-4 end blocks number volumes in 16 bits, so no set has more volumes; the cap keeps a
// chain of files that each pass for the next volume from running on past any real set.
constexpr int kMaxVolumes = 65536;

constexpr uint8_t kHostUnix = 3, kHostBeOs = 5;
constexpr uint32_t kDosDirectoryAttribute = 0x10;
constexpr uint32_t kUnixTypeMask = 0xF000, kUnixDirectory = 0x4000;

// ---------------------------------------------------------------------------------------------
// Which archive, and which volumes

enum class RarFormat { kNone, kRar4, kRar5 };

RarFormat FormatAt(RandomAccessSource& source, uint64_t pos) {
  std::array<std::byte, kRar5Marker.size()> head{};
  Result<size_t> got = source.ReadAt(pos, head);
  if (!got.ok()) return RarFormat::kNone;
  if (*got >= kRar4Marker.size() &&
      std::equal(kRar4Marker.begin(), kRar4Marker.end(), head.begin())) {
    return RarFormat::kRar4;
  }
  if (*got == kRar5Marker.size() &&
      std::equal(kRar5Marker.begin(), kRar5Marker.end(), head.begin())) {
    return RarFormat::kRar5;
  }
  return RarFormat::kNone;
}

// Where the volumes after the one being listed come from.
struct VolumeSource {
  std::string_view name;        // the file name of the archive given
  const RarVolumeOpener* open;  // null or empty: no volume is followed

  std::unique_ptr<RandomAccessSource> Open(std::string_view volume) const {
    if (open == nullptr || !*open || volume.empty()) return nullptr;
    return (*open)(volume);
  }
};

// ---------------------------------------------------------------------------------------------
// Names

void AppendUtf8(std::string& out, uint32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// UTF-16 code units to UTF-8; a lone surrogate becomes U+FFFD.
std::string Utf16ToUtf8(const std::vector<uint16_t>& units) {
  std::string out;
  out.reserve(units.size());
  for (size_t i = 0; i < units.size(); ++i) {
    const uint32_t u = units[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
        units[i + 1] <= 0xDFFF) {
      AppendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (units[i + 1] - 0xDC00));
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      AppendUtf8(out, 0xFFFD);
    } else {
      AppendUtf8(out, u);
    }
  }
  return out;
}

// RAR's compact Unicode name: a high byte, then groups of four 2-bit opcodes, each taking its
// character from the encoded bytes (0: low byte alone, 1: low byte + the high byte, 2: both bytes)
// or copying a run of the OEM name's bytes (3, optionally with a correction added and the high
// byte). Every opcode consumes input, and the output never exceeds what the input can describe, so
// a damaged encoding ends early instead of running past either buffer.
std::vector<uint16_t> DecodeRarUnicodeName(std::span<const uint8_t> oem,
                                           std::span<const uint8_t> encoded) {
  std::vector<uint16_t> out;
  size_t pos = 0;
  if (encoded.empty()) return out;
  const uint16_t high_byte = encoded[pos++];
  uint8_t flags = 0;
  int flag_bits = 0;
  while (pos < encoded.size()) {
    if (flag_bits == 0) {
      flags = encoded[pos++];
      flag_bits = 8;
      if (pos >= encoded.size()) break;
    }
    switch (flags >> 6) {
      case 0:
        out.push_back(encoded[pos++]);
        break;
      case 1:
        out.push_back(static_cast<uint16_t>(encoded[pos++] | (high_byte << 8)));
        break;
      case 2:
        if (pos + 1 >= encoded.size()) return out;
        out.push_back(static_cast<uint16_t>(encoded[pos] | (encoded[pos + 1] << 8)));
        pos += 2;
        break;
      case 3: {
        size_t length = encoded[pos++];
        if ((length & 0x80) != 0) {
          if (pos >= encoded.size()) return out;
          const uint8_t correction = encoded[pos++];
          for (length = (length & 0x7F) + 2; length > 0 && out.size() < oem.size(); --length) {
            out.push_back(
                static_cast<uint16_t>(((oem[out.size()] + correction) & 0xFF) | (high_byte << 8)));
          }
        } else {
          for (length += 2; length > 0 && out.size() < oem.size(); --length) {
            out.push_back(oem[out.size()]);
          }
        }
        break;
      }
    }
    flags = static_cast<uint8_t>(flags << 2);
    flag_bits -= 2;
  }
  return out;
}

// The name field of a file header: the plain name, or the Unicode name when the header has one.
void DecodeName(std::span<const std::byte> field, uint16_t flags, RarEntryRecord* record) {
  const std::string_view text(reinterpret_cast<const char*>(field.data()), field.size());
  // A plain name is in the archiving system's own character set: RAR on Unix stores the bytes
  // of the user's locale (Unix never used the DOS code pages); elsewhere it is the OEM code page.
  const bool unix_like = record->host_system == kHostUnix || record->host_system == kHostBeOs;
  const RarNameEncoding plain = unix_like ? RarNameEncoding::kUnix : RarNameEncoding::kOem;
  if ((flags & kFileUnicode) == 0) {
    record->name.assign(UpToNul(text));
    record->encoding = plain;
    return;
  }
  const size_t nul = text.find('\0');
  record->encoding = RarNameEncoding::kUtf8;
  if (nul == std::string_view::npos) {
    record->name.assign(text);  // the Unicode name alone, in UTF-8
    return;
  }
  const auto* bytes = reinterpret_cast<const uint8_t*>(field.data());
  record->name = Utf16ToUtf8(DecodeRarUnicodeName(
      std::span(bytes, nul), std::span(bytes + nul + 1, text.size() - nul - 1)));
  // An encoding that yields nothing falls back on the plain name.
  if (record->name.empty()) {
    record->name.assign(text.substr(0, nul));
    record->encoding = plain;
  }
}

bool IsDirectory(uint16_t flags, uint8_t host, uint32_t attributes) {
  if ((flags & kFileDirectoryMask) == kFileDirectoryMask) return true;
  // The attribute field means what the archiving system means by it: a mode on Unix and BeOS.
  if (host == kHostUnix || host == kHostBeOs) {
    return (attributes & kUnixTypeMask) == kUnixDirectory;
  }
  return (attributes & kDosDirectoryAttribute) != 0;
}

// ---------------------------------------------------------------------------------------------
// RAR 1.5 to 4.x

// A header read whole.
struct Rar4Header {
  uint16_t crc = 0;
  uint8_t type = 0;
  uint16_t flags = 0;
  std::vector<std::byte> bytes;  // HEAD_SIZE bytes, base included
};

std::optional<Rar4Header> ReadRar4Header(RandomAccessSource& source, uint64_t pos) {
  std::array<std::byte, kBaseSize> base;
  if (!ReadExactly(source, pos, base)) return std::nullopt;
  ByteReader in(base);
  Rar4Header header;
  header.crc = in.U16Le();
  header.type = in.U8();
  header.flags = in.U16Le();
  const uint16_t size = in.U16Le();
  if (size < kBaseSize) return std::nullopt;
  header.bytes.resize(size);
  if (!ReadExactly(source, pos, header.bytes)) return std::nullopt;
  return header;
}

// The header's own CRC: the low half of the CRC-32 of everything after the CRC field. RAR 1.5
// main headers with a comment inside them sum only the fixed part. A CRC that cannot be taken
// (zlib cannot be loaded) matches nothing.
bool HeaderCrcMatches(const Rar4Header& header) {
  const auto crc_of = [&header](size_t end) -> std::optional<uint16_t> {
    const std::optional<uint32_t> crc = Crc32(header.bytes.data() + 2, end - 2);
    if (!crc) return std::nullopt;
    return static_cast<uint16_t>(*crc & 0xFFFF);
  };
  if (crc_of(header.bytes.size()) == header.crc) return true;
  return header.type == kMainHead && header.bytes.size() > kMainHeadSize &&
         crc_of(kMainHeadSize) == header.crc;
}

// Parses a file header into a record; nullopt when its fields do not fit its stated size.
std::optional<RarEntryRecord> ParseFileHeader(const Rar4Header& header, uint64_t* data_size) {
  ByteReader in(header.bytes);
  in.Bytes(kBaseSize);
  RarEntryRecord record;
  const uint32_t pack_low = in.U32Le();
  const uint32_t unpacked_low = in.U32Le();
  record.host_system = in.U8();
  record.file_crc = in.U32Le();
  record.file_time = in.U32Le();
  record.unpack_version = in.U8();
  record.method = in.U8();
  const uint16_t name_size = in.U16Le();
  record.attributes = in.U32Le();
  uint64_t pack_high = 0, unpacked_high = 0;
  if ((header.flags & kFileLarge) != 0) {
    pack_high = in.U32Le();
    unpacked_high = in.U32Le();
  }
  const std::span<const std::byte> name = in.Bytes(name_size);
  if (!in.ok()) return std::nullopt;
  record.packed_size = pack_high << 32 | pack_low;
  record.unpacked_size = unpacked_high << 32 | unpacked_low;
  DecodeName(name, header.flags, &record);
  record.is_directory = IsDirectory(header.flags, record.host_system, record.attributes);
  *data_size = record.packed_size;
  return record;
}

// Walks the blocks from `header` (read at pos) on, listing the files that start in this volume.
// Returns whether the set goes on after this volume: false only at an end-of-archive block that
// says this is the last volume, unless its last file continues in the next one (which is believed
// over the end block). A walk that ends at a block it cannot read goes on, so that one damaged
// volume does not hide the rest of its set; RAR 1.5 and 2 volumes end with their last block,
// without an end-of-archive block.
bool WalkRar4Blocks(RandomAccessSource& source, uint64_t pos, Rar4Header header,
                    RarEntryList* list) {
  const uint64_t size = source.Size();
  bool continues = false;  // the last file header seen continues in the next volume
  for (;;) {
    if (header.type == kEndArchive) return (header.flags & kEndNextVolume) != 0 || continues;
    uint64_t data_size = 0;
    if (header.type == kFileHead) {
      std::optional<RarEntryRecord> record = ParseFileHeader(header, &data_size);
      if (!record) return true;
      continues = (header.flags & kFileSplitAfter) != 0;
      // A file continued from the previous volume was listed with the volume it starts in.
      if ((header.flags & kFileSplitBefore) == 0) list->push_back(std::move(*record));
    } else if ((header.flags & kLongBlock) != 0) {
      ByteReader in(header.bytes);
      in.Bytes(kBaseSize);
      data_size = in.U32Le();
      if (!in.ok()) return true;
    }
    // The next block starts after the header and its data; data that claims more than the file
    // holds ends the walk.
    const uint64_t header_end = pos + header.bytes.size();
    if (data_size > size - std::min(size, header_end)) return true;
    pos = header_end + data_size;
    if (pos >= size) return true;
    std::optional<Rar4Header> next = ReadRar4Header(source, pos);
    if (!next) return true;
    header = std::move(*next);
  }
}

// Walks the archive whose marker is at base and the volumes after it. check_main_crc: the main
// header must carry a valid CRC (when the archive was found behind a stub, where "Rar!" may also
// be a string of the stub). Returns false when no main header follows the marker.
bool WalkRar4(RandomAccessSource& source, uint64_t base, bool check_main_crc,
              const VolumeSource& volumes, RarEntryList* list) {
  const uint64_t pos = base + kRar4Marker.size();
  std::optional<Rar4Header> main = ReadRar4Header(source, pos);
  if (!main || main->type != kMainHead) return false;
  if (check_main_crc && !HeaderCrcMatches(*main)) return false;
  // Everything after an encrypted main header is ciphertext.
  if ((main->flags & kMainEncryptedHeaders) != 0) return true;
  const uint16_t flags = main->flags;
  bool more = WalkRar4Blocks(source, pos, std::move(*main), list);
  if ((flags & kMainVolume) == 0) return true;

  std::string name(volumes.name);
  for (int read = 1; more && read < kMaxVolumes; ++read) {
    name = RarNextVolumeName(name, (flags & kMainNewNumbering) == 0);
    const std::unique_ptr<RandomAccessSource> next = volumes.Open(name);
    if (!next) break;  // not beside it: the set ends here for us
    BufferedSource buffered(*next);
    if (FormatAt(buffered, 0) != RarFormat::kRar4) break;
    std::optional<Rar4Header> next_main = ReadRar4Header(buffered, kRar4Marker.size());
    // A volume, and not the first of a set.
    if (!next_main || next_main->type != kMainHead ||
        (next_main->flags & (kMainVolume | kMainFirstVolume | kMainEncryptedHeaders)) !=
            kMainVolume) {
      break;
    }
    more = WalkRar4Blocks(buffered, kRar4Marker.size(), std::move(*next_main), list);
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// RAR 5, through libarchive

// A RAR 5 variable-length integer: seven bits a byte, low bits first, at most ten bytes.
std::optional<uint64_t> ReadVint(ByteReader& in) {
  uint64_t value = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    const uint8_t b = in.U8();
    if (!in.ok()) return std::nullopt;
    value |= static_cast<uint64_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) return value;
  }
  return std::nullopt;
}

struct Rar5Main {
  uint64_t archive_flags = 0;
  uint64_t volume_number = 0;  // 0 for the first volume of a set, which carries no number
};

// The main header after the RAR 5 marker at `marker`, when one follows it with a matching CRC-32:
//   HEAD_CRC u32 | HEAD_SIZE vint | HEAD_TYPE vint (1) | HEAD_FLAGS vint | [EXTRA_SIZE vint] |
//   [DATA_SIZE vint] | ARCHIVE_FLAGS vint | [VOLUME_NUMBER vint] | ...
std::optional<Rar5Main> ReadRar5Main(RandomAccessSource& source, uint64_t marker) {
  const uint64_t pos = marker + kRar5Marker.size();
  std::array<std::byte, 4 + 3> head{};  // HEAD_SIZE takes at most three bytes here
  if (!ReadExactly(source, pos, head)) return std::nullopt;
  ByteReader in(head);
  const uint32_t crc = in.U32Le();
  const std::optional<uint64_t> size = ReadVint(in);
  if (!size || *size == 0 || *size > kMaxRar5MainHead) return std::nullopt;
  const size_t size_bytes = in.position() - 4;
  std::vector<std::byte> header(size_bytes + static_cast<size_t>(*size));
  if (!ReadExactly(source, pos + 4, header)) return std::nullopt;
  if (Crc32(header.data(), header.size()) != crc) return std::nullopt;
  ByteReader fields(std::span<const std::byte>(header).subspan(size_bytes));
  const std::optional<uint64_t> type = ReadVint(fields);
  const std::optional<uint64_t> flags = ReadVint(fields);
  if (!type || *type != kRar5MainHead || !flags) return std::nullopt;
  if ((*flags & kRar5HasExtraArea) != 0 && !ReadVint(fields)) return std::nullopt;
  if ((*flags & kRar5HasData) != 0 && !ReadVint(fields)) return std::nullopt;
  const std::optional<uint64_t> archive_flags = ReadVint(fields);
  if (!archive_flags) return std::nullopt;
  Rar5Main main{*archive_flags};
  if ((*archive_flags & kRar5HasVolumeNumber) != 0) {
    const std::optional<uint64_t> number = ReadVint(fields);
    if (!number) return std::nullopt;
    main.volume_number = *number;
  }
  return main;
}

// The archive from base on, and the volumes after it, as libarchive's client.
struct LibarchiveClient {
  const LibarchiveApi* api;
  RandomAccessSource* source;  // the volume being read
  uint64_t base;               // where the archive starts in the first one
  uint64_t position = 0;       // relative to base
  std::vector<std::byte> buffer = std::vector<std::byte>(64 * 1024);
  // A volume set: each volume after the first is opened when the reads reach the end of the one
  // before, and must carry the next volume number.
  bool follow = false;
  const VolumeSource* volumes = nullptr;
  std::string volume_name{};
  uint64_t volume_number = 0;
  int volumes_read = 1;
  std::unique_ptr<RandomAccessSource> owned{};  // the volume being read after the first
  uint64_t bytes_before = 0;                    // the sizes of the volumes read before it
  uint64_t padding = 0;                         // zero bytes still to give after the last volume
};

uint64_t ClientSize(const LibarchiveClient& client) {
  const uint64_t size = client.source->Size();
  return size - std::min(size, client.base);
}

// Moves the client on to the next volume of the set; false when there is none beside this one
// (and from then on, without looking again).
bool OpenNextVolume(LibarchiveClient& client) {
  if (!client.follow || client.volumes_read >= kMaxVolumes) return false;
  client.follow = false;
  std::string name = RarNextVolumeName(client.volume_name, /*old_numbering=*/false);
  std::unique_ptr<RandomAccessSource> next = client.volumes->Open(name);
  if (!next || FormatAt(*next, 0) != RarFormat::kRar5) return false;
  const std::optional<Rar5Main> main = ReadRar5Main(*next, 0);
  if (!main || (main->archive_flags & kRar5Volume) == 0 ||
      main->volume_number != client.volume_number + 1) {
    return false;
  }
  client.bytes_before += ClientSize(client);
  client.owned = std::move(next);
  client.source = client.owned.get();
  client.base = 0;
  client.position = 0;
  client.follow = true;
  client.volume_name = std::move(name);
  client.volume_number = main->volume_number;
  ++client.volumes_read;
  return true;
}

la_ssize_t ClientRead(struct archive* a, void* data, const void** out) {
  auto* client = static_cast<LibarchiveClient*>(data);
  for (;;) {
    Result<size_t> got = client->source->ReadAt(client->base + client->position, client->buffer);
    if (!got.ok()) {
      client->api->set_error(a, EIO, "%s", got.status().message().c_str());
      return -1;
    }
    if (*got == 0 && OpenNextVolume(*client)) continue;
    if (*got == 0 && client->padding > 0) {
      const size_t zeros =
          static_cast<size_t>(std::min<uint64_t>(client->padding, client->buffer.size()));
      std::fill_n(client->buffer.begin(), zeros, std::byte{0});
      client->padding -= zeros;
      *out = client->buffer.data();
      return static_cast<la_ssize_t>(zeros);
    }
    client->position += *got;
    *out = client->buffer.data();
    return static_cast<la_ssize_t>(*got);
  }
}

// Skips within the volume being read; libarchive reads on (into the next volume) for the rest.
la_int64_t ClientSkip(struct archive*, void* data, la_int64_t request) {
  auto* client = static_cast<LibarchiveClient*>(data);
  if (request <= 0) return 0;
  const uint64_t left = ClientSize(*client) - std::min(ClientSize(*client), client->position);
  const uint64_t skipped = std::min<uint64_t>(static_cast<uint64_t>(request), left);
  client->position += skipped;
  return static_cast<la_int64_t>(skipped);
}

void WalkRar5(RandomAccessSource& source, uint64_t base, const VolumeSource& volumes,
              RarEntryList* list) {
  const LibarchiveApi* api = Libarchive();
  if (api == nullptr) return;
  std::unique_ptr<struct archive, decltype(api->read_free)> a(api->read_new(), api->read_free);
  if (!a) return;
  LibarchiveClient client{api, &source, base};
  // A main header that does not read here fails libarchive too, which checks the same CRC.
  const std::optional<Rar5Main> main = ReadRar5Main(source, base);
  client.follow = main && (main->archive_flags & kRar5Volume) != 0;
  client.padding = client.follow ? kRar5SetPadding : 0;
  client.volumes = &volumes;
  client.volume_name = volumes.name;
  client.volume_number = main ? main->volume_number : 0;
  if (api->read_support_format_rar5(a.get()) != ARCHIVE_OK ||
      api->read_set_callback_data(a.get(), &client) != ARCHIVE_OK ||
      api->read_set_read_callback(a.get(), ClientRead) != ARCHIVE_OK ||
      api->read_set_skip_callback(a.get(), ClientSkip) != ARCHIVE_OK ||
      api->read_open1(a.get()) != ARCHIVE_OK) {
    return;
  }
  struct archive_entry* entry = nullptr;
  int r;
  while ((r = api->read_next_header(a.get(), &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
    // Every header is at least a few bytes long: more records than bytes means a reader gone
    // wrong.
    if (list->size() >= client.bytes_before + ClientSize(client)) break;
    // RAR 5 names are UTF-8; libarchive hands them over unchanged in that form.
    const char* name = api->entry_pathname_utf8(entry);
    if (name == nullptr) continue;
    RarEntryRecord record;
    record.name = name;
    record.encoding = RarNameEncoding::kUtf8;
    // The whole file's size, also for a file split across volumes.
    record.unpacked_size = static_cast<uint64_t>(std::max<la_int64_t>(api->entry_size(entry), 0));
    if (const char* target = api->entry_hardlink_utf8(entry)) record.link_target = target;
    record.is_directory = api->entry_filetype(entry) == AE_IFDIR;
    record.attributes = record.is_directory ? kDosDirectoryAttribute : 0;
    // RAR 5 stores a Unix time (or a Windows one, which libarchive turns into Unix time).
    record.file_time = api->entry_mtime_is_set(entry) != 0
                           ? DosTimeOfFileTime(api->entry_mtime(entry))
                           : kUnknownDosTime;
    list->push_back(std::move(record));
  }
}

// ---------------------------------------------------------------------------------------------
// Finding the archive

void ScanSfx(RandomAccessSource& source, const VolumeSource& volumes, RarEntryList* list) {
  const uint64_t end = std::min(source.Size(), kMaxSfxStub + kRar5Marker.size());
  std::vector<std::byte> chunk(kSfxScanChunk);
  int candidates = 0;
  for (uint64_t pos = 1; pos < end;) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(chunk.size(), end - pos));
    if (!ReadExactly(source, pos, std::span(chunk.data(), want))) return;
    // Markers that start in the overlap with the next chunk are tried there.
    const size_t last = pos + want < end ? want - kRar5Marker.size() : want;
    for (size_t i = 0; i < last && i + kCommonMarkerSize <= want; ++i) {
      if (chunk[i] != kRar4Marker[0] ||
          !std::equal(kRar4Marker.begin(), kRar4Marker.begin() + kCommonMarkerSize, &chunk[i])) {
        continue;
      }
      const uint64_t at = pos + i;
      if (at >= kMaxSfxStub || ++candidates > kMaxSfxCandidates) return;
      switch (FormatAt(source, at)) {
        case RarFormat::kRar4:
          if (WalkRar4(source, at, /*check_main_crc=*/true, volumes, list)) return;
          break;
        case RarFormat::kRar5:
          // Behind a stub the main header must carry its CRC-32.
          if (ReadRar5Main(source, at)) return WalkRar5(source, at, volumes, list);
          break;
        case RarFormat::kNone:
          break;
      }
    }
    // The next chunk overlaps this one by a marker's length, so no marker is cut in two.
    if (pos + want >= end || want <= kRar5Marker.size()) return;
    pos += want - kRar5Marker.size();
  }
}

}  // namespace

int RarListArchive(RandomAccessSource& source, std::string_view name,
                   const RarVolumeOpener& open_volume, RarEntryList* list) {
  list->clear();
  BufferedSource buffered(source);
  const VolumeSource volumes{name, &open_volume};
  switch (FormatAt(buffered, 0)) {
    case RarFormat::kRar4:
      WalkRar4(buffered, 0, /*check_main_crc=*/false, volumes, list);
      break;
    case RarFormat::kRar5:
      WalkRar5(buffered, 0, volumes, list);
      break;
    case RarFormat::kNone:
      ScanSfx(buffered, volumes, list);
      break;
  }
  return static_cast<int>(std::min<size_t>(list->size(), INT32_MAX));
}

std::string RarNextVolumeName(std::string_view name, bool old_numbering) {
  // The extension of a self-extracting first volume gives way to .rar, as RAR names the others.
  const size_t dot = name.rfind('.');
  std::string stem(name.substr(0, dot));
  std::string extension(dot == std::string_view::npos ? ".rar" : name.substr(dot));
  const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
  const auto is = [&extension, &lower](std::string_view other) {
    return extension.size() == other.size() &&
           std::equal(extension.begin(), extension.end(), other.begin(),
                      [&lower](char a, char b) { return lower(a) == b; });
  };
  if (extension == "." || is(".exe") || is(".sfx")) extension = ".rar";
  const auto is_digit = [](char c) { return c >= '0' && c <= '9'; };

  if (old_numbering) {
    // .rar, then .r00 to .r99, .s00 to .s99 and on to .z99.
    if (extension.size() != 4) return {};
    if (!is_digit(extension[2]) || !is_digit(extension[3])) {
      extension.replace(2, 2, "00");
      return stem + extension;
    }
    for (size_t i = 3; i >= 2; --i) {
      if (extension[i] != '9') {
        ++extension[i];
        return stem + extension;
      }
      extension[i] = '0';
    }
    const char letter = lower(extension[1]);
    if (letter < 'a' || letter >= 'z') return {};
    ++extension[1];
    return stem + extension;
  }

  // The last number of the name before its extension counts the volumes ("x.part01.rar"); it keeps
  // its width, and grows a digit past its last value ("x.part9.rar", "x.part10.rar").
  const size_t last = stem.find_last_of("0123456789");
  if (last == std::string::npos) return {};
  size_t first = last;
  while (first > 0 && is_digit(stem[first - 1])) --first;
  for (size_t i = last + 1; i-- > first;) {
    if (stem[i] != '9') {
      ++stem[i];
      return stem + extension;
    }
    stem[i] = '0';
  }
  stem.insert(first, 1, '1');
  return stem + extension;
}

void RarReleaseList(RarEntryList* list) {
  list->clear();
  list->shrink_to_fit();
}

}  // namespace lumatree::listers

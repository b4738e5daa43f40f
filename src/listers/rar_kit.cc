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
#include "listers/rar_kit.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string_view>

#include "io/byte_reader.h"
#include "listers/entry_name.h"
#include "listers/libarchive_api.h"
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
constexpr uint16_t kMainEncryptedHeaders = 0x0080;
constexpr uint16_t kFileLarge = 0x0100;
constexpr uint16_t kFileUnicode = 0x0200;
constexpr uint16_t kFileDirectoryMask = 0x00E0;  // all three bits set: a directory

constexpr size_t kBaseSize = 7;
constexpr size_t kMainHeadSize = 13;

constexpr uint8_t kHostUnix = 3, kHostBeOs = 5;
constexpr uint32_t kDosDirectoryAttribute = 0x10;
constexpr uint32_t kUnixTypeMask = 0xF000, kUnixDirectory = 0x4000;

// ---------------------------------------------------------------------------------------------
// Reading whole windows from the source

// Reads exactly buffer.size() bytes at pos; false when fewer are there or the read fails.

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
// main headers with a comment inside them sum only the fixed part.
bool HeaderCrcMatches(const Rar4Header& header) {
  const auto crc_of = [&header](size_t end) {
    const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(header.bytes.data()) + 2,
                            static_cast<uInt>(end - 2));
    return static_cast<uint16_t>(crc & 0xFFFF);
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

// Walks the blocks after the marker at base. check_main_crc: the main header must carry a valid
// CRC (when the archive was found behind a stub, where "Rar!" may also be a string of the stub).
// Returns false when no main header follows the marker.
bool WalkRar4(RandomAccessSource& source, uint64_t base, bool check_main_crc, RarEntryList* list) {
  uint64_t pos = base + kRar4Marker.size();
  std::optional<Rar4Header> main = ReadRar4Header(source, pos);
  if (!main || main->type != kMainHead) return false;
  if (check_main_crc && !HeaderCrcMatches(*main)) return false;
  // Everything after an encrypted main header is ciphertext.
  if ((main->flags & kMainEncryptedHeaders) != 0) return true;
  const uint64_t size = source.Size();
  for (std::optional<Rar4Header> header = std::move(main); header;
       header = ReadRar4Header(source, pos)) {
    if (header->type == kEndArchive) break;
    uint64_t data_size = 0;
    if (header->type == kFileHead) {
      std::optional<RarEntryRecord> record = ParseFileHeader(*header, &data_size);
      if (!record) break;
      list->push_back(std::move(*record));
    } else if ((header->flags & kLongBlock) != 0) {
      ByteReader in(header->bytes);
      in.Bytes(kBaseSize);
      data_size = in.U32Le();
      if (!in.ok()) break;
    }
    // The next block starts after the header and its data; data that claims more than the file
    // holds ends the walk.
    const uint64_t header_end = pos + header->bytes.size();
    if (data_size > size - std::min(size, header_end)) break;
    pos = header_end + data_size;
    if (pos >= size) break;
  }
  return true;
}

// ---------------------------------------------------------------------------------------------
// RAR 5, through libarchive

// The source from base on, as libarchive's client.
struct LibarchiveClient {
  const LibarchiveApi* api;
  RandomAccessSource* source;
  uint64_t base;
  uint64_t position = 0;  // relative to base
  std::vector<std::byte> buffer = std::vector<std::byte>(64 * 1024);
};

la_ssize_t ClientRead(struct archive* a, void* data, const void** out) {
  auto* client = static_cast<LibarchiveClient*>(data);
  Result<size_t> got = client->source->ReadAt(client->base + client->position, client->buffer);
  if (!got.ok()) {
    client->api->set_error(a, EIO, "%s", got.status().message().c_str());
    return -1;
  }
  client->position += *got;
  *out = client->buffer.data();
  return static_cast<la_ssize_t>(*got);
}

uint64_t ClientSize(const LibarchiveClient& client) {
  const uint64_t size = client.source->Size();
  return size - std::min(size, client.base);
}

la_int64_t ClientSkip(struct archive*, void* data, la_int64_t request) {
  auto* client = static_cast<LibarchiveClient*>(data);
  if (request <= 0) return 0;
  const uint64_t left = ClientSize(*client) - std::min(ClientSize(*client), client->position);
  const uint64_t skipped = std::min<uint64_t>(static_cast<uint64_t>(request), left);
  client->position += skipped;
  return static_cast<la_int64_t>(skipped);
}

la_int64_t ClientSeek(struct archive*, void* data, la_int64_t offset, int whence) {
  auto* client = static_cast<LibarchiveClient*>(data);
  int64_t origin = 0;
  if (whence == SEEK_CUR) origin = static_cast<int64_t>(client->position);
  if (whence == SEEK_END) origin = static_cast<int64_t>(ClientSize(*client));
  if (offset < 0 ? origin < -offset : false) return ARCHIVE_FATAL;
  client->position = static_cast<uint64_t>(origin + offset);
  return static_cast<la_int64_t>(client->position);
}

void WalkRar5(RandomAccessSource& source, uint64_t base, RarEntryList* list) {
  const LibarchiveApi* api = Libarchive();
  if (api == nullptr) return;
  std::unique_ptr<struct archive, decltype(api->read_free)> a(api->read_new(), api->read_free);
  if (!a) return;
  LibarchiveClient client{api, &source, base};
  if (api->read_support_format_rar5(a.get()) != ARCHIVE_OK ||
      api->read_set_callback_data(a.get(), &client) != ARCHIVE_OK ||
      api->read_set_read_callback(a.get(), ClientRead) != ARCHIVE_OK ||
      api->read_set_skip_callback(a.get(), ClientSkip) != ARCHIVE_OK ||
      api->read_set_seek_callback(a.get(), ClientSeek) != ARCHIVE_OK ||
      api->read_open1(a.get()) != ARCHIVE_OK) {
    return;
  }
  // Every header is at least a few bytes long: more records than bytes means a reader gone wrong.
  const uint64_t max_records = ClientSize(client);
  struct archive_entry* entry = nullptr;
  int r;
  while ((r = api->read_next_header(a.get(), &entry)) == ARCHIVE_OK || r == ARCHIVE_WARN) {
    if (list->size() >= max_records) break;
    // RAR 5 names are UTF-8; libarchive hands them over unchanged in that form.
    const char* name = api->entry_pathname_utf8(entry);
    if (name == nullptr) continue;
    RarEntryRecord record;
    record.name = name;
    record.encoding = RarNameEncoding::kUtf8;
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

// A RAR 5 archive behind a stub: the main header after the marker must carry its CRC-32.
bool Rar5MainHeaderFollows(RandomAccessSource& source, uint64_t marker) {
  std::array<std::byte, 4 + 3 + 1> head{};
  if (!ReadExactly(source, marker + kRar5Marker.size(), head)) return false;
  ByteReader in(head);
  const uint32_t crc = in.U32Le();
  // Header size: a variable-length integer of at most three bytes here (headers are small).
  uint32_t size = 0;
  size_t vint_bytes = 0;
  for (int shift = 0; shift < 21; shift += 7) {
    const uint8_t b = in.U8();
    ++vint_bytes;
    size |= static_cast<uint32_t>(b & 0x7F) << shift;
    if ((b & 0x80) == 0) break;
    if (vint_bytes == 3) return false;
  }
  if (size == 0 || size > 64 * 1024) return false;
  std::vector<std::byte> header(vint_bytes + size);
  if (!ReadExactly(source, marker + kRar5Marker.size() + 4, header)) return false;
  const uLong sum =
      crc32(0L, reinterpret_cast<const Bytef*>(header.data()), static_cast<uInt>(header.size()));
  return static_cast<uint32_t>(sum) == crc && static_cast<uint8_t>(header[vint_bytes]) == 1;
}

void ScanSfx(RandomAccessSource& source, RarEntryList* list) {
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
          if (WalkRar4(source, at, /*check_main_crc=*/true, list)) return;
          break;
        case RarFormat::kRar5:
          if (Rar5MainHeaderFollows(source, at)) return WalkRar5(source, at, list);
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

int RarListArchive(RandomAccessSource& source, RarEntryList* list) {
  list->clear();
  BufferedSource buffered(source);
  switch (FormatAt(buffered, 0)) {
    case RarFormat::kRar4:
      WalkRar4(buffered, 0, /*check_main_crc=*/false, list);
      break;
    case RarFormat::kRar5:
      WalkRar5(buffered, 0, list);
      break;
    case RarFormat::kNone:
      ScanSfx(buffered, list);
      break;
  }
  return static_cast<int>(std::min<size_t>(list->size(), INT32_MAX));
}

void RarReleaseList(RarEntryList* list) {
  list->clear();
  list->shrink_to_fit();
}

}  // namespace lumatree::listers

// The CAB lister: the files of a Microsoft cabinet, and of the cabinets that follow it in its set
// when they lie beside it.
//
// Layout. A cabinet starts with CFHEADER:
//   "MSCF" | reserved u32 | cbCabinet u32 | reserved u32 | coffFiles u32 | reserved u32 |
//   versionMinor u8 | versionMajor u8 | cFolders u16 | cFiles u16 | flags u16 | setID u16 |
//   iCabinet u16 | ...
// then the folders, then cFiles CFFILE records at coffFiles:
//   cbFile u32 | uoffFolderStart u32 | iFolder u16 | date u16 | time u16 | attribs u16 | szName
// A file that began in the previous cabinet of the set has iFolder 0xFFFD or 0xFFFF.
//
// What we announce, as Windows' own cabinet library (FDI) announces when it enumerates a cabinet:
// each file in cabinet order with its name, size and DOS date and time; not the files continued
// from a previous cabinet; and, when the cabinet continues into the next of its set and that
// cabinet lies beside it, the next cabinet's files too, and so on along the set. A cabinet whose
// format version is not 1.3 is refused. The result is the first cabinet's file count, 0 when a
// cabinet failed to read (what was listed before stays), -1 on cancel.
//
// Reading strategy. The cabinet library of the build (listers/cab_kit.h: libmspack, or FDI on
// Windows) reads and checks each cabinet's headers (folders, reserved areas, set links, files) and
// hands its file records over, one for one and in order. Not every library says which files are
// continued from a previous cabinet, so a walk of our own over the CFFILE records reads that from
// their folder index and pairs its flags with the library's records by position; a cabinet whose
// record count the two do not agree on is damaged. The set is followed here, one cabinet at a
// time, each checked to be the next one of the same set before the library reads it.
//
// Names. A name is UTF-8 when its attributes carry 0x80 (_A_NAME_IS_UTF), otherwise in the
// character set the library takes it in (libmspack: ISO-8859-1; FDI: the ANSI code page); it is
// converted to the ANSI code page, and every '/' becomes '\'.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "io/byte_reader.h"
#include "listers/cab_kit.h"
#include "listers/entry_name.h"
#include "listers/listers.h"
#include "platform/platform.h"

namespace lumatree {
namespace {

using io::ByteReader;
using io::RandomAccessSource;
using io::ReadExactly;
using listers::CabDirectory;
using listers::CabFileRecord;
using listers::CabinetKit;
using listers::CabPlainNames;

constexpr size_t kHeaderSize = 36;
constexpr uint8_t kVersionMajor = 1, kVersionMinor = 3;
constexpr uint16_t kContinuedFromPrevious = 0xFFFD;
constexpr uint16_t kContinuedPreviousAndNext = 0xFFFF;
constexpr size_t kFileRecordSize = 16;
constexpr size_t kMaxNameSize = 256;    // with its zero byte, as the format allows
constexpr uint16_t kNameIsUtf8 = 0x80;  // _A_NAME_IS_UTF
// A cabinet names the next one with a plain file name of at most 255 characters
// (CB_MAX_CABINET_NAME).
constexpr size_t kMaxCabinetName = 255;
// A set has at most 65536 cabinets (iCabinet is 16 bits) and each must have the next index, so a
// walk along the set ends; this cap keeps a hostile chain of links from costing more than a real
// set ever needs.
constexpr int kMaxCabinetsFollowed = 1024;

struct CabinetHeader {
  uint32_t files_offset = 0;
  uint16_t file_count = 0;
  uint16_t flags = 0;
  uint16_t set_id = 0;
  uint16_t index = 0;
};

// The cabinet test: "MSCF" at offset 0 and format version 1.3.
std::optional<CabinetHeader> ReadCabinetHeader(RandomAccessSource& source) {
  std::array<std::byte, kHeaderSize> bytes;
  if (!ReadExactly(source, 0, bytes)) return std::nullopt;
  ByteReader in(bytes);
  const std::span<const std::byte> signature = in.Bytes(4);
  if (std::memcmp(signature.data(), "MSCF", 4) != 0) return std::nullopt;
  in.Bytes(12);
  CabinetHeader header;
  header.files_offset = in.U32Le();
  in.Bytes(4);
  const uint8_t minor = in.U8();
  const uint8_t major = in.U8();
  in.U16Le();  // folders
  header.file_count = in.U16Le();
  header.flags = in.U16Le();
  header.set_id = in.U16Le();
  header.index = in.U16Le();
  if (!in.ok() || major != kVersionMajor || minor != kVersionMinor) return std::nullopt;
  return header;
}

// For each CFFILE record in order: whether the file continues from the previous cabinet.
std::optional<std::vector<bool>> ContinuedFiles(RandomAccessSource& source,
                                                const CabinetHeader& header) {
  std::vector<bool> continued;
  continued.reserve(header.file_count);
  std::array<std::byte, kFileRecordSize + kMaxNameSize> record;
  uint64_t pos = header.files_offset;
  for (uint16_t i = 0; i < header.file_count; ++i) {
    Result<size_t> got = source.ReadAt(pos, record);
    if (!got.ok() || *got <= kFileRecordSize) return std::nullopt;
    ByteReader in(std::span<const std::byte>(record.data(), *got));
    in.Bytes(8);  // cbFile, uoffFolderStart
    const uint16_t folder = in.U16Le();
    in.Bytes(6);  // date, time, attribs
    const std::span<const std::byte> name_area = in.Rest();
    const void* nul = std::memchr(name_area.data(), 0, name_area.size());
    if (nul == nullptr) return std::nullopt;
    continued.push_back(folder == kContinuedFromPrevious || folder == kContinuedPreviousAndNext);
    pos += kFileRecordSize +
           static_cast<size_t>(static_cast<const std::byte*>(nul) - name_area.data()) + 1;
  }
  return continued;
}

std::string NameInListForm(std::string_view stored, uint16_t attributes,
                           CabPlainNames plain_names) {
  std::string name;
  const bool ascii = std::all_of(stored.begin(), stored.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    name.assign(stored);  // the same in every one of these character sets
  } else if ((attributes & kNameIsUtf8) != 0) {
    name = platform::Utf8ToAnsi(stored);
  } else if (plain_names == CabPlainNames::kAnsi) {
    name.assign(stored);
  } else {
    // ISO-8859-1: each byte is the code point of the same value.
    std::vector<uint8_t> ucs2;
    ucs2.reserve(stored.size() * 2);
    for (const char c : stored) {
      ucs2.push_back(0);
      ucs2.push_back(static_cast<uint8_t>(c));
    }
    name = platform::Ucs2BeToAnsi(ucs2);
  }
  listers::ToListForm(name);
  return name;
}

// A name of the next cabinet that stays in the same folder: no path, no drive, no stream.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxCabinetName && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string_view::npos;
}

enum class Outcome { kListed, kFailed, kCancelled };

// Lists the files of one cabinet that do not continue from the previous one, and gives the name
// it has for the next cabinet of its set in *next_name.
Outcome ListCabinet(ListerOutput& out, CabinetKit& kit, RandomAccessSource& cabinet,
                    const CabinetHeader& header, std::string* next_name) {
  // The cabinet's headers and records are read many times in small pieces: from a window.
  io::BufferedSource source(cabinet);
  const std::optional<CabDirectory> directory = kit.Read(source);
  if (!directory) return Outcome::kFailed;
  const std::optional<std::vector<bool>> continued = ContinuedFiles(source, header);
  if (!continued) return Outcome::kFailed;
  out.Expect(continued->size());
  size_t i = 0;
  for (; i < directory->files.size(); ++i) {
    if (i >= continued->size()) return Outcome::kFailed;
    if ((*continued)[i]) continue;
    const CabFileRecord& file = directory->files[i];
    const std::string name =
        NameInListForm(directory->NameOf(file), file.attributes, kit.plain_names());
    const bool is_directory = name.empty() || name.back() == '\\';
    if (!out.Add(name, file.size, file.dos_time, is_directory)) return Outcome::kCancelled;
  }
  if (i != continued->size()) return Outcome::kFailed;
  *next_name = directory->next_cabinet;
  return Outcome::kListed;
}

}  // namespace

int ListCabSource(ModuleState& state, io::RandomAccessSource& first,
                  const CabinetOpener& open_next) {
  std::optional<CabinetHeader> header = ReadCabinetHeader(first);
  if (!header) return 0;
  const int file_count = header->file_count;
  const std::unique_ptr<CabinetKit> kit = CabinetKit::Start();
  if (!kit) return 0;

  ListerOutput out(state);
  RandomAccessSource* cabinet = &first;
  std::unique_ptr<RandomAccessSource> next;  // the cabinet after the first being read
  for (int followed = 0;; ++followed) {
    std::string next_name;
    switch (ListCabinet(out, *kit, *cabinet, *header, &next_name)) {
      case Outcome::kCancelled:
        return -1;
      case Outcome::kFailed:
        return 0;
      case Outcome::kListed:
        break;
    }
    if (followed == kMaxCabinetsFollowed || !IsPlainName(next_name) || !open_next) break;
    next = open_next(next_name);
    if (!next) break;  // not beside it: the set ends here for us
    // The next cabinet must be the next one of the same set.
    const std::optional<CabinetHeader> next_header = ReadCabinetHeader(*next);
    if (!next_header || next_header->set_id != header->set_id ||
        next_header->index != static_cast<uint16_t>(header->index + 1)) {
      return 0;
    }
    header = next_header;
    cabinet = next.get();
  }
  return file_count;
}

int ListCab(ModuleState& state, const ArchiveToList& archive) {
  Result<std::unique_ptr<io::FileSource>> source = io::FileSource::Open(archive.path);
  if (!source.ok()) return 0;
  // The set's other cabinets are looked for in the first one's folder.
  const std::string folder = FolderOf(archive.path);
  const CabinetOpener open_next = [&folder](std::string_view name) {
    return OpenPartOrNull(folder + std::string(name));
  };
  return ListCabSource(state, **source, open_next);
}

}  // namespace lumatree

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
// What we announce, as Windows' own cabinet library (FDI, which the Windows build uses behind this
// lister) announces when it enumerates a cabinet: each file in cabinet order with its name, size
// and DOS date and time; not the files continued from a previous cabinet; and, when the cabinet
// continues into the next of its set and that cabinet lies beside it, the next cabinet's files
// too, and so on along the set. A cabinet whose format version is not 1.3 is refused. The result
// is the first cabinet's file count, 0 when a cabinet failed to read (what was listed before
// stays), -1 on cancel.
//
// Reading strategy. libmspack's cabinet decompressor reads and checks each cabinet's headers
// (folders, reserved areas, set links, files) through a file system of our own that serves reads
// from byte sources, so tests feed cabinets from memory. libmspack does not say which files are
// continued from a previous cabinet, so a walk of our own over the CFFILE records reads that from
// their folder index; libmspack lists the records one for one (it refuses a cabinet with a bad
// index), so the walk's flags pair with its files by position.
//
// Names. A name is UTF-8 when its attributes carry 0x80 (_A_NAME_IS_UTF), ISO-8859-1 otherwise;
// both are converted to the ANSI code page, and every '/' becomes '\'.
#include <mspack.h>

#include <algorithm>
#include <array>
#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <optional>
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
using io::ReadExactly;

constexpr size_t kHeaderSize = 36;
constexpr uint8_t kVersionMajor = 1, kVersionMinor = 3;
constexpr uint16_t kContinuedFromPrevious = 0xFFFD;
constexpr uint16_t kContinuedPreviousAndNext = 0xFFFF;
constexpr size_t kFileRecordSize = 16;
constexpr size_t kMaxNameSize = 256;  // with its zero byte, as the format allows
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

// Reads exactly buffer.size() bytes at pos; false when fewer are there.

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

// ---------------------------------------------------------------------------------------------
// libmspack's file system over byte sources. Cabinets are opened by the names registered here;
// libmspack reads a cabinet's headers when it opens it and keeps no file open afterwards.

struct SourceFile {
  RandomAccessSource* source;
  uint64_t position = 0;
};

struct SourceSystem {
  mspack_system base;  // first: libmspack hands this pointer back as "self"
  std::map<std::string, RandomAccessSource*, std::less<>> sources;
};

SourceFile* AsFile(mspack_file* file) {
  return reinterpret_cast<SourceFile*>(file);
}

mspack_file* SystemOpen(mspack_system* self, const char* filename, int mode) {
  auto* system = reinterpret_cast<SourceSystem*>(self);
  if (mode != MSPACK_SYS_OPEN_READ) return nullptr;
  const auto it = system->sources.find(std::string_view(filename));
  if (it == system->sources.end()) return nullptr;
  return reinterpret_cast<mspack_file*>(new SourceFile{it->second});
}

void SystemClose(mspack_file* file) {
  delete AsFile(file);
}

int SystemRead(mspack_file* file, void* buffer, int bytes) {
  SourceFile* f = AsFile(file);
  if (bytes < 0) return -1;
  Result<size_t> got = f->source->ReadAt(
      f->position, std::span(static_cast<std::byte*>(buffer), static_cast<size_t>(bytes)));
  if (!got.ok()) return -1;
  f->position += *got;
  return static_cast<int>(*got);
}

int SystemWrite(mspack_file*, void*, int) {
  return -1;
}

int SystemSeek(mspack_file* file, off_t offset, int mode) {
  SourceFile* f = AsFile(file);
  int64_t origin = 0;
  switch (mode) {
    case MSPACK_SYS_SEEK_START:
      break;
    case MSPACK_SYS_SEEK_CUR:
      origin = static_cast<int64_t>(f->position);
      break;
    case MSPACK_SYS_SEEK_END:
      origin = static_cast<int64_t>(f->source->Size());
      break;
    default:
      return -1;
  }
  if (offset < 0 && origin < -static_cast<int64_t>(offset)) return -1;
  f->position = static_cast<uint64_t>(origin + offset);
  return 0;
}

off_t SystemTell(mspack_file* file) {
  return static_cast<off_t>(AsFile(file)->position);
}

// libmspack's warnings are not shown: a listing reports nothing but its entries.
void SystemMessage(mspack_file*, const char*, ...) {}

void* SystemAlloc(mspack_system*, size_t bytes) {
  return std::malloc(bytes);
}
void SystemFree(void* ptr) {
  std::free(ptr);
}
void SystemCopy(void* src, void* dest, size_t bytes) {
  std::memmove(dest, src, bytes);
}

struct DecompressorDeleter {
  void operator()(mscab_decompressor* d) const { mspack_destroy_cab_decompressor(d); }
};

// A cabinet opened by libmspack, closed through its decompressor.
class OpenCabinet {
 public:
  OpenCabinet(mscab_decompressor* decompressor, mscabd_cabinet* cabinet)
      : decompressor_(decompressor), cabinet_(cabinet) {}
  ~OpenCabinet() {
    if (cabinet_ != nullptr) decompressor_->close(decompressor_, cabinet_);
  }
  OpenCabinet(const OpenCabinet&) = delete;
  OpenCabinet& operator=(const OpenCabinet&) = delete;
  mscabd_cabinet* get() const { return cabinet_; }

 private:
  mscab_decompressor* decompressor_;
  mscabd_cabinet* cabinet_;
};

std::string NameInListForm(const mscabd_file& file) {
  const std::string_view stored(file.filename != nullptr ? file.filename : "");
  std::string name;
  const bool ascii = std::all_of(stored.begin(), stored.end(),
                                 [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (ascii) {
    name.assign(stored);  // the same in every one of these character sets
  } else if ((file.attribs & MSCAB_ATTRIB_UTF_NAME) != 0) {
    name = platform::Utf8ToAnsi(stored);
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

uint32_t DosTimeOf(const mscabd_file& file) {
  return PackDosTime(file.date_y, file.date_m, file.date_d, file.time_h, file.time_m, file.time_s);
}

// A name of the next cabinet that stays in the same folder.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." &&
         name.find_first_of("/\\") == std::string_view::npos;
}

enum class Outcome { kListed, kFailed, kCancelled };

// Lists the files of one opened cabinet that do not continue from the previous one.
Outcome ListCabinet(ListerOutput& out, RandomAccessSource& source, const CabinetHeader& header,
                    const mscabd_cabinet& cabinet) {
  const std::optional<std::vector<bool>> continued = ContinuedFiles(source, header);
  if (!continued) return Outcome::kFailed;
  out.Expect(continued->size());
  size_t i = 0;
  for (const mscabd_file* file = cabinet.files; file != nullptr; file = file->next, ++i) {
    if (i >= continued->size()) return Outcome::kFailed;
    if ((*continued)[i]) continue;
    const std::string name = NameInListForm(*file);
    const bool is_directory = name.empty() || name.back() == '\\';
    if (!out.Add(name, file->length, DosTimeOf(*file), is_directory)) return Outcome::kCancelled;
  }
  return i == continued->size() ? Outcome::kListed : Outcome::kFailed;
}

}  // namespace

int ListCabSource(ModuleState& state, io::RandomAccessSource& first,
                  const CabinetOpener& open_next) {
  std::optional<CabinetHeader> header = ReadCabinetHeader(first);
  if (!header) return 0;
  const int file_count = header->file_count;

  SourceSystem system{};
  system.base.open = SystemOpen;
  system.base.close = SystemClose;
  system.base.read = SystemRead;
  system.base.write = SystemWrite;
  system.base.seek = SystemSeek;
  system.base.tell = SystemTell;
  system.base.message = SystemMessage;
  system.base.alloc = SystemAlloc;
  system.base.free = SystemFree;
  system.base.copy = SystemCopy;
  const std::unique_ptr<mscab_decompressor, DecompressorDeleter> decompressor(
      mspack_create_cab_decompressor(&system.base));
  if (!decompressor) return 0;

  // The cabinets of the set, each read through a buffered source and registered by its index.
  std::vector<std::unique_ptr<io::RandomAccessSource>> next_files;
  std::vector<std::unique_ptr<io::BufferedSource>> buffers;
  std::vector<std::unique_ptr<OpenCabinet>> cabinets;
  const auto open = [&](io::RandomAccessSource& source) -> mscabd_cabinet* {
    buffers.push_back(std::make_unique<io::BufferedSource>(source));
    const std::string key = std::to_string(buffers.size());
    system.sources[key] = buffers.back().get();
    mscabd_cabinet* cabinet = decompressor->open(decompressor.get(), key.c_str());
    cabinets.push_back(std::make_unique<OpenCabinet>(decompressor.get(), cabinet));
    return cabinet;
  };

  ListerOutput out(state);
  mscabd_cabinet* cabinet = open(first);
  if (cabinet == nullptr) return 0;
  switch (ListCabinet(out, *buffers.back(), *header, *cabinet)) {
    case Outcome::kCancelled:
      return -1;
    case Outcome::kFailed:
      return 0;
    case Outcome::kListed:
      break;
  }

  for (int followed = 0; followed < kMaxCabinetsFollowed; ++followed) {
    if ((cabinet->flags & MSCAB_HDR_NEXTCAB) == 0 || cabinet->nextname == nullptr) break;
    const std::string_view next_name(cabinet->nextname);
    if (!IsPlainName(next_name) || !open_next) break;
    std::unique_ptr<io::RandomAccessSource> next = open_next(next_name);
    if (!next) break;  // not beside it: the set ends here for us
    // The next cabinet must be the next one of the same set.
    const std::optional<CabinetHeader> next_header = ReadCabinetHeader(*next);
    if (!next_header || next_header->set_id != header->set_id ||
        next_header->index != static_cast<uint16_t>(header->index + 1)) {
      return 0;
    }
    next_files.push_back(std::move(next));
    cabinet = open(*next_files.back());
    if (cabinet == nullptr) return 0;
    header = next_header;
    switch (ListCabinet(out, *buffers.back(), *header, *cabinet)) {
      case Outcome::kCancelled:
        return -1;
      case Outcome::kFailed:
        return 0;
      case Outcome::kListed:
        break;
    }
  }
  return file_count;
}

int ListCab(ModuleState& state, const ArchiveToList& archive) {
  Result<std::unique_ptr<io::FileSource>> source = io::FileSource::Open(archive.path);
  if (!source.ok()) return 0;
  // The set's other cabinets are looked for in the first one's folder.
  const size_t slash = archive.path.rfind('\\');
  const std::string folder = slash == std::string::npos ? "" : archive.path.substr(0, slash + 1);
  const CabinetOpener open_next =
      [&folder](std::string_view name) -> std::unique_ptr<io::RandomAccessSource> {
    Result<std::unique_ptr<io::FileSource>> file = io::FileSource::Open(folder + std::string(name));
    if (!file.ok()) return nullptr;
    return std::move(file).value();
  };
  return ListCabSource(state, **source, open_next);
}

std::string CabinetKitCredit() {
  // libmspack reports the version of its interface, not of its release.
  return "- libmspack (interface " + std::to_string(mspack_version(MSPACK_VER_LIBRARY)) +
         ") by Stuart Caie, cabextract.org.uk/libmspack\n";
}

}  // namespace lumatree

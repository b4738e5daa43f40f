// The ZIP lister: the entries of a ZIP or JAR archive, from its central directory, or from its
// local headers when the central directory cannot be found.
//
// minizip finds the end-of-central-directory record (or its Zip64 form), walks the central
// directory and decodes each file header; nothing is decompressed. It reads the archive through
// the file functions below, which serve its reads from a RandomAccessSource with 64-bit positions,
// so archives of 2 GiB and more open, entries of 4 GiB and more keep their full size, and tests
// and fuzzers feed the same walk from memory.
//
// Split archives. zip -s writes an archive as parts of a set size, NAME.z01, NAME.z02, ... and last
// NAME.zip, each part a "disk" numbered from 0 whose offsets count from its own start. The end
// records lie in the last part and say on which disk the central directory starts and where; its
// entries may name any disk for their data, which a listing never reads. minizip reads only
// archives of one disk, so for a split one it is shown a view of the directory alone followed by
// end records that describe it as a single disk's. The directory is usually all in the last part;
// where it starts in an earlier part, the parts from there on are opened beside it, and when one of
// them is missing nothing is listed (what the last part holds of the directory cannot be told from
// where its first entry begins). A single part that starts with the split signature (PK\7\8, or
// PK00 from PKZIP) is an ordinary archive of one disk.
//
// Damaged archives. When minizip finds no central directory to read (the end record is damaged or
// missing, as when a writer stopped before the directory or a copy was cut short), the members are
// read from the local headers before their data, front to back, as a reader of a stream would read
// them; see ListLocalHeaders. A directory that is found stays the only source, even when it is
// empty or damaged further on: local headers may belong to members that were deleted or replaced.
//
// Names. A ZIP name carries no code page of its own; the archive says how to read it, in this
// order of precedence:
//   1. general-purpose flag bit 11 set: the name is UTF-8;
//   2. an Info-ZIP Unicode Path extra field (0x7075) whose CRC-32 matches the stored name holds the
//      name in UTF-8 (a CRC that does not match means the name was changed by a tool that did not
//      know the field, so the field is stale);
//   3. made on Unix or macOS (high byte of "version made by" 3 or 19) and valid UTF-8: UTF-8, as
//      Info-ZIP and most archivers there store names without setting the flag;
//   4. anything else: the DOS (OEM) code page, as DOS and Windows archivers store names. A local
//      header does not say where it was made: a name read from one that is valid UTF-8 is taken as
//      UTF-8 (Info-ZIP on Unix writes names so; a DOS name with letters beyond ASCII is hardly
//      ever valid UTF-8 by chance), any other as OEM.
// The name is then converted to the ANSI code page and every '/' becomes '\'. A name is relative to
// the archive: separators at its start (an absolute path, as some archivers store one) and doubled
// slashes name no folder and are dropped. A directory is a name ending in a separator, or an entry
// whose attributes say directory; its name ends in '\'.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/byte_reader.h"
#include "listers/entry_name.h"
#include "listers/listers.h"
#include "listers/minizip_api.h"
#include "listers/zlib_api.h"
#include "platform/platform.h"

namespace lumatree {
namespace {

using namespace io;
using namespace listers;

// File-name and extra-field lengths are 16-bit fields: these buffers hold any of them whole.
constexpr size_t kNameBufferSize = 65536;
constexpr size_t kExtraBufferSize = 65535;

constexpr uLong kUtf8NameFlag = 1u << 11;
constexpr uint16_t kZip64ExtraId = 0x0001;
constexpr uint16_t kUnicodePathExtraId = 0x7075;
// A 32-bit size field that says "see the Zip64 extra field".
constexpr ZPOS64_T kZip64SizeMarker = 0xFFFFFFFF;
constexpr uint8_t kUnicodePathVersion = 1;
// "Version made by" hosts (its high byte).
constexpr unsigned kHostFat = 0;
constexpr unsigned kHostUnix = 3;
constexpr unsigned kHostHpfs = 6;
constexpr unsigned kHostNtfs = 11;
constexpr unsigned kHostVfat = 14;
constexpr unsigned kHostMacOsX = 19;
// The host of an entry read from its local header, which does not name one: no host byte is this.
constexpr unsigned kHostUnknown = 0x100;
// External attributes: the MS-DOS attribute byte, or a Unix mode in the high half.
constexpr uLong kDosDirectoryAttribute = 0x10;
constexpr uLong kUnixFileTypeMask = 0170000;
constexpr uLong kUnixDirectory = 0040000;

// minizip reads a central header a few bytes at a time (most fields one byte per call); these
// calls are served from a window of the source read ahead.
constexpr size_t kReadAhead = 64 * 1024;

// The end of the central directory: the end record after it, at most 65535 bytes of archive comment
// before the end of the file, and in a Zip64 archive the Zip64 end record and its locator before
// the end record. The fields of each, in order:
//   end record     signature | this disk u16 | directory's disk u16 | entries here u16 |
//                  entries u16 | directory size u32 | directory offset u32 | comment size u16
//   Zip64 locator  signature | Zip64 end record's disk u32 | its offset u64 | disks u32
//   Zip64 record   signature | size of the rest u64 | made by u16 | needed u16 | this disk u32 |
//                  directory's disk u32 | entries here u64 | entries u64 | directory size u64 |
//                  directory offset u64
constexpr std::string_view kEndSignature = "PK\x05\x06";
constexpr std::string_view kZip64LocatorSignature = "PK\x06\x07";
constexpr std::string_view kZip64EndSignature = "PK\x06\x06";
constexpr size_t kEndSize = 22;
constexpr size_t kZip64LocatorSize = 20;
constexpr size_t kZip64EndSize = 56;
constexpr size_t kMaxCommentSize = 0xFFFF;
constexpr uint16_t kZip64Version = 45;
constexpr uint16_t kNoCount16 = 0xFFFF;
constexpr uint32_t kNoValue32 = 0xFFFFFFFF;
// Every part that holds some of the central directory stays open while it is read. A directory over
// this many parts is not listed: at zip's smallest part size (64 KiB) that is a directory of
// several hundred thousand entries, far beyond any real set, and a damaged record naming disks at
// random must not open files without end.
constexpr uint32_t kMaxPartsOpened = 1000;

// ---------------------------------------------------------------------------------------------
// minizip's file functions over a RandomAccessSource. minizip opens the "file" once; the stream
// handle it gets back is this object, which keeps the position and the read-ahead window.

struct MinizipStream {
  RandomAccessSource* source;
  uint64_t position = 0;
  bool failed = false;
  std::vector<std::byte> window{};  // bytes of the source from window_start on
  uint64_t window_start = 0;
};

voidpf ZCALLBACK OpenSource(voidpf opaque, const void* /*filename*/, int mode) {
  if ((mode & ZLIB_FILEFUNC_MODE_READWRITEFILTER) != ZLIB_FILEFUNC_MODE_READ) return nullptr;
  return opaque;
}

uLong ZCALLBACK ReadSource(voidpf /*opaque*/, voidpf stream, void* buffer, uLong size) {
  auto* s = static_cast<MinizipStream*>(stream);
  const std::span<std::byte> out(static_cast<std::byte*>(buffer), size);
  if (size >= kReadAhead) {
    Result<size_t> got = s->source->ReadAt(s->position, out);
    if (!got.ok()) {
      s->failed = true;
      return 0;
    }
    s->position += *got;
    return static_cast<uLong>(*got);
  }
  const bool in_window =
      s->position >= s->window_start && s->position - s->window_start + size <= s->window.size();
  if (!in_window) {
    s->window.resize(kReadAhead);
    Result<size_t> got = s->source->ReadAt(s->position, s->window);
    if (!got.ok()) {
      s->window.clear();
      s->failed = true;
      return 0;
    }
    s->window.resize(*got);
    s->window_start = s->position;
  }
  const size_t offset = static_cast<size_t>(s->position - s->window_start);
  const size_t n = std::min<size_t>(size, s->window.size() - offset);
  std::memcpy(buffer, s->window.data() + offset, n);
  s->position += n;
  return static_cast<uLong>(n);
}

uLong ZCALLBACK WriteSource(voidpf, voidpf, const void*, uLong) {
  return 0;
}

ZPOS64_T ZCALLBACK TellSource(voidpf /*opaque*/, voidpf stream) {
  return static_cast<MinizipStream*>(stream)->position;
}

long ZCALLBACK SeekSource(voidpf /*opaque*/, voidpf stream, ZPOS64_T offset, int origin) {
  auto* s = static_cast<MinizipStream*>(stream);
  uint64_t base = 0;
  switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET:
      base = 0;
      break;
    case ZLIB_FILEFUNC_SEEK_CUR:
      base = s->position;
      break;
    case ZLIB_FILEFUNC_SEEK_END:
      base = s->source->Size();
      break;
    default:
      return -1;
  }
  // minizip steps back by passing a negative offset as an unsigned one, as stdio's fseeko would
  // take it: the sum wraps to the position before. A position past the end is allowed (a read
  // there gives nothing); one before the start is not.
  const uint64_t target = base + offset;
  if (target > static_cast<uint64_t>(INT64_MAX)) return -1;
  s->position = target;
  return 0;
}

int ZCALLBACK CloseSource(voidpf, voidpf) {
  return 0;
}

int ZCALLBACK ErrorOfSource(voidpf /*opaque*/, voidpf stream) {
  return static_cast<MinizipStream*>(stream)->failed ? 1 : 0;
}

struct UnzCloser {
  const MinizipApi* minizip;
  void operator()(unzFile file) const { minizip->close(file); }
};
using UnzipHandle = std::unique_ptr<std::remove_pointer_t<unzFile>, UnzCloser>;

// ---------------------------------------------------------------------------------------------
// Names

// The data of the first block with this id in an extra field. A damaged block ends the search, and
// so does a piece too short to be a block: some writers (zipalign, some JAR tools) pad extra fields
// with zero bytes that need not make whole blocks. minizip's own walk of the field, for the Zip64
// block, skips such a piece the same way.
std::optional<std::span<const std::byte>> FindExtraBlock(std::span<const std::byte> extra,
                                                         uint16_t wanted) {
  ByteReader in(extra);
  while (in.remaining() >= 4) {
    const uint16_t id = in.U16Le();
    const uint16_t size = in.U16Le();
    const std::span<const std::byte> data = in.Bytes(size);
    if (!in.ok()) break;
    if (id == wanted) return data;
  }
  return std::nullopt;
}

// The UTF-8 name of an Info-ZIP Unicode Path extra field that belongs to stored_name, if the extra
// field holds one.
std::optional<std::string_view> UnicodePathOf(std::span<const std::byte> extra,
                                              std::string_view stored_name) {
  const std::optional<std::span<const std::byte>> block =
      FindExtraBlock(extra, kUnicodePathExtraId);
  if (!block) return std::nullopt;
  ByteReader field(*block);
  const uint8_t version = field.U8();
  const uint32_t name_crc = field.U32Le();
  const std::span<const std::byte> name = field.Rest();
  if (!field.ok() || version != kUnicodePathVersion) return std::nullopt;
  if (Crc32(stored_name.data(), stored_name.size()) != name_crc) return std::nullopt;
  return std::string_view(reinterpret_cast<const char*>(name.data()), name.size());
}

// The uncompressed size in the Zip64 extra field: its first value when the header's own field holds
// the marker. minizip reads this field itself where unsigned long has 32 bits, but compares the
// header's field with a 64-bit marker where unsigned long has 64, so there it never takes the
// 64-bit size and leaves the marker in place.
std::optional<uint64_t> Zip64UncompressedSize(std::span<const std::byte> extra) {
  const std::optional<std::span<const std::byte>> block = FindExtraBlock(extra, kZip64ExtraId);
  if (!block) return std::nullopt;
  ByteReader field(*block);
  const uint64_t uncompressed = field.U64Le();
  if (!field.ok()) return std::nullopt;
  return uncompressed;
}

// Leaves out what would become a folder with an empty name below the archive: the separators a
// name starts with ('/', or '\' from DOS and Windows archivers), and every slash after a slash.
// The name is in the ANSI code page, which may be a double-byte one whose trail bytes include '\'
// but never '/': a backslash is only taken as a separator at the start, where no trail byte can be.
void DropEmptyComponents(std::string& name) {
  const size_t start = name.find_first_not_of("/\\");
  name.erase(0, start == std::string::npos ? name.size() : start);
  name.erase(
      std::unique(name.begin(), name.end(), [](char a, char b) { return a == '/' && b == '/'; }),
      name.end());
}

// Names are C strings in every reader of the format: a NUL ends them.

unsigned HostOf(const unz_file_info64& info) {
  return static_cast<unsigned>(info.version >> 8) & 0xFF;
}

// The name in the list's form. flag is the general-purpose flag, host that of "version made by"
// (kHostUnknown when the header has none).
std::string DecodeName(std::string_view stored, uLong flag, unsigned host,
                       std::span<const std::byte> extra) {
  std::string name;
  if ((flag & kUtf8NameFlag) != 0) {
    name = platform::Utf8ToAnsi(UpToNul(stored));
  } else if (const std::optional<std::string_view> unicode = UnicodePathOf(extra, stored)) {
    name = platform::Utf8ToAnsi(UpToNul(*unicode));
  } else {
    const std::string_view text = UpToNul(stored);
    if ((host == kHostUnix || host == kHostMacOsX || host == kHostUnknown) && IsValidUtf8(text)) {
      name = platform::Utf8ToAnsi(text);
    } else {
      name = platform::OemToAnsi(text);
    }
  }
  DropEmptyComponents(name);
  // After the conversion: in a double-byte OEM code page a trail byte may look like a separator.
  ToListForm(name);
  return name;
}

// Whether the attributes mark a directory. DOS and Windows archivers store directories as names
// ending in a slash, but some leave the slash out and set the directory attribute only.
bool IsDirectoryByAttributes(const unz_file_info64& info) {
  const unsigned host = HostOf(info);
  const bool unix_mode = host == kHostUnix || host == kHostMacOsX;
  const bool dos_attributes =
      unix_mode || host == kHostFat || host == kHostHpfs || host == kHostNtfs || host == kHostVfat;
  if (dos_attributes && (info.external_fa & kDosDirectoryAttribute) != 0) return true;
  return unix_mode && ((info.external_fa >> 16) & kUnixFileTypeMask) == kUnixDirectory;
}

// ---------------------------------------------------------------------------------------------
// Split archives

// What the end records of the last part say about the central directory.
struct DirectoryEnd {
  uint32_t this_disk = 0;
  uint32_t directory_disk = 0;  // where the directory starts
  uint64_t entries = 0;
  uint64_t directory_size = 0;
  uint64_t directory_offset = 0;  // from the start of directory_disk
  uint64_t records_start = 0;     // where the end records begin in the last part

  bool IsSplit() const { return this_disk != 0 || directory_disk != 0; }
};

bool SignatureAt(std::span<const std::byte> bytes, std::string_view signature) {
  return bytes.size() >= signature.size() &&
         std::memcmp(bytes.data(), signature.data(), signature.size()) == 0;
}

// The end records, found as minizip finds them: the last end record signature in the file's tail,
// and a Zip64 locator right before it. Nothing when they are not whole; minizip then decides.
std::optional<DirectoryEnd> ReadDirectoryEnd(RandomAccessSource& source) {
  const uint64_t size = source.Size();
  std::vector<std::byte> tail(
      static_cast<size_t>(std::min<uint64_t>(size, kEndSize + kMaxCommentSize)));
  const uint64_t tail_start = size - tail.size();
  if (!ReadExactly(source, tail_start, tail)) return std::nullopt;
  const size_t at = std::string_view(reinterpret_cast<const char*>(tail.data()), tail.size())
                        .rfind(kEndSignature);
  if (at == std::string_view::npos) return std::nullopt;
  ByteReader end(std::span<const std::byte>(tail).subspan(at));
  end.Skip(kEndSignature.size());
  DirectoryEnd result;
  result.this_disk = end.U16Le();
  result.directory_disk = end.U16Le();
  end.U16Le();  // entries on this disk
  result.entries = end.U16Le();
  result.directory_size = end.U32Le();
  result.directory_offset = end.U32Le();
  if (!end.ok()) return std::nullopt;
  result.records_start = tail_start + at;

  std::array<std::byte, kZip64LocatorSize> locator_bytes;
  if (result.records_start < kZip64LocatorSize) return result;
  const uint64_t locator_pos = result.records_start - kZip64LocatorSize;
  if (!ReadExactly(source, locator_pos, locator_bytes) ||
      !SignatureAt(locator_bytes, kZip64LocatorSignature)) {
    return result;
  }
  ByteReader locator(locator_bytes);
  locator.Skip(kZip64LocatorSignature.size());
  const uint32_t record_disk = locator.U32Le();
  const uint64_t record_pos = locator.U64Le();
  const uint32_t disks = locator.U32Le();
  // Writers put the Zip64 end record in the last part, before its locator.
  if (disks == 0 || record_disk != disks - 1 || record_pos > locator_pos ||
      locator_pos - record_pos < kZip64EndSize) {
    return std::nullopt;
  }
  std::array<std::byte, kZip64EndSize> record_bytes;
  if (!ReadExactly(source, record_pos, record_bytes) ||
      !SignatureAt(record_bytes, kZip64EndSignature)) {
    return std::nullopt;
  }
  ByteReader record(record_bytes);
  record.Skip(kZip64EndSignature.size() + 8 + 2 + 2);  // size of the rest, made by, needed
  result.this_disk = record.U32Le();
  result.directory_disk = record.U32Le();
  record.U64Le();  // entries on this disk
  result.entries = record.U64Le();
  result.directory_size = record.U64Le();
  result.directory_offset = record.U64Le();
  result.records_start = record_pos;
  return result;
}

void PutLe(std::string& out, uint64_t value, size_t bytes) {
  for (size_t i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

// The central directory of a split archive, gathered from the parts that hold it, followed by end
// records that describe it as the whole of an archive of one disk: what minizip is given to read.
class SingleDiskView final : public RandomAccessSource {
 public:
  // Appends length bytes of part from offset on. The part must outlive the view, or be kept by it.
  void Append(RandomAccessSource& part, uint64_t offset, uint64_t length) {
    pieces_.push_back({&part, offset, length});
    directory_size_ += length;
  }
  void Keep(std::unique_ptr<RandomAccessSource> part) { kept_.push_back(std::move(part)); }

  // Ends the view with the end records of a directory of this many entries at offset 0, in their
  // Zip64 form, which holds any count and size and which minizip reads whenever it is there.
  void Finish(uint64_t entries) {
    std::string& out = end_records_;
    out.assign(kZip64EndSignature);
    PutLe(out, kZip64EndSize - 12, 8);  // the size of the rest of the record
    PutLe(out, kZip64Version, 2);       // made by
    PutLe(out, kZip64Version, 2);       // needed
    PutLe(out, 0, 4);                   // this disk
    PutLe(out, 0, 4);                   // the directory's disk
    PutLe(out, entries, 8);             // entries on this disk
    PutLe(out, entries, 8);
    PutLe(out, directory_size_, 8);
    PutLe(out, 0, 8);  // the directory's offset
    out += kZip64LocatorSignature;
    PutLe(out, 0, 4);                // the Zip64 end record's disk
    PutLe(out, directory_size_, 8);  // and its offset
    PutLe(out, 1, 4);                // disks
    out += kEndSignature;
    PutLe(out, 0, 2);  // this disk
    PutLe(out, 0, 2);  // the directory's disk
    PutLe(out, kNoCount16, 2);
    PutLe(out, kNoCount16, 2);
    PutLe(out, kNoValue32, 4);
    PutLe(out, kNoValue32, 4);
    PutLe(out, 0, 2);  // comment size
  }

  Result<size_t> ReadAt(uint64_t pos, std::span<std::byte> buffer) override {
    size_t done = 0;
    uint64_t start = 0;  // the view's position of the piece
    for (const Piece& piece : pieces_) {
      const uint64_t at = pos + done;
      if (done < buffer.size() && at >= start && at - start < piece.length) {
        const size_t want = static_cast<size_t>(
            std::min<uint64_t>(buffer.size() - done, piece.length - (at - start)));
        Result<size_t> got =
            piece.part->ReadAt(piece.offset + (at - start), buffer.subspan(done, want));
        if (!got.ok()) return got.status();
        // The parts' sizes were checked when the view was made.
        if (*got != want) return Status::IoError("split ZIP archive: a part became shorter");
        done += want;
      }
      start += piece.length;
    }
    const uint64_t at = pos + done;
    if (done < buffer.size() && at >= directory_size_ &&
        at - directory_size_ < end_records_.size()) {
      const size_t offset = static_cast<size_t>(at - directory_size_);
      const size_t n = std::min(buffer.size() - done, end_records_.size() - offset);
      std::memcpy(buffer.data() + done, end_records_.data() + offset, n);
      done += n;
    }
    return done;
  }
  uint64_t Size() const override { return directory_size_ + end_records_.size(); }

 private:
  struct Piece {
    RandomAccessSource* part;
    uint64_t offset;
    uint64_t length;
  };
  std::vector<Piece> pieces_;
  std::vector<std::unique_ptr<RandomAccessSource>> kept_;
  uint64_t directory_size_ = 0;
  std::string end_records_;
};

// The view of a split archive's central directory, or nothing when a part that holds some of it is
// missing or shorter than the end records say.
std::unique_ptr<SingleDiskView> GatherDirectory(RandomAccessSource& last, const DirectoryEnd& end,
                                                const ZipPartOpener& open_part) {
  if (end.directory_disk > end.this_disk || end.this_disk - end.directory_disk >= kMaxPartsOpened) {
    return nullptr;
  }
  auto view = std::make_unique<SingleDiskView>();
  uint64_t remaining = end.directory_size;
  uint64_t offset = end.directory_offset;
  for (uint32_t disk = end.directory_disk; disk < end.this_disk && remaining > 0; ++disk) {
    std::unique_ptr<RandomAccessSource> part = open_part ? open_part(disk) : nullptr;
    if (!part || offset > part->Size()) return nullptr;
    const uint64_t n = std::min(remaining, part->Size() - offset);
    view->Append(*part, offset, n);
    view->Keep(std::move(part));
    remaining -= n;
    offset = 0;  // a directory continued in the next part goes on at its start
  }
  if (remaining > 0) {
    // The rest lies in the last part, before the end records.
    if (offset > end.records_start || remaining > end.records_start - offset) return nullptr;
    view->Append(last, offset, remaining);
  }
  view->Finish(end.entries);
  return view;
}

// The file of a split archive's part: NAME.z01 for disk 0, NAME.z02 for disk 1, ... (NAME.z100
// past 99), beside the last part, with a 'Z' when the last part's extension is upper case.
std::string PartPath(std::string_view last_path, uint32_t disk) {
  const size_t slash = last_path.rfind('\\');
  const size_t name_start = slash == std::string_view::npos ? 0 : slash + 1;
  size_t dot = last_path.rfind('.');
  if (dot == std::string_view::npos || dot < name_start) dot = last_path.size();
  const bool upper = dot + 1 < last_path.size() && last_path[dot + 1] == 'Z';
  const std::string number = std::to_string(uint64_t{disk} + 1);
  return std::string(last_path.substr(0, dot)) + (upper ? ".Z" : ".z") +
         (number.size() < 2 ? "0" : "") + number;
}

// ---------------------------------------------------------------------------------------------
// Local headers

// Each member's data follows its local header:
//   signature | version needed u16 | flags u16 | method u16 | time u16 | date u16 | CRC-32 u32 |
//   compressed size u32 | uncompressed size u32 | name length u16 | extra length u16 | name | extra
// A member written with flag bit 3 had sizes unknown when its header was written (the fields are
// zero): they follow the data in a data descriptor,
//   [signature] | CRC-32 u32 | compressed size | uncompressed size
// whose sizes have 8 bytes in a Zip64 member and 4 otherwise, and whose signature some writers
// leave out.
constexpr std::string_view kLocalSignature = "PK\x03\x04";
constexpr std::string_view kCentralSignature = "PK\x01\x02";
constexpr std::string_view kDescriptorSignature = "PK\x07\x08";
constexpr size_t kLocalHeaderSize = 30;
constexpr size_t kLocalFlags = 6;
constexpr size_t kLocalTime = 10;
constexpr size_t kLocalDate = 12;
constexpr size_t kLocalCompressedSize = 18;
constexpr size_t kLocalUncompressedSize = 22;
constexpr size_t kLocalNameLength = 26;
constexpr size_t kLocalExtraLength = 28;
constexpr uint16_t kDataDescriptorFlag = 1u << 3;
// A data descriptor's fields after its signature: CRC-32 and the two sizes.
constexpr size_t kDescriptorFields32 = 4 + 4 + 4;
constexpr size_t kDescriptorFields64 = 4 + 8 + 8;
// A self-extracting archive starts with its program: the walk starts at the first local header
// within this many bytes. Such programs are a few hundred kilobytes; looking further would take
// some signature in any large file for an archive.
constexpr uint64_t kMaxStubSize = 1 << 20;
// How much of a member's data the search for its data descriptor reads at a time.
constexpr size_t kScanChunk = 64 * 1024;

// Where the walk starts: the first local header signature within kMaxStubSize bytes.
std::optional<uint64_t> FirstLocalHeader(RandomAccessSource& source) {
  std::vector<std::byte> head(static_cast<size_t>(
      std::min<uint64_t>(source.Size(), kMaxStubSize + kLocalSignature.size() - 1)));
  if (!ReadExactly(source, 0, head)) return std::nullopt;
  const size_t at = std::string_view(reinterpret_cast<const char*>(head.data()), head.size())
                        .find(kLocalSignature);
  if (at == std::string_view::npos) return std::nullopt;
  return at;
}

// The sizes a local header gives: its own fields, or where a field holds the marker, the Zip64
// extra field's values, uncompressed first, each present only for a field that holds the marker.
struct LocalSizes {
  uint64_t compressed;
  uint64_t uncompressed;
};

LocalSizes SizesOf(uint32_t compressed, uint32_t uncompressed, std::span<const std::byte> extra) {
  LocalSizes sizes{compressed, uncompressed};
  if (compressed != kZip64SizeMarker && uncompressed != kZip64SizeMarker) return sizes;
  const std::optional<std::span<const std::byte>> block = FindExtraBlock(extra, kZip64ExtraId);
  if (!block) return sizes;
  ByteReader field(*block);
  if (uncompressed == kZip64SizeMarker) {
    const uint64_t value = field.U64Le();
    if (field.ok()) sizes.uncompressed = value;
  }
  if (compressed == kZip64SizeMarker) {
    const uint64_t value = field.U64Le();
    if (field.ok()) sizes.compressed = value;
  }
  return sizes;
}

// The end of a member's data written with flag bit 3, and the size its data descriptor gives.
struct DescribedData {
  uint64_t uncompressed;
  uint64_t next;  // where the next header begins
};

// Whether a data descriptor may have 8-byte sizes: in a Zip64 member, or after data too long for
// 4-byte ones (some writers add no Zip64 extra field to a member they stream).
bool MayBeWide(bool zip64, uint64_t length) {
  return zip64 || length > kNoValue32;
}

// The uncompressed size in the fields of a data descriptor (after its signature, if any) of the
// form whose fields take `form` bytes, if the descriptor ends data of this length: its compressed
// size must be that length.
std::optional<uint64_t> DescribedSize(std::span<const std::byte> fields, size_t form,
                                      uint64_t length) {
  ByteReader in(fields);
  in.U32Le();  // CRC-32
  const bool wide = form == kDescriptorFields64;
  const uint64_t compressed = wide ? in.U64Le() : in.U32Le();
  const uint64_t uncompressed = wide ? in.U64Le() : in.U32Le();
  if (!in.ok() || compressed != length) return std::nullopt;
  return uncompressed;
}

// Finds the data descriptor after the data of a member written with flag bit 3: the first
// descriptor signature, or header signature with a descriptor without its signature right before
// it, whose compressed size is the distance from data_start. The 8-byte form is tried first where
// it may be. Every byte of the data is read once (the few around a chunk's edge twice), so a walk
// over many such members stays linear in the archive's size. Nothing when the file ends first:
// the member is not whole.
std::optional<DescribedData> FindDataDescriptor(RandomAccessSource& source, uint64_t data_start,
                                                bool zip64) {
  // A signature at q looks back at a descriptor before it, and on at the fields after it: the
  // chunks overlap by that much.
  constexpr size_t kBefore = kDescriptorFields64;
  constexpr size_t kAfter = 4 + kDescriptorFields64;
  constexpr size_t kForms[] = {kDescriptorFields64, kDescriptorFields32};
  const uint64_t size = source.Size();
  std::vector<std::byte> window;
  for (uint64_t from = data_start; from < size; from += kScanChunk) {
    const uint64_t window_start = from - std::min<uint64_t>(from - data_start, kBefore);
    window.resize(
        static_cast<size_t>(std::min<uint64_t>(size, from + kScanChunk + kAfter) - window_start));
    if (!ReadExactly(source, window_start, window)) return std::nullopt;
    const std::string_view text(reinterpret_cast<const char*>(window.data()), window.size());
    const std::span<const std::byte> bytes(window);
    const size_t first = static_cast<size_t>(from - window_start);
    const size_t last = std::min(text.size(), first + kScanChunk);
    for (size_t q = text.find('P', first); q < last; q = text.find('P', q + 1)) {
      const std::string_view at = text.substr(q);
      const uint64_t position = window_start + q;
      if (at.starts_with(kDescriptorSignature)) {
        const uint64_t length = position - data_start;
        for (const size_t form : kForms) {
          if (form == kDescriptorFields64 && !MayBeWide(zip64, length)) continue;
          const std::optional<uint64_t> uncompressed =
              DescribedSize(bytes.subspan(q + kDescriptorSignature.size()), form, length);
          if (uncompressed) {
            return DescribedData{*uncompressed, position + kDescriptorSignature.size() + form};
          }
        }
      }
      if (at.starts_with(kLocalSignature) || at.starts_with(kCentralSignature)) {
        for (const size_t form : kForms) {
          if (q < form || position < data_start + form) continue;
          const uint64_t length = position - form - data_start;
          if (form == kDescriptorFields64 && !MayBeWide(zip64, length)) continue;
          const std::optional<uint64_t> uncompressed =
              DescribedSize(bytes.subspan(q - form, form), form, length);
          if (uncompressed) return DescribedData{*uncompressed, position};
        }
      }
    }
  }
  return std::nullopt;
}

// The entries of the local headers from the first one on, when the central directory cannot be
// read. The walk ends at the first block that is not a local header (the central directory, the
// end records, anything else) and at a member that the file does not hold whole: its name, extra
// field or data would run past the end, or, written with flag bit 3, no descriptor ends its data.
// Such a member is not listed, since its header may be anything (a damaged archive claiming
// gigabytes, say). The data is never read but to find a descriptor.
int ListLocalHeaders(ModuleState& state, RandomAccessSource& file) {
  io::BufferedSource source(file);
  const std::optional<uint64_t> start = FirstLocalHeader(source);
  if (!start) return 0;
  ListerOutput out(state);
  const uint64_t size = source.Size();
  std::array<std::byte, kLocalHeaderSize> fixed;
  std::vector<std::byte> name_and_extra;
  for (uint64_t pos = *start;;) {
    if (!ReadExactly(source, pos, fixed) || !SignatureAt(fixed, kLocalSignature)) break;
    ByteReader header(fixed);
    const uint16_t flags = header.U16LeAt(kLocalFlags);
    // The DOS date and time word, as the central header holds it.
    const uint32_t dos_time =
        uint32_t{header.U16LeAt(kLocalDate)} << 16 | header.U16LeAt(kLocalTime);
    const uint32_t compressed = header.U32LeAt(kLocalCompressedSize);
    const uint32_t uncompressed = header.U32LeAt(kLocalUncompressedSize);
    const uint16_t name_length = header.U16LeAt(kLocalNameLength);
    const uint16_t extra_length = header.U16LeAt(kLocalExtraLength);
    name_and_extra.resize(size_t{name_length} + extra_length);
    if (!ReadExactly(source, pos + kLocalHeaderSize, name_and_extra)) break;
    const std::string_view stored(reinterpret_cast<const char*>(name_and_extra.data()),
                                  name_length);
    const std::span<const std::byte> extra = std::span(name_and_extra).subspan(name_length);
    const uint64_t data_start = pos + kLocalHeaderSize + name_and_extra.size();

    uint64_t entry_size = 0;
    if ((flags & kDataDescriptorFlag) != 0) {
      const bool zip64 = FindExtraBlock(extra, kZip64ExtraId).has_value();
      const std::optional<DescribedData> described = FindDataDescriptor(source, data_start, zip64);
      if (!described) break;
      entry_size = described->uncompressed;
      pos = described->next;
    } else {
      const LocalSizes sizes = SizesOf(compressed, uncompressed, extra);
      if (sizes.compressed > size - data_start) break;
      entry_size = sizes.uncompressed;
      pos = data_start + sizes.compressed;
    }

    const std::string name = DecodeName(stored, flags, kHostUnknown, extra);
    // An empty name would stand for the archive itself and replace what was listed of it.
    if (name.empty()) continue;
    if (!out.Add(name, entry_size, dos_time, name.back() == '\\')) return -1;
  }
  return out.count();
}

// ---------------------------------------------------------------------------------------------
// Listing

// The entries of the central directory; nothing when minizip finds no end record, or no first
// entry where the end record says the directory is (as in an empty archive), or cannot be loaded.
std::optional<int> ListCentralDirectory(ModuleState& state, RandomAccessSource& source) {
  const MinizipApi* minizip = Minizip();
  if (minizip == nullptr) return std::nullopt;
  MinizipStream stream{&source};
  zlib_filefunc64_def functions = {};
  functions.zopen64_file = OpenSource;
  functions.zread_file = ReadSource;
  functions.zwrite_file = WriteSource;
  functions.ztell64_file = TellSource;
  functions.zseek64_file = SeekSource;
  functions.zclose_file = CloseSource;
  functions.zerror_file = ErrorOfSource;
  functions.opaque = &stream;

  const UnzipHandle zip(minizip->open2_64("", &functions), UnzCloser{minizip});
  if (!zip || minizip->go_to_first_file(zip.get()) != UNZ_OK) return std::nullopt;

  ListerOutput out(state);
  std::vector<char> name_buffer(kNameBufferSize);
  std::vector<char> extra_buffer(kExtraBufferSize);
  // Every step reads the next central header further on in the source, and a read past its end
  // fails: the walk ends within the archive's size whatever the entry count claims.
  do {
    unz_file_info64 info;
    if (minizip->get_current_file_info64(zip.get(), &info, name_buffer.data(), name_buffer.size(),
                                         extra_buffer.data(), extra_buffer.size(), nullptr,
                                         0) != UNZ_OK) {
      continue;  // an entry that cannot be read is left out
    }
    const std::string_view stored(name_buffer.data(),
                                  std::min<size_t>(info.size_filename, name_buffer.size()));
    const std::span<const std::byte> extra(
        reinterpret_cast<const std::byte*>(extra_buffer.data()),
        std::min<size_t>(info.size_file_extra, extra_buffer.size()));
    std::string name = DecodeName(stored, info.flag, HostOf(info), extra);
    // An empty name would stand for the archive itself and replace what was listed of it.
    if (name.empty()) continue;
    if (name.back() != '\\' && IsDirectoryByAttributes(info)) name += '\\';
    const bool is_directory = name.back() == '\\';
    // The central header's DOS date and time word, exactly as stored.
    const uint32_t dos_time = static_cast<uint32_t>(info.dosDate);
    uint64_t size = info.uncompressed_size;
    if (size == kZip64SizeMarker) size = Zip64UncompressedSize(extra).value_or(size);
    if (!out.Add(name, size, dos_time, is_directory)) return -1;
  } while (minizip->go_to_next_file(zip.get()) == UNZ_OK);
  return out.count();
}

}  // namespace

int ListZipSource(ModuleState& state, RandomAccessSource& last, const ZipPartOpener& open_part) {
  const std::optional<DirectoryEnd> end = ReadDirectoryEnd(last);
  if (end && end->IsSplit()) {
    // The last part's local headers are those of the members at its end alone.
    const std::unique_ptr<SingleDiskView> view = GatherDirectory(last, *end, open_part);
    return view ? ListCentralDirectory(state, *view).value_or(0) : 0;
  }
  if (const std::optional<int> listed = ListCentralDirectory(state, last)) return *listed;
  // An end record that says the archive is empty is believed. It must be whole: minizip reads the
  // fields of one cut short as zeros, which would make any cut archive an empty one.
  if (end && end->entries == 0) return 0;
  return ListLocalHeaders(state, last);
}

int ListZipSource(ModuleState& state, RandomAccessSource& source) {
  return ListZipSource(state, source, nullptr);
}

int ListZip(ModuleState& state, const ArchiveToList& archive) {
  Result<std::unique_ptr<FileSource>> source = FileSource::Open(archive.path);
  if (!source.ok()) return 0;
  const ZipPartOpener open_part = [&archive](uint32_t disk) {
    return OpenPartOrNull(PartPath(archive.path, disk));
  };
  return ListZipSource(state, **source, open_part);
}

}  // namespace lumatree

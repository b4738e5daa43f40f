// The ZIP lister: the entries of a ZIP or JAR archive, from its central directory.
//
// minizip finds the end-of-central-directory record (or its Zip64 form), walks the central
// directory and decodes each file header; nothing is decompressed. It reads the archive through
// the file functions below, which serve its reads from a RandomAccessSource with 64-bit positions,
// so archives of 2 GiB and more open, entries of 4 GiB and more keep their full size, and tests
// and fuzzers feed the same walk from memory.
//
// Names. A ZIP name carries no code page of its own; the archive says how to read it, in this
// order of precedence:
//   1. general-purpose flag bit 11 set: the name is UTF-8;
//   2. an Info-ZIP Unicode Path extra field (0x7075) whose CRC-32 matches the stored name holds the
//      name in UTF-8 (a CRC that does not match means the name was changed by a tool that did not
//      know the field, so the field is stale);
//   3. made on Unix or macOS (high byte of "version made by" 3 or 19) and valid UTF-8: UTF-8, as
//      Info-ZIP and most archivers there store names without setting the flag;
//   4. anything else: the DOS (OEM) code page, as DOS and Windows archivers store names.
// The name is then converted to the ANSI code page and every '/' becomes '\'. A name is relative to
// the archive: separators at its start (an absolute path, as some archivers store one) and doubled
// slashes name no folder and are dropped. A directory is a name ending in a separator, or an entry
// whose attributes say directory; its name ends in '\'.
#include <minizip/ioapi.h>
#include <minizip/unzip.h>
#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/byte_reader.h"
#include "listers/entry_name.h"
#include "listers/listers.h"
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
// External attributes: the MS-DOS attribute byte, or a Unix mode in the high half.
constexpr uLong kDosDirectoryAttribute = 0x10;
constexpr uLong kUnixFileTypeMask = 0170000;
constexpr uLong kUnixDirectory = 0040000;

// minizip reads a central header a few bytes at a time (most fields one byte per call); these
// calls are served from a window of the source read ahead.
constexpr size_t kReadAhead = 64 * 1024;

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
  void operator()(unzFile file) const { unzClose(file); }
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
  const uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(stored_name.data()),
                          static_cast<uInt>(stored_name.size()));
  if (crc != name_crc) return std::nullopt;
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

std::string DecodeName(std::string_view stored, const unz_file_info64& info,
                       std::span<const std::byte> extra) {
  std::string name;
  if ((info.flag & kUtf8NameFlag) != 0) {
    name = platform::Utf8ToAnsi(UpToNul(stored));
  } else if (const std::optional<std::string_view> unicode = UnicodePathOf(extra, stored)) {
    name = platform::Utf8ToAnsi(UpToNul(*unicode));
  } else {
    const unsigned host = static_cast<unsigned>(info.version >> 8) & 0xFF;
    const std::string_view text = UpToNul(stored);
    if ((host == kHostUnix || host == kHostMacOsX) && IsValidUtf8(text)) {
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
  const unsigned host = static_cast<unsigned>(info.version >> 8) & 0xFF;
  const bool unix_mode = host == kHostUnix || host == kHostMacOsX;
  const bool dos_attributes =
      unix_mode || host == kHostFat || host == kHostHpfs || host == kHostNtfs || host == kHostVfat;
  if (dos_attributes && (info.external_fa & kDosDirectoryAttribute) != 0) return true;
  return unix_mode && ((info.external_fa >> 16) & kUnixFileTypeMask) == kUnixDirectory;
}

}  // namespace

int ListZipSource(ModuleState& state, RandomAccessSource& source) {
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

  const UnzipHandle zip(unzOpen2_64("", &functions));
  if (!zip) return 0;
  if (unzGoToFirstFile(zip.get()) != UNZ_OK) return 0;

  ListerOutput out(state);
  std::vector<char> name_buffer(kNameBufferSize);
  std::vector<char> extra_buffer(kExtraBufferSize);
  // Every step reads the next central header further on in the source, and a read past its end
  // fails: the walk ends within the archive's size whatever the entry count claims.
  do {
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(zip.get(), &info, name_buffer.data(), name_buffer.size(),
                                extra_buffer.data(), extra_buffer.size(), nullptr, 0) != UNZ_OK) {
      continue;  // an entry that cannot be read is left out
    }
    const std::string_view stored(name_buffer.data(),
                                  std::min<size_t>(info.size_filename, name_buffer.size()));
    const std::span<const std::byte> extra(
        reinterpret_cast<const std::byte*>(extra_buffer.data()),
        std::min<size_t>(info.size_file_extra, extra_buffer.size()));
    std::string name = DecodeName(stored, info, extra);
    // An empty name would stand for the archive itself and replace what was listed of it.
    if (name.empty()) continue;
    if (name.back() != '\\' && IsDirectoryByAttributes(info)) name += '\\';
    const bool is_directory = name.back() == '\\';
    // The central header's DOS date and time word, exactly as stored.
    const uint32_t dos_time = static_cast<uint32_t>(info.dosDate);
    uint64_t size = info.uncompressed_size;
    if (size == kZip64SizeMarker) size = Zip64UncompressedSize(extra).value_or(size);
    if (!out.Add(name, size, dos_time, is_directory)) return -1;
  } while (unzGoToNextFile(zip.get()) == UNZ_OK);
  return out.count();
}

int ListZip(ModuleState& state, const ArchiveToList& archive) {
  return ListFileWith(state, archive, ListZipSource);
}

}  // namespace lumatree

// The 7z lister: the entries of a 7z archive, from its header database alone.
//
// Layout. A 7z archive starts with a 32-byte signature header: the signature, a version, and the
// place, size and CRC-32 of the "next header" (itself covered by a CRC-32), which the writer puts
// after all packed data. That header is either the database itself (property 0x01) or, as 7-Zip
// writes it by default, an encoded header (0x17): the description of one packed stream and one
// folder of coders whose output is the database. Numbers in the database use 7z's variable-length
// form (the leading one bits of the first byte say how many bytes follow).
//
// The database's streams section says how many bytes each folder (a solid block) unpacks to and
// into how many files' streams it splits; the files section holds, per file, whether it has a
// stream at all (empty files and folders have none), its UTF-16LE name, attributes and times. A
// file's size is its stream's size, taken in order over the folders' streams.
//
// Decoding. Only the header is decoded, never file data: copy, LZMA and LZMA2 through liblzma's raw
// decoder. A header encrypted with AES (7z -mhe=on) or packed with anything else lists nothing, so
// the pack driver catalogues the archive as a plain file.
//
// Hostile input. Both CRCs are checked before anything is parsed. Every count is held against the
// bytes that must follow it, every read against the database's length, the decoded header against
// kMaxHeaderSize and the decoder's dictionary against the header's size, so a damaged archive ends
// the walk in time and memory bounded by its length and that cap; the lister then inserts nothing.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "listers/entry_name.h"
#include "listers/listers.h"
#include "listers/lzma_api.h"
#include "listers/zlib_api.h"
#include "platform/dos_time.h"
#include "platform/platform.h"

namespace lumatree {
namespace {

constexpr std::array<uint8_t, 6> kSignature = {'7', 'z', 0xBC, 0xAF, 0x27, 0x1C};
constexpr size_t kSignatureHeaderSize = 32;
// The largest database we decode or read: the names and times of four million files fit in it.
constexpr uint64_t kMaxHeaderSize = 256ull * 1024 * 1024;
// 7-Zip nests encoded headers once; more is damage.
constexpr int kMaxHeaderLevels = 4;
constexpr size_t kMaxCoders = 64;

enum Property : uint8_t {
  kEnd = 0x00,
  kHeader = 0x01,
  kArchiveProperties = 0x02,
  kAdditionalStreamsInfo = 0x03,
  kMainStreamsInfo = 0x04,
  kFilesInfo = 0x05,
  kPackInfo = 0x06,
  kUnpackInfo = 0x07,
  kSubStreamsInfo = 0x08,
  kSize = 0x09,
  kCrc = 0x0A,
  kFolder = 0x0B,
  kCodersUnpackSize = 0x0C,
  kNumUnpackStream = 0x0D,
  kEmptyStream = 0x0E,
  kEmptyFile = 0x0F,
  kAnti = 0x10,
  kName = 0x11,
  kMTime = 0x14,
  kWinAttributes = 0x15,
  kEncodedHeader = 0x17,
};

constexpr uint32_t kAttributeDirectory = 0x10;
// 7-Zip on Unix keeps the file's mode in the attributes' high half when this bit is set.
constexpr uint32_t kAttributeUnixExtension = 0x8000;
constexpr uint32_t kUnixTypeMask = 0170000, kUnixSymlink = 0120000, kUnixDirectory = 0040000;

// Reads the database front to back. A read past the end sets failed() and yields zeros, so the
// parser checks once per section instead of after every field.
class Cursor {
 public:
  explicit Cursor(std::span<const uint8_t> bytes) : bytes_(bytes) {}
  bool failed() const { return failed_; }
  size_t left() const { return bytes_.size() - pos_; }
  void Fail() {
    failed_ = true;
    pos_ = bytes_.size();
  }

  uint8_t Byte() {
    if (left() < 1) {
      Fail();
      return 0;
    }
    return bytes_[pos_++];
  }
  std::span<const uint8_t> Take(uint64_t n) {
    if (n > left()) {
      Fail();
      return {};
    }
    const std::span<const uint8_t> out = bytes_.subspan(pos_, static_cast<size_t>(n));
    pos_ += static_cast<size_t>(n);
    return out;
  }
  uint32_t U32() {
    const std::span<const uint8_t> b = Take(4);
    if (b.empty()) return 0;
    return uint32_t{b[0]} | uint32_t{b[1]} << 8 | uint32_t{b[2]} << 16 | uint32_t{b[3]} << 24;
  }
  uint64_t U64() {
    const uint64_t low = U32();
    return low | uint64_t{U32()} << 32;
  }
  // 7z's number: the count of leading one bits of the first byte is the count of little-endian
  // bytes that follow; the first byte's remaining bits are the value's top.
  uint64_t Number() {
    const uint8_t first = Byte();
    uint64_t value = 0;
    for (int i = 0; i < 8; ++i) {
      const uint8_t mask = static_cast<uint8_t>(0x80 >> i);
      if ((first & mask) == 0) {
        return value | (static_cast<uint64_t>(first & (mask - 1)) << (8 * i));
      }
      value |= uint64_t{Byte()} << (8 * i);
    }
    return value;
  }
  // A count of items that each take at least bytes_each bytes (or bits_each bits) of what follows:
  // a count that cannot be there fails, so no vector is ever sized by a damaged number.
  uint64_t Count(uint64_t bits_each = 8) {
    const uint64_t n = Number();
    if (n > (uint64_t{left()} * 8) / bits_each) Fail();
    return failed_ ? 0 : n;
  }
  // A bit vector of n items, first item in the top bit.
  std::vector<bool> Bits(uint64_t n) {
    std::vector<bool> bits;
    if (n > uint64_t{left()} * 8) {
      Fail();
      return bits;
    }
    bits.resize(static_cast<size_t>(n));
    uint8_t byte = 0;
    for (size_t i = 0; i < bits.size(); ++i) {
      if (i % 8 == 0) byte = Byte();
      bits[i] = (byte & (0x80 >> (i % 8))) != 0;
    }
    return bits;
  }
  // Which of n items are defined: all, or a bit vector. Each defined item is read after it, at
  // least a byte each, which bounds n when all are.
  std::vector<bool> Defined(uint64_t n) {
    if (Byte() == 0) return Bits(n);
    if (n > left()) {
      Fail();
      return {};
    }
    return std::vector<bool>(static_cast<size_t>(n), true);
  }

 private:
  std::span<const uint8_t> bytes_;
  size_t pos_ = 0;
  bool failed_ = false;
};

struct Coder {
  std::span<const uint8_t> id;
  std::span<const uint8_t> properties;
  uint64_t in_streams = 1;
  uint64_t out_streams = 1;
};

struct Folder {
  std::vector<Coder> coders;
  std::vector<uint64_t> bound_outputs;  // the out streams that feed another coder
  uint64_t packed_streams = 1;
  std::vector<uint64_t> unpack_sizes;  // one per out stream of all coders
  uint64_t unpack_streams = 1;         // files' streams it splits into
  std::optional<uint32_t> crc;         // of its output, where the writer gave one
  // The folder's output: the one out stream no bind pair consumes.
  uint64_t UnpackSize() const {
    for (size_t i = 0; i < unpack_sizes.size(); ++i) {
      if (std::find(bound_outputs.begin(), bound_outputs.end(), i) == bound_outputs.end()) {
        return unpack_sizes[i];
      }
    }
    return 0;
  }
};

struct StreamsInfo {
  uint64_t pack_pos = 0;
  std::vector<uint64_t> pack_sizes;
  std::vector<Folder> folders;
  std::vector<uint64_t> stream_sizes;  // the files' streams, in order
};

void SkipDigests(Cursor& in, uint64_t n) {
  const std::vector<bool> defined = in.Defined(n);
  const auto count = static_cast<uint64_t>(std::count(defined.begin(), defined.end(), true));
  in.Take(count * 4);
}

void ReadFolderDigests(Cursor& in, std::vector<Folder>& folders) {
  const std::vector<bool> defined = in.Defined(folders.size());
  for (size_t i = 0; i < defined.size() && !in.failed(); ++i) {
    if (defined[i]) folders[i].crc = in.U32();
  }
}

void ReadPackInfo(Cursor& in, StreamsInfo& info) {
  info.pack_pos = in.Number();
  const uint64_t n = in.Count();
  for (uint8_t id = in.Byte(); id != kEnd && !in.failed(); id = in.Byte()) {
    if (id == kSize) {
      info.pack_sizes.resize(static_cast<size_t>(n));
      for (uint64_t& size : info.pack_sizes) size = in.Number();
    } else if (id == kCrc) {
      SkipDigests(in, n);
    } else {
      in.Fail();
    }
  }
}

Folder ReadFolder(Cursor& in) {
  Folder folder;
  const uint64_t coders = in.Count();
  if (coders == 0 || coders > kMaxCoders) {
    in.Fail();
    return folder;
  }
  uint64_t in_total = 0, out_total = 0;
  for (uint64_t i = 0; i < coders && !in.failed(); ++i) {
    const uint8_t flags = in.Byte();
    Coder coder;
    coder.id = in.Take(flags & 0x0F);
    if ((flags & 0x10) != 0) {
      coder.in_streams = in.Number();
      coder.out_streams = in.Number();
      if (coder.in_streams > kMaxCoders || coder.out_streams > kMaxCoders) in.Fail();
    }
    if ((flags & 0x20) != 0) coder.properties = in.Take(in.Number());
    if ((flags & 0x80) != 0) in.Fail();  // alternative methods: never written
    in_total += coder.in_streams;
    out_total += coder.out_streams;
    folder.coders.push_back(coder);
  }
  if (in.failed() || out_total == 0) {
    in.Fail();
    return folder;
  }
  for (uint64_t i = 0; i + 1 < out_total && !in.failed(); ++i) {
    in.Number();  // the in stream it feeds
    folder.bound_outputs.push_back(in.Number());
  }
  if (in_total < out_total - 1) {
    in.Fail();
    return folder;
  }
  folder.packed_streams = in_total - (out_total - 1);
  if (folder.packed_streams > 1) {
    for (uint64_t i = 0; i < folder.packed_streams; ++i) in.Number();
  }
  folder.unpack_sizes.resize(static_cast<size_t>(out_total));
  return folder;
}

void ReadUnpackInfo(Cursor& in, StreamsInfo& info) {
  if (in.Byte() != kFolder) return in.Fail();
  const uint64_t n = in.Count();
  if (in.Byte() != 0) return in.Fail();  // folders kept elsewhere: never written
  uint64_t out_streams = 0;
  for (uint64_t i = 0; i < n && !in.failed(); ++i) {
    info.folders.push_back(ReadFolder(in));
    // Each out stream's size follows as a number of at least a byte.
    out_streams += info.folders.back().unpack_sizes.size();
    if (out_streams > in.left()) return in.Fail();
  }
  if (in.Byte() != kCodersUnpackSize) return in.Fail();
  for (Folder& folder : info.folders) {
    for (uint64_t& size : folder.unpack_sizes) size = in.Number();
  }
  for (uint8_t id = in.Byte(); id != kEnd && !in.failed(); id = in.Byte()) {
    if (id == kCrc) {
      ReadFolderDigests(in, info.folders);
    } else {
      in.Fail();
    }
  }
}

void ReadSubStreamsInfo(Cursor& in, StreamsInfo& info) {
  uint8_t id = in.Byte();
  if (id == kNumUnpackStream) {
    uint64_t total = 0;
    for (Folder& folder : info.folders) {
      folder.unpack_streams = in.Number();
      // Each stream needs a file, and each file at least a byte of the files section.
      total += std::min<uint64_t>(folder.unpack_streams, kMaxHeaderSize);
      if (total > kMaxHeaderSize) return in.Fail();
    }
    id = in.Byte();
  }
  // Every stream of a folder but its last has its size here; the last one takes what is left.
  const bool sizes = id == kSize;
  for (const Folder& folder : info.folders) {
    if (folder.unpack_streams == 0) continue;
    const uint64_t whole = folder.UnpackSize();
    uint64_t sum = 0;
    for (uint64_t i = 1; i < folder.unpack_streams && sizes && !in.failed(); ++i) {
      const uint64_t size = in.Number();
      info.stream_sizes.push_back(size);
      sum += size;
    }
    if (!sizes && folder.unpack_streams > 1) return in.Fail();
    info.stream_sizes.push_back(whole >= sum ? whole - sum : 0);
  }
  if (sizes) id = in.Byte();
  while (id != kEnd && !in.failed()) {
    if (id != kCrc) return in.Fail();
    // Digests of the streams whose CRC the folder's own does not give: we need none of them.
    uint64_t unknown = 0;
    for (const Folder& folder : info.folders) unknown += folder.unpack_streams;
    SkipDigests(in, unknown);
    id = in.Byte();
  }
}

StreamsInfo ReadStreamsInfo(Cursor& in) {
  StreamsInfo info;
  bool have_substreams = false;
  for (uint8_t id = in.Byte(); id != kEnd && !in.failed(); id = in.Byte()) {
    if (id == kPackInfo) {
      ReadPackInfo(in, info);
    } else if (id == kUnpackInfo) {
      ReadUnpackInfo(in, info);
    } else if (id == kSubStreamsInfo) {
      ReadSubStreamsInfo(in, info);
      have_substreams = true;
    } else {
      in.Fail();
    }
  }
  if (!have_substreams) {
    for (const Folder& folder : info.folders) info.stream_sizes.push_back(folder.UnpackSize());
  }
  return info;
}

// Nothing when zlib cannot be loaded: a CRC that cannot be checked does not match.
std::optional<uint32_t> Crc32(std::span<const uint8_t> bytes) {
  return listers::Crc32(bytes.data(), bytes.size());
}

bool IsMethod(std::span<const uint8_t> id, std::initializer_list<uint8_t> method) {
  return id.size() == method.size() && std::equal(id.begin(), id.end(), method.begin());
}

// The output of a folder of one coder, copy, LZMA or LZMA2, over packed bytes; nothing for any
// other folder (AES-encrypted headers among them) or damaged data.
std::optional<std::vector<uint8_t>> DecodeFolder(const Folder& folder,
                                                 std::span<const uint8_t> packed) {
  if (folder.coders.size() != 1 || folder.packed_streams != 1) return std::nullopt;
  const Coder& coder = folder.coders[0];
  const uint64_t size = folder.UnpackSize();
  if (size > kMaxHeaderSize) return std::nullopt;
  if (IsMethod(coder.id, {0x00})) {
    if (packed.size() < size) return std::nullopt;
    return std::vector<uint8_t>(packed.begin(), packed.begin() + static_cast<ptrdiff_t>(size));
  }
  const listers::LzmaApi* lzma = listers::Lzma();
  if (lzma == nullptr) return std::nullopt;
  lzma_filter filters[2] = {{LZMA_VLI_UNKNOWN, nullptr}, {LZMA_VLI_UNKNOWN, nullptr}};
  if (IsMethod(coder.id, {0x03, 0x01, 0x01})) {
    filters[0].id = LZMA_FILTER_LZMA1;
  } else if (IsMethod(coder.id, {0x21})) {
    filters[0].id = LZMA_FILTER_LZMA2;
  } else {
    return std::nullopt;
  }
  if (lzma->properties_decode(&filters[0], nullptr, coder.properties.data(),
                              coder.properties.size()) != LZMA_OK) {
    return std::nullopt;
  }
  // No match reaches back past the start of the output, so a dictionary of the output's size is
  // all the decoder needs; the one the properties name (up to 4 GiB, damaged or not) would be
  // allocated in full for a header of a few bytes.
  auto* options = static_cast<lzma_options_lzma*>(filters[0].options);
  options->dict_size = static_cast<uint32_t>(
      std::min<uint64_t>(options->dict_size, std::max<uint64_t>(size, LZMA_DICT_SIZE_MIN)));
  lzma_stream stream = LZMA_STREAM_INIT;
  const lzma_ret init = lzma->raw_decoder(&stream, filters);
  free(filters[0].options);  // the decoder keeps a copy of what it needs
  if (init != LZMA_OK) return std::nullopt;
  // Grown as the output arrives, so a damaged size costs no more than what really decodes.
  std::vector<uint8_t> out(static_cast<size_t>(std::min<uint64_t>(size, 1 << 20)));
  stream.next_in = packed.data();
  stream.avail_in = packed.size();
  lzma_ret r = LZMA_OK;
  while (stream.total_out < size) {
    if (stream.total_out == out.size()) {
      out.resize(static_cast<size_t>(std::min<uint64_t>(size, out.size() * 2)));
    }
    stream.next_out = out.data() + stream.total_out;
    stream.avail_out = out.size() - static_cast<size_t>(stream.total_out);
    r = lzma->code(&stream, LZMA_FINISH);
    if (r != LZMA_OK) break;
  }
  const uint64_t got = stream.total_out;
  lzma->end(&stream);
  if (got != size || (r != LZMA_OK && r != LZMA_STREAM_END)) return std::nullopt;
  return out;
}

// The database an encoded header describes: its first folder over its first packed stream.
std::optional<std::vector<uint8_t>> DecodeHeader(io::RandomAccessSource& source, Cursor& in) {
  const StreamsInfo info = ReadStreamsInfo(in);
  if (in.failed() || info.folders.empty() || info.pack_sizes.empty()) return std::nullopt;
  const uint64_t start = kSignatureHeaderSize + info.pack_pos;
  const uint64_t size = info.pack_sizes[0];
  if (info.pack_pos > source.Size() || size > kMaxHeaderSize ||
      size > source.Size() - std::min(source.Size(), start)) {
    return std::nullopt;
  }
  std::vector<uint8_t> packed(static_cast<size_t>(size));
  if (!io::ReadExactly(source, start, std::as_writable_bytes(std::span(packed)))) {
    return std::nullopt;
  }
  std::optional<std::vector<uint8_t>> header = DecodeFolder(info.folders[0], packed);
  // The packed header lies outside what the signature header's CRC covers: its own CRC is what
  // tells a damaged one from a database.
  if (header && info.folders[0].crc && Crc32(*header) != *info.folders[0].crc) return std::nullopt;
  return header;
}

// The files section, property by property. Nothing is sized by the file count alone but bit
// vectors: names, times and attributes take room only as their bytes are there, so a count that
// claims millions of files in a damaged header costs bits, not records.
struct FilesInfo {
  uint64_t count = 0;
  std::vector<bool> empty_stream;  // per file: it has no stream (a folder or an empty file)
  std::vector<bool> empty_file;    // per streamless file: an empty file, not a folder
  std::vector<bool> anti;          // per streamless file: a deletion marker of an update
  std::vector<std::span<const uint8_t>> names;  // UTF-16LE, per file from the first
  std::vector<bool> mtime_defined;
  std::vector<uint64_t> mtimes;  // FILETIME, one per defined file, in order
  std::vector<bool> attributes_defined;
  std::vector<uint32_t> attributes;
};

// Values of 'width' bytes for the files a Defined() vector marks, in order.
template <typename T>
void ReadDefinedValues(Cursor& in, uint64_t n, size_t width, std::vector<bool>& defined,
                       std::vector<T>& values) {
  defined = in.Defined(n);
  if (in.Byte() != 0) return in.Fail();  // values kept elsewhere: never written
  const auto count = static_cast<uint64_t>(std::count(defined.begin(), defined.end(), true));
  if (count > in.left() / width) return in.Fail();
  values.reserve(static_cast<size_t>(count));
  for (uint64_t i = 0; i < count; ++i) {
    values.push_back(static_cast<T>(width == 8 ? in.U64() : in.U32()));
  }
}

// UTF-16LE, as 7z stores names, appended as UTF-8; a lone surrogate becomes U+FFFD.
void AppendUtf16(std::span<const uint8_t> units, std::string& out) {
  const auto unit = [&](size_t i) {
    return static_cast<uint32_t>(units[2 * i] | units[2 * i + 1] << 8);
  };
  const size_t n = units.size() / 2;
  for (size_t i = 0; i < n; ++i) {
    uint32_t c = unit(i);
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < n && unit(i + 1) >= 0xDC00 && unit(i + 1) <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(++i) - 0xDC00);
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | c >> 6);
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | c >> 12);
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | c >> 18);
      out += static_cast<char>(0x80 | (c >> 12 & 0x3F));
      out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
}

uint64_t CountSet(const std::vector<bool>& bits) {
  return static_cast<uint64_t>(std::count(bits.begin(), bits.end(), true));
}

// One property of the files section, parsed within its own stated size.
void ReadFileProperty(uint8_t id, Cursor& in, FilesInfo& files) {
  switch (id) {
    case kEmptyStream:
      files.empty_stream = in.Bits(files.count);
      break;
    case kEmptyFile:
      files.empty_file = in.Bits(CountSet(files.empty_stream));
      break;
    case kAnti:
      files.anti = in.Bits(CountSet(files.empty_stream));
      break;
    case kName: {
      if (in.Byte() != 0) return in.Fail();  // names kept elsewhere: never written
      const std::span<const uint8_t> names = in.Take(in.left());
      size_t start = 0;
      for (size_t i = 0; i + 1 < names.size() && files.names.size() < files.count; i += 2) {
        if (names[i] == 0 && names[i + 1] == 0) {
          files.names.push_back(names.subspan(start, i - start));
          start = i + 2;
        }
      }
      break;
    }
    case kMTime:
      ReadDefinedValues(in, files.count, 8, files.mtime_defined, files.mtimes);
      break;
    case kWinAttributes:
      ReadDefinedValues(in, files.count, 4, files.attributes_defined, files.attributes);
      break;
    default:
      break;  // creation and access times, start positions, padding: nothing we list
  }
}

FilesInfo ReadFilesInfo(Cursor& in) {
  FilesInfo files;
  files.count = in.Number();
  for (uint8_t id = in.Byte(); id != kEnd && !in.failed(); id = in.Byte()) {
    Cursor property(in.Take(in.Number()));
    if (in.failed()) break;
    ReadFileProperty(id, property, files);
    if (property.failed()) in.Fail();
  }
  return files;
}

uint32_t DosTimeOfWindowsFileTime(std::optional<uint64_t> filetime) {
  if (!filetime) return kUnknownDosTime;
  constexpr int64_t kSecondsFrom1601To1970 = 11644473600;
  return DosTimeOfFileTime(static_cast<int64_t>(*filetime / 10'000'000) - kSecondsFrom1601To1970);
}

int ListDatabase(ModuleState& state, Cursor& in) {
  StreamsInfo streams;
  FilesInfo files;
  for (uint8_t id = in.Byte(); id != kEnd && !in.failed(); id = in.Byte()) {
    switch (id) {
      case kArchiveProperties:
        for (uint8_t type = in.Byte(); type != 0 && !in.failed(); type = in.Byte()) {
          in.Take(in.Number());
        }
        break;
      case kAdditionalStreamsInfo:
        ReadStreamsInfo(in);
        break;
      case kMainStreamsInfo:
        streams = ReadStreamsInfo(in);
        break;
      case kFilesInfo:
        files = ReadFilesInfo(in);
        break;
      default:
        in.Fail();
    }
  }
  if (in.failed()) return 0;
  ListerOutput out(state);
  out.Expect(files.names.size());
  const auto bit = [](const std::vector<bool>& bits, uint64_t i) {
    return i < bits.size() && bits[static_cast<size_t>(i)];
  };
  size_t stream = 0, streamless = 0, mtime = 0, attributes = 0;
  std::string name;
  // Files past the last name have nothing to list; every one of them would still take a stream.
  for (uint64_t i = 0; i < files.names.size(); ++i) {
    const bool has_stream = !bit(files.empty_stream, i);
    bool is_directory = false, is_anti = false, is_symlink = false;
    if (!has_stream) {
      is_directory = !bit(files.empty_file, streamless);
      is_anti = bit(files.anti, streamless);
      ++streamless;
    }
    std::optional<uint64_t> filetime;
    if (bit(files.mtime_defined, i) && mtime < files.mtimes.size()) {
      filetime = files.mtimes[mtime++];
    }
    if (bit(files.attributes_defined, i) && attributes < files.attributes.size()) {
      const uint32_t a = files.attributes[attributes++];
      const uint32_t unix_type = (a & kAttributeUnixExtension) != 0 ? (a >> 16) & kUnixTypeMask : 0;
      if ((a & kAttributeDirectory) != 0 || unix_type == kUnixDirectory) is_directory = true;
      is_symlink = unix_type == kUnixSymlink;
    }
    uint64_t size = 0;
    if (has_stream) {
      if (stream >= streams.stream_sizes.size()) break;  // more files than streams: damaged
      size = streams.stream_sizes[stream++];
      is_directory = false;
    }
    if (is_anti) continue;
    name.clear();
    AppendUtf16(files.names[static_cast<size_t>(i)], name);
    if (!listers::IsAscii(name)) name = platform::Utf8ToAnsi(name);
    listers::ToListForm(name);
    name.erase(0, std::min(name.find_first_not_of('\\'), name.size()));
    if (name.empty()) continue;
    if (is_directory && name.back() != '\\') name += '\\';
    if (is_directory || is_symlink) size = 0;
    if (!out.Add(name, size, DosTimeOfWindowsFileTime(filetime), is_directory)) return -1;
  }
  return out.count();
}

}  // namespace

int ListSevenZipSource(ModuleState& state, io::RandomAccessSource& source) {
  std::array<uint8_t, kSignatureHeaderSize> start{};
  if (!io::ReadExactly(source, 0, std::as_writable_bytes(std::span(start))) ||
      !std::equal(kSignature.begin(), kSignature.end(), start.begin())) {
    return 0;
  }
  Cursor signature(start);
  signature.Take(8);
  const uint32_t start_crc = signature.U32();
  if (Crc32(std::span(start).subspan(12)) != start_crc) return 0;
  const uint64_t offset = signature.U64();
  const uint64_t size = signature.U64();
  const uint32_t crc = signature.U32();
  const uint64_t room = source.Size() - kSignatureHeaderSize;
  if (size == 0 || size > kMaxHeaderSize || offset > room || size > room - offset) return 0;
  std::vector<uint8_t> header(static_cast<size_t>(size));
  if (!io::ReadExactly(source, kSignatureHeaderSize + offset,
                       std::as_writable_bytes(std::span(header))) ||
      Crc32(header) != crc) {
    return 0;
  }
  for (int level = 0; level < kMaxHeaderLevels; ++level) {
    Cursor in(header);
    const uint8_t id = in.Byte();
    if (id == kHeader) return ListDatabase(state, in);
    if (id != kEncodedHeader) return 0;
    std::optional<std::vector<uint8_t>> decoded = DecodeHeader(source, in);
    if (!decoded) return 0;
    header = std::move(*decoded);
  }
  return 0;
}

int ListSevenZip(ModuleState& state, const ArchiveToList& archive) {
  return ListFileWith(state, archive, ListSevenZipSource);
}

}  // namespace lumatree

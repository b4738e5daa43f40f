// The TAR lister: the entries of a TAR archive, plain, gzip-compressed or bzip2-compressed.
//
// Layout. A TAR archive is a sequence of 512-byte blocks: each entry is a header block followed by
// its data rounded up to whole blocks; one or two all-zero blocks end the archive. A header holds
// the name (100 bytes), numbers as octal text (or, in GNU's base-256 form, binary with the top bit
// of the first byte set), a checksum that is the sum of the header's bytes with the checksum field
// counted as spaces (some old writers summed signed bytes, so both sums are accepted), a type flag
// and, in POSIX (ustar) headers, a 155-byte name prefix (GNU's own header, magic "ustar  ", keeps
// times there instead). Longer names and larger values live in records of their own before the
// entry they describe:
//   L, K   GNU long name / long link: the data is the name;
//   x, g   POSIX extended headers: "LENGTH KEY=VALUE\n" records for the next entry (x) or for all
//          that follow (g); we apply path, linkpath, size and mtime, and GNU's sparse-file keys
//          (GNU.sparse.name and the real size);
//   S      GNU sparse file (old format): the real size is in the header, and extension blocks with
//          more of the sparse map may follow the header.
// None of these records is an entry of its own.
//
// Names are bytes in the writer's locale: UTF-8 today, an 8-bit code page in older archives
// (listers/entry_name.h decodes both). A link is listed with no data: a symbolic link with size 0,
// a hard link with the size of its target when that was listed before it.
//
// Reading strategy. The header walk sees only a ByteStream through a block buffer. A plain file is
// a stream over the file whose skip moves the position, so entry data is never read: listing costs
// one read per header or per run of small entries. A gzip or bzip2 stream cannot seek and is read
// through to its end. A read that fails or stops part-way through a block ends the input at the
// last whole block read; no byte is ever taken from an earlier fill.
//
// Hostile input. Every step consumes at least one block, so a walk ends within the input's length.
// Sizes are 64-bit and may claim more than the input holds: a skip past the end ends the input.
// What is kept of long names and extended headers is capped; the rest is skipped unread.
#include <algorithm>
#include <array>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/byte_reader.h"
#include "listers/bzip2_api.h"
#include "listers/entry_name.h"
#include "listers/listers.h"
#include "listers/zlib_api.h"
#include "platform/dos_time.h"
#include "platform/platform.h"

namespace lumatree {
namespace {

using namespace io;
using namespace listers;

constexpr size_t kBlockSize = 512;
// The block buffer. Fills after a skip start small (a seek leaves the next header alone in view)
// and double up to this size while the walk keeps reading through small entries.
constexpr size_t kBufferSize = 128 * 1024;
constexpr size_t kFirstFillSize = 4 * 1024;
// zlib's input buffer; reads of at least twice this size are inflated straight into our buffer.
constexpr unsigned kGzipBufferSize = 64 * 1024;

// Header fields, by their ustar and GNU names: offset and width.
constexpr size_t kNameOffset = 0, kNameSize = 100;
constexpr size_t kSizeOffset = 124, kSizeSize = 12;
constexpr size_t kMtimeOffset = 136, kMtimeSize = 12;
constexpr size_t kChksumOffset = 148, kChksumSize = 8;
constexpr size_t kTypeflagOffset = 156;
constexpr size_t kLinknameOffset = 157, kLinknameSize = 100;
constexpr size_t kMagicOffset = 257;
constexpr size_t kPrefixOffset = 345, kPrefixSize = 155;
// The magic and version of GNU's own header, which has no name prefix: its bytes from offset 345
// hold the access and change times (incremental archives fill them) and the old sparse map.
constexpr std::string_view kGnuMagic("ustar  \0", 8);
// Old GNU header (type S): more sparse map follows in extension blocks, and the real file size.
constexpr size_t kIsExtendedOffset = 482;
constexpr size_t kRealSizeOffset = 483, kRealSizeSize = 12;
// Sparse extension block: another one follows.
constexpr size_t kExtensionIsExtendedOffset = 504;

// What is kept of a long name or link: a path is cut to this length when it is inserted anyway.
constexpr size_t kLongNameCap = kMaxPathLength;
// What is kept of an extended header's records. GNU's old sparse maps can be long; the keys we
// apply come first in every writer we know, and records past the cap are ignored.
constexpr size_t kExtendedHeaderCap = 1024 * 1024;

using Block = std::span<const std::byte, kBlockSize>;

std::string_view FieldText(Block block, size_t offset, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(block.data()) + offset, size);
}
uint8_t ByteAt(Block block, size_t offset) {
  return static_cast<uint8_t>(block[offset]);
}

// ---------------------------------------------------------------------------------------------
// Numbers

// An octal field read as "%o" reads it: leading white space skipped, then octal digits up to the
// first other character, within the field. Nothing when there is no digit.
std::optional<uint64_t> ParseOctal(std::string_view field) {
  size_t i = 0;
  while (i < field.size() && (field[i] == ' ' || (field[i] >= '\t' && field[i] <= '\r'))) ++i;
  uint64_t value = 0;
  bool any = false;
  for (; i < field.size() && field[i] >= '0' && field[i] <= '7'; ++i) {
    if (value > (UINT64_MAX >> 3)) return UINT64_MAX;  // only a field wider than 21 digits
    value = value << 3 | static_cast<uint64_t>(field[i] - '0');
    any = true;
  }
  if (!any) return std::nullopt;
  return value;
}

// A numeric field in octal or in GNU's base-256 form (first byte 0x80 for a positive value, 0xFF
// for a negative one, then the value big-endian in two's complement). Values beyond 64 bits
// saturate. Nothing when the field holds no number.
std::optional<int64_t> ParseNumber(Block block, size_t offset, size_t size) {
  const uint8_t first = ByteAt(block, offset);
  if ((first & 0x80) == 0) {
    const std::optional<uint64_t> octal = ParseOctal(FieldText(block, offset, size));
    if (!octal) return std::nullopt;
    return static_cast<int64_t>(std::min<uint64_t>(*octal, INT64_MAX));
  }
  // The bits below the marker bit belong to the number; bit 6 is its sign.
  int64_t value = (first & 0x40) != 0 ? static_cast<int64_t>(first & 0x7F) - 0x80 : first & 0x7F;
  for (size_t i = 1; i < size; ++i) {
    if (value > (INT64_MAX >> 8)) return INT64_MAX;
    if (value < (INT64_MIN >> 8)) return INT64_MIN;
    value = value * 256 + ByteAt(block, offset + i);
  }
  return value;
}

// A decimal value of an extended header: an optional sign, digits, and a fraction we drop.
std::optional<int64_t> ParseDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (end == text.data()) return std::nullopt;
  if (error == std::errc::result_out_of_range || magnitude > INT64_MAX) {
    return negative ? INT64_MIN : INT64_MAX;
  }
  return negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
}

// ---------------------------------------------------------------------------------------------
// Streams for the compressed forms

// gzip through zlib's gz functions, which also read concatenated members.
class GzipStream final : public ByteStream {
 public:
  static std::unique_ptr<GzipStream> Open(std::string_view path) {
    const ZlibApi* zlib = Zlib();
    if (zlib == nullptr) return nullptr;
    gzFile file = zlib->gzopen(platform::NativePath(path).c_str(), "rb");
    if (file == nullptr) return nullptr;
    zlib->gzbuffer(file, kGzipBufferSize);
    return std::unique_ptr<GzipStream>(new GzipStream(*zlib, file));
  }
  ~GzipStream() override { zlib_.gzclose(file_); }
  GzipStream(const GzipStream&) = delete;
  GzipStream& operator=(const GzipStream&) = delete;

  Result<size_t> Read(std::span<std::byte> buffer) override {
    const unsigned want = static_cast<unsigned>(std::min<size_t>(buffer.size(), INT_MAX));
    const int got = zlib_.gzread(file_, buffer.data(), want);
    if (got < 0) return Status::Corrupt("gzip stream: damaged or cut short");
    return static_cast<size_t>(got);
  }

 private:
  GzipStream(const ZlibApi& zlib, gzFile file) : zlib_(zlib), file_(file) {}
  const ZlibApi& zlib_;
  gzFile file_;
};

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

// bzip2 through libbz2's file functions. Parallel compressors write a file as several bzip2
// streams one after the other, so a stream's end starts the next one from the bytes left over;
// what follows the last stream and is not bzip2 (padding) ends the input.
class Bzip2Stream final : public ByteStream {
 public:
  static std::unique_ptr<Bzip2Stream> Open(std::string_view path) {
    const Bzip2Api* bzip2 = Bzip2();
    if (bzip2 == nullptr) return nullptr;
    FILE* file = std::fopen(platform::NativePath(path).c_str(), "rb");
    if (file == nullptr) return nullptr;
    return std::unique_ptr<Bzip2Stream>(new Bzip2Stream(*bzip2, file));
  }
  ~Bzip2Stream() override { CloseStream(); }

  Result<size_t> Read(std::span<std::byte> buffer) override {
    while (!finished_) {
      if (bz_ == nullptr && !OpenStream()) break;
      int error = BZ_OK;
      const int want = static_cast<int>(std::min<size_t>(buffer.size(), INT_MAX));
      const int got = bzip2_.read(&error, bz_, buffer.data(), want);
      if (error == BZ_STREAM_END) {
        NextStream();
        if (got > 0) return static_cast<size_t>(got);
        continue;
      }
      if (error != BZ_OK) {
        // Damage, or data after the last stream that is not bzip2: the input ends here.
        finished_ = true;
        CloseStream();
        return streams_done_ == 0 ? Result<size_t>(Status::Corrupt("bzip2 stream: damaged"))
                                  : Result<size_t>(size_t{0});
      }
      return static_cast<size_t>(got);
    }
    return size_t{0};
  }

 private:
  Bzip2Stream(const Bzip2Api& bzip2, FILE* file) : bzip2_(bzip2), file_(file) {}

  bool OpenStream() {
    if (left_over_.empty()) {
      const int c = std::fgetc(file_.get());
      if (c == EOF) {
        finished_ = true;
        return false;
      }
      std::ungetc(c, file_.get());
    }
    int error = BZ_OK;
    bz_ = bzip2_.read_open(&error, file_.get(), 0, 0, left_over_.data(),
                           static_cast<int>(left_over_.size()));
    if (error != BZ_OK) {
      CloseStream();
      finished_ = true;
      return false;
    }
    return true;
  }
  void NextStream() {
    void* unused = nullptr;
    int unused_size = 0;
    int error = BZ_OK;
    bzip2_.read_get_unused(&error, bz_, &unused, &unused_size);
    if (error == BZ_OK && unused_size > 0) {
      const auto* bytes = static_cast<const char*>(unused);
      left_over_.assign(bytes,
                        bytes + unused_size);  // copied before the stream that owns them goes
    } else {
      left_over_.clear();
    }
    CloseStream();
    ++streams_done_;
  }
  void CloseStream() {
    if (bz_ == nullptr) return;
    int error = BZ_OK;
    bzip2_.read_close(&error, bz_);
    bz_ = nullptr;
  }

  const Bzip2Api& bzip2_;
  std::unique_ptr<FILE, FileCloser> file_;
  BZFILE* bz_ = nullptr;
  std::vector<char> left_over_;
  int streams_done_ = 0;
  bool finished_ = false;
};

// ---------------------------------------------------------------------------------------------
// Blocks

// Hands out whole 512-byte blocks from a ByteStream and skips entry data.
class BlockReader {
 public:
  explicit BlockReader(ByteStream& in) : in_(in) {}

  // The next block, or nothing at the end of the input. It stays the next block until Consume.
  std::optional<Block> Peek() {
    if (position_ == end_ && !Fill()) return std::nullopt;
    return Block(buffer_.data() + position_, kBlockSize);
  }
  // Moves past the block that Peek returned.
  void Consume() { position_ += kBlockSize; }
  // Moves past `bytes` bytes of data, rounded up to whole blocks.
  void SkipData(uint64_t bytes) {
    const uint64_t blocks = bytes / kBlockSize + (bytes % kBlockSize != 0 ? 1 : 0);
    if (blocks > UINT64_MAX / kBlockSize) {
      at_end_ = true;  // more than any input holds
      position_ = end_;
      return;
    }
    uint64_t rest = blocks * kBlockSize;
    const size_t buffered = end_ - position_;
    if (rest <= buffered) {
      position_ += static_cast<size_t>(rest);
      return;
    }
    rest -= buffered;
    position_ = end_;
    if (at_end_) return;
    Result<uint64_t> skipped = in_.Skip(rest);
    if (!skipped.ok() || *skipped < rest) at_end_ = true;
    fill_size_ = kFirstFillSize;
  }

 private:
  // Reads the next run of blocks into the buffer; false when there is none.
  bool Fill() {
    position_ = end_ = 0;
    if (at_end_) return false;
    // The buffer grows with the fills, so that a small archive never costs the largest one.
    const size_t want = fill_size_;
    if (buffer_.size() < want) buffer_.resize(want);
    fill_size_ = std::min(fill_size_ * 2, kBufferSize);
    while (end_ < want) {
      Result<size_t> got = in_.Read(std::span<std::byte>(buffer_.data() + end_, want - end_));
      if (!got.ok() || *got == 0) {
        at_end_ = true;
        break;
      }
      end_ += *got;
    }
    // A block cut short ends the input; it is never used.
    if (end_ % kBlockSize != 0) {
      at_end_ = true;
      end_ -= end_ % kBlockSize;
    }
    return end_ > 0;
  }

  ByteStream& in_;
  std::vector<std::byte> buffer_;
  size_t position_ = 0;
  size_t end_ = 0;
  size_t fill_size_ = kFirstFillSize;
  bool at_end_ = false;
};

// ---------------------------------------------------------------------------------------------
// Headers

enum class HeaderCheck { kHeader, kZeroBlock, kFailure };

HeaderCheck CheckHeader(Block block) {
  int64_t unsigned_sum = 0;
  int64_t signed_sum = 0;
  for (size_t i = 0; i < kBlockSize; ++i) {
    const bool in_checksum = i >= kChksumOffset && i < kChksumOffset + kChksumSize;
    const uint8_t byte = in_checksum ? ' ' : ByteAt(block, i);
    unsigned_sum += byte;
    signed_sum += static_cast<int8_t>(byte);
  }
  // Only spaces in place of the checksum: every other byte is zero.
  if (unsigned_sum == static_cast<int64_t>(kChksumSize) * ' ') return HeaderCheck::kZeroBlock;
  const std::optional<uint64_t> recorded = ParseOctal(FieldText(block, kChksumOffset, kChksumSize));
  if (!recorded) return HeaderCheck::kFailure;
  const int64_t value = static_cast<int64_t>(*recorded);
  return value == unsigned_sum || value == signed_sum ? HeaderCheck::kHeader
                                                      : HeaderCheck::kFailure;
}

// Extended-header keys we apply, as raw values. For an entry, its own (x) value wins over the
// global (g) one; an empty own value removes the global one and the header field counts again.
struct PaxValues {
  std::optional<std::string> path;
  std::optional<std::string> linkpath;
  std::optional<std::string> size;
  std::optional<std::string> mtime;
  std::optional<std::string> sparse_name;
  std::optional<std::string> sparse_size;
  std::optional<std::string> sparse_major;

  std::optional<std::string>* Slot(std::string_view key) {
    if (key == "path") return &path;
    if (key == "linkpath") return &linkpath;
    if (key == "size") return &size;
    if (key == "mtime") return &mtime;
    if (key == "GNU.sparse.name") return &sparse_name;
    // Format 1.0 says realsize; 0.0 and 0.1 say size.
    if (key == "GNU.sparse.realsize" || key == "GNU.sparse.size") return &sparse_size;
    if (key == "GNU.sparse.major") return &sparse_major;
    return nullptr;
  }
};

// Applies the "LENGTH KEY=VALUE\n" records of an extended header. A malformed record ends the
// header: what came before it stays applied.
void ParseExtendedHeader(std::string_view data, bool global, PaxValues& values) {
  while (!data.empty()) {
    size_t length = 0;
    const auto [digits_end, error] =
        std::from_chars(data.data(), data.data() + data.size(), length);
    const size_t digits = static_cast<size_t>(digits_end - data.data());
    if (error != std::errc() || digits == 0 || digits >= data.size() || data[digits] != ' ' ||
        length <= digits + 1 || length > data.size()) {
      return;
    }
    std::string_view record = data.substr(digits + 1, length - digits - 1);
    data.remove_prefix(length);
    if (record.empty() || record.back() != '\n') return;
    record.remove_suffix(1);
    const size_t equals = record.find('=');
    if (equals == std::string_view::npos) return;
    std::optional<std::string>* slot = values.Slot(record.substr(0, equals));
    if (slot == nullptr) continue;
    const std::string_view value = record.substr(equals + 1);
    if (global && value.empty()) {
      slot->reset();
    } else {
      *slot = std::string(value.substr(0, std::min(value.size(), kLongNameCap)));
    }
  }
}

// The value of a key for the entry at hand, or nothing.
const std::string* PaxValue(const std::optional<std::string>& own,
                            const std::optional<std::string>& global) {
  if (own) return own->empty() ? nullptr : &*own;
  return global ? &*global : nullptr;
}

// One archive's walk: the reader, and what records before an entry leave for it.
class TarWalk {
 public:
  TarWalk(ModuleState& state, ByteStream& in, TarNames names)
      : out_(state), blocks_(in), names_(names) {}

  // The number of entries listed, or -1 when the user cancelled.
  int Run() {
    while (const std::optional<Block> block = blocks_.Peek()) {
      const HeaderCheck check = CheckHeader(*block);
      if (check == HeaderCheck::kZeroBlock) break;  // the first zero block ends the archive
      if (check == HeaderCheck::kFailure) {
        blocks_.Consume();  // not a header: pass over it, one block at a time
        continue;
      }
      if (!HandleHeader(*block)) return -1;
    }
    return out_.count();
  }

 private:
  // Handles the header `block` (the next block of the reader) and everything after it that
  // belongs to it. False when the user cancelled.
  bool HandleHeader(Block block) {
    const char typeflag = static_cast<char>(ByteAt(block, kTypeflagOffset));
    const int64_t size_field =
        std::max<int64_t>(ParseNumber(block, kSizeOffset, kSizeSize).value_or(0), 0);
    switch (typeflag) {
      case 'L':
        blocks_.Consume();
        long_name_ = CollectCString(static_cast<uint64_t>(size_field), kLongNameCap);
        return true;
      case 'K':
        blocks_.Consume();
        long_link_ = CollectCString(static_cast<uint64_t>(size_field), kLongNameCap);
        return true;
      case 'x':
      case 'g': {
        blocks_.Consume();
        const std::string data = Collect(static_cast<uint64_t>(size_field), kExtendedHeaderCap);
        // Of several extended headers before one entry the last one holds, as GNU tar and
        // libarchive read them: each replaces what the one before it said.
        if (typeflag == 'x') own_ = PaxValues();
        ParseExtendedHeader(data, typeflag == 'g', typeflag == 'g' ? global_ : own_);
        return true;
      }
      default:
        break;
    }
    const bool listed = ListEntry(block, typeflag, static_cast<uint64_t>(size_field));
    long_name_.reset();
    long_link_.reset();
    own_ = PaxValues();
    return listed;
  }

  bool ListEntry(Block block, char typeflag, uint64_t size_field) {
    // What the entry's records and header say, records first. Names are bytes as the system that
    // wrote them stored them; an extended header's are UTF-8, or raw bytes when its hdrcharset
    // says BINARY, so every name takes the same decoding.
    std::string raw_name;
    if (const std::string* value = PaxValue(own_.sparse_name, global_.sparse_name)) {
      raw_name = UpToNul(*value);
    } else if (const std::string* path = PaxValue(own_.path, global_.path)) {
      raw_name = UpToNul(*path);
    } else if (long_name_) {
      raw_name = *long_name_;
    } else {
      // All 100 bytes: ustar stores a name of exactly 100 characters without a NUL.
      const std::string_view field = UpToNul(FieldText(block, kNameOffset, kNameSize));
      const bool gnu = FieldText(block, kMagicOffset, kGnuMagic.size()) == kGnuMagic;
      const std::string_view prefix =
          gnu ? std::string_view() : UpToNul(FieldText(block, kPrefixOffset, kPrefixSize));
      if (!prefix.empty()) {
        raw_name.assign(prefix);
        raw_name += '/';
      }
      raw_name.append(field);
    }
    std::string raw_link;
    if (const std::string* value = PaxValue(own_.linkpath, global_.linkpath)) {
      raw_link = UpToNul(*value);
    } else {
      raw_link = long_link_
                     ? *long_link_
                     : std::string(UpToNul(FieldText(block, kLinknameOffset, kLinknameSize)));
    }
    const bool ends_in_slash = !raw_name.empty() && raw_name.back() == '/';
    std::string name = ListName(std::move(raw_name));

    const bool is_hard_link = typeflag == '1';
    const bool is_symbolic_link = typeflag == '2';
    // Directories carry no data. Some old writers stored a directory's size on disk in the size
    // field with no data after the header; reading that size would swallow the headers after it.
    const bool is_directory =
        typeflag == '5' || ((typeflag == '0' || typeflag == '\0') && ends_in_slash);
    // A link carries no data, whatever its size field holds (some writers put the target's size
    // there).
    uint64_t data_size = is_hard_link || is_symbolic_link ? 0 : size_field;
    if (const std::string* value = PaxValue(own_.size, global_.size);
        value && !is_hard_link && !is_symbolic_link) {
      data_size = static_cast<uint64_t>(std::max<int64_t>(ParseDecimal(*value).value_or(0), 0));
    }
    uint64_t listed_size = data_size;
    if (const std::string* value = PaxValue(own_.sparse_size, global_.sparse_size)) {
      listed_size = static_cast<uint64_t>(std::max<int64_t>(ParseDecimal(*value).value_or(0), 0));
    } else if (typeflag == 'S') {
      if (const std::optional<int64_t> real = ParseNumber(block, kRealSizeOffset, kRealSizeSize)) {
        listed_size = static_cast<uint64_t>(std::max<int64_t>(*real, 0));
      }
    }
    int64_t mtime = ParseNumber(block, kMtimeOffset, kMtimeSize).value_or(0);
    if (const std::string* value = PaxValue(own_.mtime, global_.mtime)) {
      mtime = ParseDecimal(*value).value_or(mtime);
    }

    const bool has_extensions = typeflag == 'S' && ByteAt(block, kIsExtendedOffset) != 0;
    const std::string* sparse_major = PaxValue(own_.sparse_major, global_.sparse_major);
    const bool has_sparse_map = sparse_major != nullptr && *sparse_major == "1";

    // The header leaves the buffer here: nothing below reads `block`.
    blocks_.Consume();
    if (has_extensions) SkipSparseExtensions();
    if (has_sparse_map) {
      SkipSparseFileData(data_size);
    } else if (!is_directory) {
      blocks_.SkipData(data_size);
    }

    // A GNU volume label names the archive, not a file in it.
    if (typeflag == 'V') return true;
    // A hard link extracts to a copy of its target, listed earlier in the same archive.
    if (is_hard_link) listed_size = out_.SizeOf(ListName(raw_link)).value_or(0);
    if (is_directory && (name.empty() || name.back() != '\\')) name += '\\';
    // An empty name would stand for the archive itself and replace what was listed of it.
    if (name.empty() || name == "\\") return true;
    return out_.Add(name, is_directory ? 0 : listed_size, DosTimeOfFileTime(mtime), is_directory);
  }

  // GNU's sparse format 1.0 stores the map at the start of the data: decimal numbers, one per
  // line (the number of regions, then each region's offset and size), padded to a whole block;
  // the regions' bytes follow one after the other. Skipping by the map, as libarchive does, keeps
  // the walk in step where a writer put the file's real size in the extended header's size
  // instead of the size stored. A map that does not parse leaves the stored size to skip by.
  void SkipSparseFileData(uint64_t data_size) {
    uint64_t map_bytes = 0;
    const auto stored_after_map = [&] { return data_size > map_bytes ? data_size - map_bytes : 0; };
    std::optional<uint64_t> numbers_left;  // after the count: how many numbers follow
    uint64_t value = 0;
    bool in_number = false;
    bool is_size = false;  // the number at hand is a region's size (not its offset)
    uint64_t regions_bytes = 0;
    while (numbers_left != uint64_t{0}) {
      const std::optional<Block> block = map_bytes < data_size ? blocks_.Peek() : std::nullopt;
      if (!block) return;  // the map does not end within the data, or the input ends
      blocks_.Consume();
      map_bytes += kBlockSize;
      for (size_t i = 0; i < kBlockSize && numbers_left != uint64_t{0}; ++i) {
        const char c = static_cast<char>(ByteAt(*block, i));
        if (c >= '0' && c <= '9' && value <= (UINT64_MAX - 9) / 10) {
          value = value * 10 + static_cast<uint64_t>(c - '0');
          in_number = true;
        } else if (c == '\n' && in_number && (numbers_left || value <= UINT64_MAX / 2)) {
          if (!numbers_left) {
            numbers_left = value * 2;
          } else {
            if (is_size) regions_bytes += std::min(value, UINT64_MAX - regions_bytes);
            is_size = !is_size;
            --*numbers_left;
          }
          value = 0;
          in_number = false;
        } else {
          return blocks_.SkipData(stored_after_map());
        }
      }
    }
    blocks_.SkipData(std::min(regions_bytes, stored_after_map()));
  }

  void SkipSparseExtensions() {
    while (const std::optional<Block> extension = blocks_.Peek()) {
      const bool more = ByteAt(*extension, kExtensionIsExtendedOffset) != 0;
      blocks_.Consume();
      if (!more) break;
    }
  }

  // Reads `size` bytes of record data that follow, keeping at most `cap` of them; the rest is
  // skipped. Stops early at the end of the input.
  std::string Collect(uint64_t size, size_t cap) {
    std::string data;
    while (size > 0 && data.size() < cap) {
      const std::optional<Block> block = blocks_.Peek();
      if (!block) return data;
      const size_t take = static_cast<size_t>(std::min<uint64_t>(size, kBlockSize));
      data.append(reinterpret_cast<const char*>(block->data()), std::min(take, cap - data.size()));
      blocks_.Consume();
      size -= take;
    }
    if (size > 0) blocks_.SkipData(size);
    return data;
  }
  std::string CollectCString(uint64_t size, size_t cap) {
    std::string data = Collect(size, cap);
    data.resize(std::min(data.size(), data.find('\0')));
    return data;
  }

  // A name as stored to the list's form: decoded as a Unix name (listers/entry_name.h), without
  // leading slashes (an absolute name is listed under the archive like any other; its slash would
  // make an empty-named folder), in the list's separators.
  std::string ListName(std::string name) const {
    name.erase(0, std::min(name.find_first_not_of('/'), name.size()));
    if (names_ == TarNames::kInstalledPaths) {
      // "./usr/bin/x" is installed as /usr/bin/x; "./" itself is the root, which names nothing.
      while (name.starts_with("./") || name == ".") {
        name.erase(0, std::min<size_t>(2, name.size()));
        name.erase(0, std::min(name.find_first_not_of('/'), name.size()));
      }
    }
    if (!IsAscii(name)) name = UnixNameToAnsi(name);
    ToListForm(name);
    return name;
  }

  ListerOutput out_;
  BlockReader blocks_;
  TarNames names_;
  std::optional<std::string> long_name_;
  std::optional<std::string> long_link_;
  PaxValues own_;
  PaxValues global_;
};

}  // namespace

int ListTarStream(ModuleState& state, ByteStream& stream, TarNames names) {
  TarWalk walk(state, stream, names);
  return walk.Run();
}

int ListTar(ModuleState& state, const ArchiveToList& archive) {
  if (archive.kind == kKindTarBzip2) {
    const std::unique_ptr<Bzip2Stream> stream = Bzip2Stream::Open(archive.path);
    return stream ? ListTarStream(state, *stream) : 0;
  }
  // Plain or gzip, whatever the extension says, as gzip's own reader would take it.
  Result<std::unique_ptr<FileSource>> source = FileSource::Open(archive.path);
  if (!source.ok()) return 0;
  std::array<std::byte, 2> magic{};
  Result<size_t> got = (*source)->ReadAt(0, magic);
  if (!got.ok()) return 0;
  if (*got == magic.size() && magic[0] == std::byte{0x1F} && magic[1] == std::byte{0x8B}) {
    const std::unique_ptr<GzipStream> stream = GzipStream::Open(archive.path);
    return stream ? ListTarStream(state, *stream) : 0;
  }
  SourceStream stream(**source);
  return ListTarStream(state, stream);
}

}  // namespace lumatree

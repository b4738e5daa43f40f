/*
 * Lets libarchive pull bytes from a random-access source and offers what it decompresses as a
 * forward-only stream. The read, skip and seek callbacks share one position in the source, kept in
 * the reader that owns the archive handle. The stream owns such a reader, set up for raw data; its
 * reads and skips both consume the block libarchive lent last and fetch another when that is used
 * up.
 */
#include "listers/libarchive_reader.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace lumatree::listers {
namespace {

// libarchive asks for the next bytes many times per header; reads of this size keep the calls few
// without holding much.
constexpr size_t kReadSize = 256 * 1024;
constexpr size_t kPageSize = 4096;

}  // namespace

std::unique_ptr<LibarchiveReader> LibarchiveReader::Open(io::RandomAccessSource& source,
                                                         const Setup& setup) {
  const LibarchiveApi* api = Libarchive();
  if (api == nullptr) return nullptr;
  std::unique_ptr<LibarchiveReader> reader(new LibarchiveReader(*api, source));
  reader->archive_ = api->read_new();
  if (reader->archive_ == nullptr) return nullptr;
  struct archive* a = reader->archive_;
  // The callbacks must be in place before read_open1, which already reads through them to
  // recognise the filters. They get the reader's raw address, which stays valid because the object
  // lives on the heap and only its unique_ptr moves.
  if (!setup(*api, a) || api->read_set_callback_data(a, reader.get()) != ARCHIVE_OK ||
      api->read_set_read_callback(a, &LibarchiveReader::Read) != ARCHIVE_OK ||
      api->read_set_skip_callback(a, &LibarchiveReader::Skip) != ARCHIVE_OK ||
      api->read_set_seek_callback(a, &LibarchiveReader::Seek) != ARCHIVE_OK ||
      api->read_open1(a) != ARCHIVE_OK) {
    // The destructor frees the half-opened archive.
    return nullptr;
  }
  return reader;
}

LibarchiveReader::~LibarchiveReader() {
  if (archive_ != nullptr) api_.read_free(archive_);
}

la_ssize_t LibarchiveReader::Read(struct archive* a, void* self, const void** out) {
  auto* reader = static_cast<LibarchiveReader*>(self);
  if (reader->aligned_ == nullptr) {
    reader->buffer_.resize(kReadSize + kPageSize);
    const auto address = reinterpret_cast<uintptr_t>(reader->buffer_.data());
    // Steps up to the next page boundary: an address 16 bytes past one moves on by 4080, and the
    // outer modulo turns a step of 4096 into 0. The extra page in the buffer makes room for this.
    reader->aligned_ = reader->buffer_.data() + (kPageSize - address % kPageSize) % kPageSize;
  }
  Result<size_t> got =
      reader->source_.ReadAt(reader->position_, std::span(reader->aligned_, kReadSize));
  if (!got.ok()) {
    reader->api_.set_error(a, EIO, "%s", got.status().message().c_str());
    return -1;
  }
  reader->position_ += *got;
  *out = reader->aligned_;
  // A count of 0, at the source's end, is libarchive's sign for end of file.
  return static_cast<la_ssize_t>(*got);
}

// Moves at most to the end of the source and reports the distance really covered: at 900 of 1000
// bytes, a request for 300 gives 100.
la_int64_t LibarchiveReader::Skip(struct archive*, void* self, la_int64_t request) {
  auto* reader = static_cast<LibarchiveReader*>(self);
  const uint64_t size = reader->source_.Size();
  const uint64_t left = size - std::min(size, reader->position_);
  const uint64_t skipped =
      std::min<uint64_t>(static_cast<uint64_t>(std::max<la_int64_t>(request, 0)), left);
  reader->position_ += skipped;
  return static_cast<la_int64_t>(skipped);
}

la_int64_t LibarchiveReader::Seek(struct archive*, void* self, la_int64_t offset, int whence) {
  auto* reader = static_cast<LibarchiveReader*>(self);
  const auto size = static_cast<la_int64_t>(
      std::min<uint64_t>(reader->source_.Size(), static_cast<uint64_t>(INT64_MAX)));
  la_int64_t base = 0;
  if (whence == SEEK_CUR) base = static_cast<la_int64_t>(reader->position_);
  if (whence == SEEK_END) base = size;
  // Positions outside the source are clamped to it: a read there finds the end.
  la_int64_t target = 0;
  // With 1000 bytes, SEEK_END and -22 lead to 978, while SEEK_END and -2000 lead to 0.
  if (__builtin_add_overflow(base, offset, &target) || target < 0) target = 0;
  reader->position_ = static_cast<uint64_t>(std::min(target, size));
  return static_cast<la_int64_t>(reader->position_);
}

std::unique_ptr<DecompressedStream> DecompressedStream::Open(io::RandomAccessSource& source) {
  std::unique_ptr<LibarchiveReader> reader =
      LibarchiveReader::Open(source, [](const LibarchiveApi& api, struct archive* a) {
        // Filters that are not built in only warn: those that are still read.
        const int filters = api.read_support_filter_all(a);
        return (filters == ARCHIVE_OK || filters == ARCHIVE_WARN) &&
               api.read_support_format_raw(a) == ARCHIVE_OK;
      });
  if (!reader) return nullptr;
  struct archive_entry* entry = nullptr;
  // The raw format presents the whole decompressed content as one entry, whose header has to be
  // read before its data.
  const int r = reader->api().read_next_header(reader->handle(), &entry);
  if (r != ARCHIVE_OK && r != ARCHIVE_WARN) return nullptr;
  return std::unique_ptr<DecompressedStream>(new DecompressedStream(std::move(reader)));
}

// Makes sure unread bytes are at hand; false means the end or damage. It loops because a block may
// be empty, and fetches only once left_ is 0, since the next call to libarchive may invalidate the
// block it lent.
bool DecompressedStream::NextBlock() {
  while (left_ == 0 && !finished_) {
    const void* block = nullptr;
    size_t size = 0;
    la_int64_t offset = 0;
    const int r = reader_->api().read_data_block(reader_->handle(), &block, &size, &offset);
    if (r == ARCHIVE_EOF) {
      finished_ = true;
    } else if (r != ARCHIVE_OK && r != ARCHIVE_WARN) {
      finished_ = failed_ = true;
    } else {
      block_ = static_cast<const std::byte*>(block);
      left_ = size;
    }
  }
  return left_ > 0;
}

// Fills the buffer across blocks: for 512 bytes with 100 left, it copies 100, then 412 from the
// next block. A shorter count means the data ended or broke off.
Result<size_t> DecompressedStream::Read(std::span<std::byte> buffer) {
  size_t done = 0;
  while (done < buffer.size() && NextBlock()) {
    const size_t n = std::min(left_, buffer.size() - done);
    std::memcpy(buffer.data() + done, block_, n);
    block_ += n;
    left_ -= n;
    done += n;
  }
  // What was read before a damaged block is handed over; the failure comes with the next read.
  if (done == 0 && failed_) return Status::Corrupt("the compressed data is damaged");
  return done;
}

// Skipped bytes are still decompressed. A result below n does not tell the end from damage; the
// next Read does.
Result<uint64_t> DecompressedStream::Skip(uint64_t n) {
  uint64_t done = 0;
  while (done < n && NextBlock()) {
    const size_t step = static_cast<size_t>(std::min<uint64_t>(left_, n - done));
    block_ += step;
    left_ -= step;
    done += step;
  }
  return done;
}

}  // namespace lumatree::listers

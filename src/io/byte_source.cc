/*
 * Serves positioned and sequential reads from files, slices, memory and a buffering window. File,
 * slice and memory sources clip a request to their size, so a read at or past the end gives 0, not
 * an error. Streams add a position that advances only by the bytes passed, and the wrappers
 * forward to a source they hold by reference.
 */
#include "io/byte_source.h"

#include <algorithm>
#include <cstring>

namespace lumatree::io {
namespace {

// Large enough that a skip through a decompressed stream costs one library call per chunk.
constexpr size_t kSkipChunk = 256 * 1024;

}  // namespace

// The scratch buffer is allocated on the first skip and kept for later ones. An error on the way
// returns the status alone, without the count already passed.
Result<uint64_t> ByteStream::Skip(uint64_t n) {
  if (scratch_.empty()) scratch_.resize(kSkipChunk);
  uint64_t skipped = 0;
  while (skipped < n) {
    const size_t want = static_cast<size_t>(std::min<uint64_t>(n - skipped, scratch_.size()));
    Result<size_t> got = Read(std::span<std::byte>(scratch_.data(), want));
    if (!got.ok()) return got.status();
    if (*got == 0) break;
    skipped += *got;
  }
  return skipped;
}

Result<std::unique_ptr<FileSource>> FileSource::Open(std::string_view path) {
  Result<platform::File> file = platform::File::Open(path, platform::FileAccess::kRead);
  if (!file.ok()) return file.status();
  // The size is taken once: a file that grows meanwhile is read as it was.
  Result<uint64_t> size = file->Size();
  if (!size.ok()) return size.status();
  return std::unique_ptr<FileSource>(new FileSource(std::move(file).value(), *size));
}

Result<size_t> FileSource::ReadAt(uint64_t pos, std::span<std::byte> buffer) {
  if (pos >= size_) return size_t{0};
  const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size_ - pos));
  return file_.ReadAt(pos, buffer.data(), want);
}

Result<size_t> SourceStream::Read(std::span<std::byte> buffer) {
  Result<size_t> got = source_.ReadAt(position_, buffer);
  if (got.ok()) position_ += *got;
  return got;
}

Result<uint64_t> SourceStream::Skip(uint64_t n) {
  const uint64_t size = source_.Size();
  // The inner min keeps the subtraction from wrapping if position_ lies beyond size. With size
  // 100, position 90 and n 25, 10 bytes are passed.
  const uint64_t skipped = std::min<uint64_t>(n, size - std::min(position_, size));
  position_ += skipped;
  return skipped;
}

// size_ is computed from the clamped start_, so start_ must stay declared before it. In a source
// of 100 bytes, start 90 and size 20 give a slice of 10 bytes; start 120 gives an empty one.
SliceSource::SliceSource(RandomAccessSource& source, uint64_t start, uint64_t size)
    : source_(source),
      start_(std::min(start, source.Size())),
      size_(std::min(size, source.Size() - start_)) {}

Result<size_t> SliceSource::ReadAt(uint64_t pos, std::span<std::byte> buffer) {
  if (pos >= size_) return size_t{0};
  const auto n = static_cast<size_t>(std::min<uint64_t>(buffer.size(), size_ - pos));
  return source_.ReadAt(start_ + pos, buffer.first(n));
}

Result<size_t> MemorySource::ReadAt(uint64_t pos, std::span<std::byte> buffer) {
  if (pos >= bytes_.size()) return size_t{0};
  const size_t n = std::min<size_t>(buffer.size(), bytes_.size() - static_cast<size_t>(pos));
  std::memcpy(buffer.data(), bytes_.data() + pos, n);
  return n;
}

Result<size_t> StringSource::ReadAt(uint64_t pos, std::span<std::byte> buffer) {
  return MemorySource(AsBytes(bytes_)).ReadAt(pos, buffer);
}

Result<size_t> MemoryStream::Read(std::span<std::byte> buffer) {
  const size_t n = std::min({buffer.size(), bytes_.size() - position_, max_chunk_});
  if (n > 0) std::memcpy(buffer.data(), bytes_.data() + position_, n);
  position_ += n;
  return n;
}

Result<size_t> BufferedSource::ReadAt(uint64_t pos, std::span<std::byte> buffer) {
  if (buffer.size() > window_) return source_.ReadAt(pos, buffer);
  // Differences are compared, not sums, so a huge pos cannot wrap. With 64 bytes held from 1000, a
  // read of 20 at 1050 finds 14: the window is refilled from 1050, unless the source ends at 1064,
  // when those 14 are returned.
  const bool inside = pos >= buffer_pos_ && pos - buffer_pos_ <= buffer_.size() &&
                      buffer_.size() - (pos - buffer_pos_) >= buffer.size();
  // A read that the window cannot serve in full refills it, unless the window already reaches the
  // end of the source (then the short count is the true one).
  const bool at_end = pos >= buffer_pos_ && pos - buffer_pos_ <= buffer_.size() &&
                      buffer_pos_ + buffer_.size() >= source_.Size();
  if (!inside && !at_end) {
    buffer_.resize(window_);
    Result<size_t> got = source_.ReadAt(pos, buffer_);
    if (!got.ok()) {
      // The old window may be overwritten by now, so it is dropped; otherwise a later read could
      // be served from it.
      buffer_.clear();
      return got.status();
    }
    buffer_.resize(*got);
    buffer_pos_ = pos;
  }
  const size_t offset = static_cast<size_t>(pos - buffer_pos_);
  const size_t n = std::min(buffer.size(), buffer_.size() - offset);
  if (n > 0) std::memcpy(buffer.data(), buffer_.data() + offset, n);
  return n;
}

bool ReadExactly(RandomAccessSource& source, uint64_t pos, std::span<std::byte> buffer) {
  size_t done = 0;
  while (done < buffer.size()) {
    Result<size_t> got = source.ReadAt(pos + done, buffer.subspan(done));
    // A count of 0 has to end the loop, which would otherwise never finish.
    if (!got.ok() || *got == 0) return false;
    done += *got;
  }
  return true;
}

}  // namespace lumatree::io

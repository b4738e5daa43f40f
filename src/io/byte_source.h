// Where the listers and the disc image reader read their bytes from: a file, a decompressed stream
// or memory.
//
// Parsers never open files themselves. A lister opens its archive (the disc reader its image) as
// one of these sources and hands it to a walk that sees only the interface, so that tests and
// fuzzers feed the same walk from memory, and every read is bounded by what the source holds.
//
//   RandomAccessSource  positioned reads (archives with a directory at the end: ZIP)
//   ByteStream          sequential reads that may skip ahead (TAR, plain or decompressed); over a
//                       RandomAccessSource a skip costs nothing
#ifndef LUMATREE_IO_BYTE_SOURCE_H_
#define LUMATREE_IO_BYTE_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/status.h"

namespace lumatree::io {

// Positioned reads from a source of known size.
class RandomAccessSource {
 public:
  virtual ~RandomAccessSource() = default;
  // Reads up to buffer.size() bytes at pos. Short only at the end of the source (0 at or past it);
  // a failure is an error status, never a short count.
  virtual Result<size_t> ReadAt(uint64_t pos, std::span<std::byte> buffer) = 0;
  virtual uint64_t Size() const = 0;
};

// Sequential reads.
class ByteStream {
 public:
  virtual ~ByteStream() = default;
  // Reads up to buffer.size() bytes. The count may be short at any time; 0 means the end. After an
  // error status the stream is finished: a caller treats it as the end.
  virtual Result<size_t> Read(std::span<std::byte> buffer) = 0;
  // Moves n bytes ahead without handing them over and returns how many were passed; fewer than n
  // means the stream ended on the way. This default reads and drops; a seekable source seeks.
  virtual Result<uint64_t> Skip(uint64_t n);

 private:
  std::vector<std::byte> scratch_;
};

// A file opened for reading (path in the core's form).
class FileSource final : public RandomAccessSource {
 public:
  static Result<std::unique_ptr<FileSource>> Open(std::string_view path);
  Result<size_t> ReadAt(uint64_t pos, std::span<std::byte> buffer) override;
  uint64_t Size() const override { return size_; }

 private:
  FileSource(platform::File file, uint64_t size) : file_(std::move(file)), size_(size) {}
  platform::File file_;
  uint64_t size_;
};

// A RandomAccessSource read from start to end; skipping moves the position instead of reading.
// The source must outlive the stream.
class SourceStream final : public ByteStream {
 public:
  explicit SourceStream(RandomAccessSource& source) : source_(source) {}
  Result<size_t> Read(std::span<std::byte> buffer) override;
  Result<uint64_t> Skip(uint64_t n) override;

 private:
  RandomAccessSource& source_;
  uint64_t position_ = 0;
};

// The bytes [start, start + size) of another source, cut to what it holds: a member of an archive
// read as a source of its own. The source must outlive the slice.
class SliceSource final : public RandomAccessSource {
 public:
  SliceSource(RandomAccessSource& source, uint64_t start, uint64_t size);
  Result<size_t> ReadAt(uint64_t pos, std::span<std::byte> buffer) override;
  uint64_t Size() const override { return size_; }

 private:
  RandomAccessSource& source_;
  uint64_t start_;
  uint64_t size_;
};

// Bytes in memory, owned elsewhere and outliving the source.
class MemorySource final : public RandomAccessSource {
 public:
  explicit MemorySource(std::span<const std::byte> bytes) : bytes_(bytes) {}
  Result<size_t> ReadAt(uint64_t pos, std::span<std::byte> buffer) override;
  uint64_t Size() const override { return bytes_.size(); }

 private:
  std::span<const std::byte> bytes_;
};

// A copy of bytes, owned by the source.
class StringSource final : public RandomAccessSource {
 public:
  explicit StringSource(std::string bytes) : bytes_(std::move(bytes)) {}
  Result<size_t> ReadAt(uint64_t pos, std::span<std::byte> buffer) override;
  uint64_t Size() const override { return bytes_.size(); }

 private:
  std::string bytes_;
};

// Bytes in memory read as a stream, at most max_chunk bytes per read (tests use small chunks to
// show that a reader copes with short reads).
class MemoryStream final : public ByteStream {
 public:
  explicit MemoryStream(std::span<const std::byte> bytes, size_t max_chunk = SIZE_MAX)
      : bytes_(bytes), max_chunk_(max_chunk == 0 ? 1 : max_chunk) {}
  Result<size_t> Read(std::span<std::byte> buffer) override;

 private:
  std::span<const std::byte> bytes_;
  size_t max_chunk_;
  size_t position_ = 0;
};

// Positioned reads served from a window of the underlying source, for header walks that read many
// small records: one read of the source fills the window with what follows the position asked for,
// so a walk over thousands of headers costs a few reads instead of one per header. A read larger
// than the window goes to the source directly. The source must outlive this object.
class BufferedSource final : public RandomAccessSource {
 public:
  explicit BufferedSource(RandomAccessSource& source, size_t window = 64 * 1024)
      : source_(source), window_(window == 0 ? 1 : window) {}
  Result<size_t> ReadAt(uint64_t pos, std::span<std::byte> buffer) override;
  uint64_t Size() const override { return source_.Size(); }

 private:
  RandomAccessSource& source_;
  size_t window_;
  std::vector<std::byte> buffer_;
  uint64_t buffer_pos_ = 0;  // source position of buffer_[0]
};

// Fills buffer from pos. False when the source ends first or a read fails: to a parser both mean
// that the record it wanted is not there.
bool ReadExactly(RandomAccessSource& source, uint64_t pos, std::span<std::byte> buffer);

// The bytes of text, for the memory sources.
inline std::span<const std::byte> AsBytes(std::string_view text) {
  return std::as_bytes(std::span<const char>(text.data(), text.size()));
}

}  // namespace lumatree::io

#endif  // LUMATREE_IO_BYTE_SOURCE_H_

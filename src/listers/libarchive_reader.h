// libarchive over our byte sources: a reader whose bytes come from a RandomAccessSource (so that
// tests and fuzzers feed it from memory, and every read is bounded by the source), and the
// decompressed bytes of a compressed stream as a ByteStream for our own walks.
#ifndef LUMATREE_LISTERS_LIBARCHIVE_READER_H_
#define LUMATREE_LISTERS_LIBARCHIVE_READER_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

#include "io/byte_source.h"
#include "listers/libarchive_api.h"

namespace lumatree::listers {

// One libarchive read handle over a source. The source must outlive the reader.
class LibarchiveReader {
 public:
  // Which formats and filters the handle takes: called on the new handle before it is opened.
  using Setup = std::function<bool(const LibarchiveApi& api, struct archive* a)>;
  // The reader, opened; null when libarchive is missing or refuses the bytes.
  static std::unique_ptr<LibarchiveReader> Open(io::RandomAccessSource& source, const Setup& setup);
  ~LibarchiveReader();
  LibarchiveReader(const LibarchiveReader&) = delete;
  LibarchiveReader& operator=(const LibarchiveReader&) = delete;

  const LibarchiveApi& api() const { return api_; }
  struct archive* handle() const {
    return archive_;
  }

 private:
  LibarchiveReader(const LibarchiveApi& api, io::RandomAccessSource& source)
      : api_(api), source_(source) {}
  static la_ssize_t Read(struct archive* a, void* self, const void** out);
  static la_int64_t Skip(struct archive* a, void* self, la_int64_t request);
  static la_int64_t Seek(struct archive* a, void* self, la_int64_t offset, int whence);

  const LibarchiveApi& api_;
  io::RandomAccessSource& source_;
  struct archive* archive_ = nullptr;
  uint64_t position_ = 0;
  // The read buffer, page-aligned within buffer_: reads into a buffer that starts just past a page
  // boundary (as a large allocation does) cost the kernel several times as much.
  std::vector<std::byte> buffer_;
  std::byte* aligned_ = nullptr;
};

// The bytes of a compressed stream in any of the compressions libarchive reads (xz, zstd, lzip,
// lzma, lz4, gzip, bzip2, ...), found from the bytes themselves; bytes in none of them are handed
// over as they are. Reads fail (and end the stream) where the compressed data is damaged.
//
// The stream hands over libarchive's own blocks of output: a read copies from the block at hand,
// a skip only moves past it, so the members' data that a TAR walk passes over is never copied.
class DecompressedStream final : public io::ByteStream {
 public:
  // Null when libarchive is missing or the source holds no bytes.
  static std::unique_ptr<DecompressedStream> Open(io::RandomAccessSource& source);
  Result<size_t> Read(std::span<std::byte> buffer) override;
  Result<uint64_t> Skip(uint64_t n) override;

 private:
  explicit DecompressedStream(std::unique_ptr<LibarchiveReader> reader)
      : reader_(std::move(reader)) {}
  // Makes a block with bytes left the one at hand; false at the end (or a failure, in failed_).
  bool NextBlock();

  std::unique_ptr<LibarchiveReader> reader_;
  const std::byte* block_ = nullptr;
  size_t left_ = 0;  // bytes of the block at hand not yet handed over
  bool finished_ = false;
  bool failed_ = false;
};

}  // namespace lumatree::listers

#endif  // LUMATREE_LISTERS_LIBARCHIVE_READER_H_

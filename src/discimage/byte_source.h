// Where the disc image reader gets its bytes: positioned reads from a small interface, so that the
// same parser reads an image file on disk or bytes in memory handed over by a test or a fuzzer.
#ifndef LUMATREE_DISCIMAGE_BYTE_SOURCE_H_
#define LUMATREE_DISCIMAGE_BYTE_SOURCE_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace lumatree::discimage {

class ByteSource {
 public:
  virtual ~ByteSource() = default;

  // Copies up to out.size() bytes from byte position pos into out and returns how many it copied:
  // fewer only at the end of the data or when the device fails. Never throws.
  virtual size_t ReadAt(uint64_t pos, std::span<std::byte> out) = 0;
  // The number of bytes the source holds.
  virtual uint64_t Size() const = 0;
};

// The file at path (core form), opened for reading; null when it cannot be opened.
std::unique_ptr<ByteSource> OpenFileSource(std::string_view path);
// A copy of bytes, read from memory.
std::unique_ptr<ByteSource> MemorySource(std::string_view bytes);

}  // namespace lumatree::discimage

#endif  // LUMATREE_DISCIMAGE_BYTE_SOURCE_H_

/*
 * Gives the disc image parser positioned reads over an open file or over bytes held in memory,
 * behind one interface. Both kinds keep the size they had when the source was made, and a read at
 * or past it returns 0 instead of an error.
 */
#include "discimage/byte_source.h"

#include <algorithm>
#include <cstring>

#include "platform/platform.h"

namespace lumatree::discimage {
namespace {

class FileSource final : public ByteSource {
 public:
  FileSource(platform::File file, uint64_t size) : file_(std::move(file)), size_(size) {}

  size_t ReadAt(uint64_t pos, std::span<std::byte> out) override {
    if (out.empty() || pos >= size_) return 0;
    Result<size_t> got = file_.ReadAt(pos, out.data(), out.size());
    // To the caller a failed read looks the same as the end of the data.
    return got.ok() ? *got : 0;
  }
  uint64_t Size() const override { return size_; }

 private:
  platform::File file_;
  uint64_t size_;
};

class MemoryBytes final : public ByteSource {
 public:
  explicit MemoryBytes(std::string_view bytes) : bytes_(bytes) {}

  size_t ReadAt(uint64_t pos, std::span<std::byte> out) override {
    if (pos >= bytes_.size()) return 0;
    // The subtraction cannot wrap, since pos is below the size here: 8 bytes asked at position 6
    // of 10 give 4.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(out.size(), bytes_.size() - pos));
    std::memcpy(out.data(), bytes_.data() + pos, n);
    return n;
  }
  uint64_t Size() const override { return bytes_.size(); }

 private:
  std::string bytes_;
};

}  // namespace

std::unique_ptr<ByteSource> OpenFileSource(std::string_view path) {
  Result<platform::File> file = platform::File::Open(path, platform::FileAccess::kRead);
  if (!file.ok()) return nullptr;
  Result<uint64_t> size = file->Size();
  if (!size.ok()) return nullptr;
  return std::make_unique<FileSource>(std::move(file).value(), *size);
}

std::unique_ptr<ByteSource> MemorySource(std::string_view bytes) {
  return std::make_unique<MemoryBytes>(bytes);
}

}  // namespace lumatree::discimage

#include "discimage/read_ahead.h"

#include <algorithm>
#include <cstring>

namespace lumatree::discimage {
namespace {

// A window on a page boundary: the kernel copies into it faster than into one that is not.
constexpr size_t kWindowAlignment = 4096;
// A run starts by reading ahead this many times what its second read asked for.
constexpr size_t kFirstAheadFactor = 4;

size_t ReadDirect(io::RandomAccessSource& source, uint64_t pos, std::span<std::byte> out) {
  Result<size_t> got = source.ReadAt(pos, out);
  return got.ok() ? *got : 0;
}

}  // namespace

ReadAhead::~ReadAhead() {
  if (window_ != nullptr) heap_->deallocate(window_, kMaxAhead, kWindowAlignment);
}

size_t ReadAhead::Read(io::RandomAccessSource& source, uint64_t pos, std::span<std::byte> out) {
  const size_t n = out.size();
  if (n == 0) return ReadDirect(source, pos, out);
  const bool follows = pos == next_;
  next_ = pos + std::min<uint64_t>(n, UINT64_MAX - pos);
  if (!follows) ahead_ = 0;

  if (pos >= window_start_ && pos - window_start_ <= window_size_ &&
      n <= window_size_ - (pos - window_start_)) {
    std::memcpy(out.data(), window_ + (pos - window_start_), n);
    return n;
  }
  if (!follows) return ReadDirect(source, pos, out);

  // This read goes on from the last one, and the window holds nothing of it: everything read
  // ahead so far was asked for, so the run may read further ahead.
  ahead_ = ahead_ == 0 ? kFirstAheadFactor * n : 2 * ahead_;
  ahead_ = std::min(ahead_, kMaxAhead);
  if (n >= ahead_) return ReadDirect(source, pos, out);
  if (window_ == nullptr) {
    window_ = static_cast<std::byte*>(heap_->allocate(kMaxAhead, kWindowAlignment));
  }
  window_size_ = 0;
  Result<size_t> got = source.ReadAt(pos, std::span<std::byte>(window_, ahead_));
  if (!got.ok()) return ReadDirect(source, pos, out);
  window_start_ = pos;
  window_size_ = *got;
  // Short only at the end of the source, where a read of n bytes would have been short as well.
  const size_t copied = std::min(n, window_size_);
  std::memcpy(out.data(), window_, copied);
  return copied;
}

}  // namespace lumatree::discimage

// Reads of an image through a window that reads ahead while the reads follow one another.
//
// The mastering tools write the directories of a tree one after another, mostly in the order a
// walk visits them, and most directories are one sector long: read one by one, a tree of 5,000
// folders is 5,000 system calls. So when a read starts where the one before it ended, the window
// reads ahead of it, twice as far at each step that goes on the same way (up to kMaxAhead), and
// the reads that follow are copied from it. Any read elsewhere ends the run, and reads ahead
// nothing until two reads follow one another again. A run reads ahead only once everything it read
// ahead before was asked for, so reading ahead never reads more than a few times what was asked
// for, however the reads jump about (damaged or hostile images included).
#ifndef LUMATREE_DISCIMAGE_READ_AHEAD_H_
#define LUMATREE_DISCIMAGE_READ_AHEAD_H_

#include <cstddef>
#include <cstdint>
#include <memory_resource>
#include <span>

#include "io/byte_source.h"

namespace lumatree::discimage {

class ReadAhead {
 public:
  // The most read ahead at once.
  static constexpr size_t kMaxAhead = 256 * 1024;

  explicit ReadAhead(std::pmr::memory_resource* heap) : heap_(heap) {}
  ~ReadAhead();
  ReadAhead(const ReadAhead&) = delete;
  ReadAhead& operator=(const ReadAhead&) = delete;

  // Reads out.size() bytes at pos from source, as source.ReadAt does: the count read, short only
  // at the end of the source. A failed read counts as nothing read.
  size_t Read(io::RandomAccessSource& source, uint64_t pos, std::span<std::byte> out);

 private:
  std::pmr::memory_resource* heap_;
  std::byte* window_ = nullptr;  // kMaxAhead bytes, allocated on the first read ahead
  uint64_t window_start_ = 0;    // the source's bytes [window_start_, + window_size_) are held
  size_t window_size_ = 0;
  uint64_t next_ = UINT64_MAX;  // where the last read ended
  size_t ahead_ = 0;            // how far the run reads ahead now; 0 outside a run
};

}  // namespace lumatree::discimage

#endif  // LUMATREE_DISCIMAGE_READ_AHEAD_H_

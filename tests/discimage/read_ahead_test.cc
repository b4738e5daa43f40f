// Reading through the read-ahead window: every read gives exactly what a read of the source gives,
// and reading ahead costs a bounded share of what was asked for, however the reads jump about.
#include "discimage/read_ahead.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory_resource>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace lumatree::discimage {
namespace {

// Bytes in memory that count what was read from them and fail in one range, as a bad sector does.
class CountingSource final : public io::RandomAccessSource {
 public:
  CountingSource(std::string bytes, uint64_t bad_start, uint64_t bad_end)
      : bytes_(std::move(bytes)), bad_start_(bad_start), bad_end_(bad_end) {}

  Result<size_t> ReadAt(uint64_t pos, std::span<std::byte> buffer) override {
    ++calls_;
    if (pos < bad_end_ && pos + buffer.size() > bad_start_) {
      // A read that fails may have filled part of the buffer all the same.
      std::memset(buffer.data(), 0xEE, buffer.size());
      return Status::IoError("bad sector");
    }
    if (pos >= bytes_.size()) return size_t{0};
    const size_t n = std::min<uint64_t>(buffer.size(), bytes_.size() - pos);
    std::memcpy(buffer.data(), bytes_.data() + pos, n);
    handed_out_ += n;
    return n;
  }
  uint64_t Size() const override { return bytes_.size(); }

  uint64_t handed_out() const { return handed_out_; }
  int calls() const { return calls_; }

 private:
  std::string bytes_;
  uint64_t bad_start_, bad_end_;
  uint64_t handed_out_ = 0;
  int calls_ = 0;
};

struct Read {
  uint64_t pos;
  size_t size;
};

constexpr size_t kSector = 2048;
constexpr size_t kSourceSize = 4 * 1024 * 1024 + 100;  // not a whole number of sectors
constexpr uint64_t kBadStart = 3 * 1024 * 1024;
constexpr uint64_t kBadEnd = kBadStart + 5 * kSector;

std::vector<Read> Sequential(uint64_t from, size_t count, size_t size) {
  std::vector<Read> reads;
  for (size_t i = 0; i < count; ++i) reads.push_back({from + i * size, size});
  return reads;
}

// Pairs of reads that follow one another, each pair somewhere else: every pair starts a run that
// reads ahead and then drops it.
std::vector<Read> PairsThatJump() {
  std::vector<Read> reads;
  for (uint64_t pos = 0; pos + 2 * kSector < kSourceSize; pos += 64 * kSector) {
    reads.push_back({pos, kSector});
    reads.push_back({pos + kSector, kSector});
  }
  return reads;
}

// Runs of every length up to 40 sectors, each broken off by a jump: the window has grown to some
// size and is dropped part of the way through.
std::vector<Read> RunsBrokenOff() {
  std::vector<Read> reads;
  uint64_t pos = 0;
  for (size_t length = 1; length <= 40 && pos < kBadStart; ++length) {
    for (const Read& r : Sequential(pos, length, kSector)) reads.push_back(r);
    pos += (length + 7) * kSector;
  }
  return reads;
}

// Runs of each length, and after each, reads from where it ended of every length around a
// multiple of a sector: some end just inside what was read ahead, some just past it.
std::vector<Read> PastTheWindowsEnd() {
  std::vector<Read> reads;
  uint64_t pos = kSector;
  for (size_t length = 2; length <= 8; ++length) {
    for (const Read& r : Sequential(pos, length, kSector)) reads.push_back(r);
    const uint64_t last = pos + (length - 1) * kSector;
    for (size_t k = 1; k * kSector <= ReadAhead::kMaxAhead + kSector; k += 1) {
      for (const size_t size : {k * kSector - 1, k * kSector, k * kSector + 1}) {
        reads.push_back({last, size});
      }
    }
    pos += 200 * kSector;
  }
  return reads;
}

// Reads on into the bad sectors, then back over what lay before them.
std::vector<Read> IntoTheBadSectorsAndBack() {
  std::vector<Read> reads = Sequential(kBadStart - 40 * kSector, 42, kSector);
  for (const Read& r : Sequential(kBadStart - 20 * kSector, 20, kSector)) reads.push_back(r);
  return reads;
}

std::vector<Read> Scattered() {
  std::mt19937 random(7);
  std::vector<Read> reads;
  for (int i = 0; i < 2000; ++i) {
    const uint64_t pos = random() % (kSourceSize + kSector);
    const size_t size = random() % 3 == 0 ? random() % 300000 : 1 + random() % (3 * kSector);
    reads.push_back({pos, size});
    if (random() % 2 == 0) reads.push_back({pos + size, kSector});  // one that follows on
  }
  return reads;
}

TEST(ReadAheadTest, ReadsGiveWhatTheSourceHoldsAtACostBoundedByWhatWasAskedFor) {
  std::string bytes(kSourceSize, '\0');
  std::mt19937 random(1);
  for (char& c : bytes) c = static_cast<char>(random());
  const struct {
    const char* name;
    std::vector<Read> reads;
    int most_calls;  // reads of the source at most; 0: not checked
  } cases[] = {
      {"sectors one after another", Sequential(0, kSourceSize / kSector + 2, kSector), 40},
      {"over the bad sectors", IntoTheBadSectorsAndBack(), 0},
      {"past the end", Sequential(kSourceSize - 20 * kSector, 40, kSector), 0},
      {"past the window's end", PastTheWindowsEnd(), 0},
      {"reads of odd sizes one after another", Sequential(1, 3000, 1000), 40},
      {"pairs that jump", PairsThatJump(), 0},
      {"runs broken off", RunsBrokenOff(), 0},
      {"scattered", Scattered(), 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CountingSource source(bytes, kBadStart, kBadEnd);
    CountingSource direct(bytes, kBadStart, kBadEnd);
    std::pmr::unsynchronized_pool_resource heap;
    ReadAhead reader(&heap);
    uint64_t asked = 0;
    for (const Read& r : c.reads) {
      std::vector<std::byte> got(r.size, std::byte{0x55});
      std::vector<std::byte> want(r.size, std::byte{0x55});
      const size_t n = reader.Read(source, r.pos, got);
      Result<size_t> expected = direct.ReadAt(r.pos, want);
      ASSERT_EQ(n, expected.ok() ? *expected : 0) << "at " << r.pos << ", " << r.size << " bytes";
      ASSERT_TRUE(std::equal(got.begin(), got.begin() + n, want.begin()))
          << "at " << r.pos << ", " << r.size << " bytes";
      asked += n;
    }
    EXPECT_LE(source.handed_out(), 4 * asked + ReadAhead::kMaxAhead);
    if (c.most_calls != 0) {
      EXPECT_LE(source.calls(), c.most_calls);
    }
  }
}

}  // namespace
}  // namespace lumatree::discimage

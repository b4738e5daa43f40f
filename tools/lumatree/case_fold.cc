#include "case_fold.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <iterator>

#include "utf8.h"

namespace lumatree::cli {
namespace {

// Every stride-th code point from first to last folds to itself plus delta.
struct FoldRow {
  char32_t first;
  char32_t last;
  uint8_t stride;
  int32_t delta;
};

constexpr FoldRow kFoldRows[] = {
#include "case_fold_table.inc"
};

constexpr bool RowsAreSorted() {
  for (size_t i = 1; i < std::size(kFoldRows); ++i) {
    if (kFoldRows[i].first <= kFoldRows[i - 1].last) return false;
  }
  return true;
}
static_assert(RowsAreSorted(), "FoldCase's binary search needs sorted rows that do not overlap");

constexpr bool RowHolds(const FoldRow& row, char32_t c) {
  return c >= row.first && c <= row.last && (c - row.first) % row.stride == 0;
}

// Names are mostly Latin, Greek and Cyrillic: below this their folding is one look-up, not a
// search of the rows.
constexpr char32_t kDirectEnd = 0x0600;

constexpr std::array<int16_t, kDirectEnd> MakeDirectDeltas() {
  std::array<int16_t, kDirectEnd> deltas{};
  for (const FoldRow& row : kFoldRows) {
    for (char32_t c = row.first; c <= row.last && c < kDirectEnd; c += row.stride) {
      deltas[c] = static_cast<int16_t>(row.delta);
    }
  }
  return deltas;
}
constexpr std::array<int16_t, kDirectEnd> kDirectDeltas = MakeDirectDeltas();

// Whether any code point of each block of 128 folds: most text past the direct range (CJK,
// emoji, Arabic, Indic scripts) lies in blocks where none does.
constexpr char32_t kBlockShift = 7;
constexpr size_t kBlocks = (0x10FFFF >> kBlockShift) + 1;

constexpr std::array<uint64_t, (kBlocks + 63) / 64> MakeFoldingBlocks() {
  std::array<uint64_t, (kBlocks + 63) / 64> blocks{};
  for (const FoldRow& row : kFoldRows) {
    for (char32_t block = row.first >> kBlockShift; block <= row.last >> kBlockShift; ++block) {
      blocks[block / 64] |= uint64_t{1} << (block % 64);
    }
  }
  return blocks;
}
constexpr std::array<uint64_t, (kBlocks + 63) / 64> kFoldingBlocks = MakeFoldingBlocks();

// The few code points past ASCII that fold into it (U+017F LONG S and U+212A KELVIN SIGN), for
// FoldIntoAscii.
struct IntoAsciiList {
  struct Entry {
    char32_t from;
    char32_t to;
  };
  Entry entries[8];  // more would make the list no constant: a compile error
  size_t count;
};

constexpr IntoAsciiList MakeIntoAscii() {
  IntoAsciiList list{};
  for (const FoldRow& row : kFoldRows) {
    for (char32_t c = row.first; c <= row.last; c += row.stride) {
      const auto to = static_cast<char32_t>(static_cast<int32_t>(c) + row.delta);
      if (c >= 0x80 && to < 0x80) list.entries[list.count++] = {c, to};
    }
  }
  return list;
}
constexpr IntoAsciiList kIntoAscii = MakeIntoAscii();

}  // namespace

char32_t FoldCase(char32_t c) {
  if (c < kDirectEnd) return static_cast<char32_t>(static_cast<int32_t>(c) + kDirectDeltas[c]);
  const char32_t block = c >> kBlockShift;
  if (block >= kBlocks || !((kFoldingBlocks[block / 64] >> (block % 64)) & 1)) return c;
  // The last row whose first code point is not past c is the only one that can hold it.
  const FoldRow* row =
      std::upper_bound(std::begin(kFoldRows), std::end(kFoldRows), c,
                       [](char32_t value, const FoldRow& r) { return value < r.first; });
  --row;  // the first row starts in ASCII, below c
  return RowHolds(*row, c) ? static_cast<char32_t>(static_cast<int32_t>(c) + row->delta) : c;
}

char32_t FoldIntoAscii(char32_t c) {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
  for (size_t i = 0; i < kIntoAscii.count; ++i) {
    if (kIntoAscii.entries[i].from == c) return kIntoAscii.entries[i].to;
  }
  return 0;
}

void AppendFoldedUtf8(std::string_view text, std::string* out) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  size_t i = 0;
  while (i < text.size()) {
    const unsigned char byte = bytes[i];
    if (byte < 0x80) {
      out->push_back(static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte + ('a' - 'A') : byte));
      ++i;
      continue;
    }
    char32_t c;
    i += DecodeUtf8(bytes + i, text.size() - i, &c);
    AppendUtf8(FoldCase(c), out);  // an invalid byte decodes to an escape that encodes back
  }
}

void AppendFoldsOfRange(char32_t first, char32_t last, std::vector<char32_t>* out) {
  for (const FoldRow& row : kFoldRows) {
    if (row.last < first || row.first > last) continue;
    char32_t c = std::max(first, row.first);
    c += (row.stride - (c - row.first) % row.stride) % row.stride;  // up to a code point it holds
    for (; c <= std::min(last, row.last); c += row.stride) {
      out->push_back(static_cast<char32_t>(static_cast<int32_t>(c) + row.delta));
    }
  }
}

}  // namespace lumatree::cli

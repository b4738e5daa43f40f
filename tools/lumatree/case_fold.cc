#include "case_fold.h"

#include <algorithm>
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
static_assert(kFoldRows[0].first == 'A' && kFoldRows[0].last == 'Z');

bool RowHolds(const FoldRow& row, char32_t c) {
  return c >= row.first && c <= row.last && (c - row.first) % row.stride == 0;
}

}  // namespace

char32_t FoldCase(char32_t c) {
  if (c < 'A') return c;
  if (c <= 'Z') return c + ('a' - 'A');
  if (c < 0xB5) return c;  // MICRO SIGN is the first code point past ASCII that folds
  // The last row whose first code point is not past c is the only one that can hold it.
  const FoldRow* row =
      std::upper_bound(std::begin(kFoldRows), std::end(kFoldRows), c,
                       [](char32_t value, const FoldRow& r) { return value < r.first; });
  if (row == std::begin(kFoldRows)) return c;
  --row;
  return RowHolds(*row, c) ? static_cast<char32_t>(static_cast<int32_t>(c) + row->delta) : c;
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

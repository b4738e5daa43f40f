// The screen as a grid of styled cells, rendered whole as ANSI sequences.
#include <algorithm>
#include <utility>

#include "terminal/terminal.h"

namespace lumatree::terminal {

// Column bookkeeping runs on used, which also counts cells left of column 0, so text starting off
// the grid is clipped: "abcd" at column -2 stores c and d in columns 0 and 1 and returns 4.
int Canvas::Put(int row, int col, std::string_view text, Style style, int max_width) {
  if (row < 0 || row >= kScreenRows) return 0;
  int used = 0;
  size_t i = 0;
  while (i < text.size() && used < max_width && col + used < kScreenColumns) {
    size_t length = 1;
    const unsigned char lead = static_cast<unsigned char>(text[i]);
    if (utf8_ && lead >= 0xC0) {
      length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
      if (i + length > text.size()) length = text.size() - i;
    }
    std::string glyph(text.substr(i, length));
    // Render sends glyphs as they are, so a control byte kept here would act on the terminal and
    // shift the row. Outside UTF-8, bytes from 0x80 up are characters and stay.
    if (lead < 0x20 || lead == 0x7f || (utf8_ && lead >= 0x80 && lead < 0xC0)) glyph = "?";
    if (col + used >= 0) cells_[row][col + used] = Cell{std::move(glyph), style};
    ++used;
    i += length;
  }
  return used;
}

int Canvas::PutFitted(int row, int col, std::string_view text, int width, Style style,
                      const char* cut) {
  if (Width(text) <= width) {
    const int used = Put(row, col, text, style, width);
    Fill(row, col + used, width - used, style);
    return width;
  }
  // Ten characters in a width of 5 become four characters and the cut mark in the fifth cell.
  Put(row, col, text, style, width - 1);
  Put(row, col + width - 1, cut, style, 1);
  return width;
}

void Canvas::Fill(int row, int col, int count, Style style, std::string_view glyph) {
  for (int i = 0; i < count; ++i) Put(row, col + i, glyph, style, 1);
}

int Canvas::Width(std::string_view text) const {
  if (!utf8_) return static_cast<int>(text.size());
  int width = 0;
  for (const char c : text) {
    // Continuation bytes have the form 10xxxxxx and are skipped, so a two-byte character counts
    // once.
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++width;
  }
  return width;
}

std::string Canvas::Render(int rows, int columns) const {
  std::string out;
  out.reserve(kScreenRows * kScreenColumns * 2);
  // A size of 0 or less selects the full grid; 100 columns gives 80, 60 gives 60.
  const int show_rows = std::min(rows > 0 ? rows : kScreenRows, kScreenRows);
  const int show_columns = std::min(columns > 0 ? columns : kScreenColumns, kScreenColumns);
  for (int row = 0; row < show_rows; ++row) {
    // Rows are placed by absolute moves, counted from 1, so no line break can scroll the screen.
    // The reset makes the terminal match the default style that current starts with.
    out += "\x1b[" + std::to_string(row + 1) + ";1H\x1b[0m";
    Style current;
    for (int col = 0; col < show_columns; ++col) {
      const Cell& cell = cells_[row][col];
      if (!(cell.style == current)) {
        out += Sgr(cell.style);
        current = cell.style;
      }
      out += cell.glyph;
    }
    out += "\x1b[0m";
  }
  return out;
}

std::string Canvas::Sgr(const Style& style) {
  // The leading 0 clears the previous cell's attributes, so each sequence stands alone: bold green
  // is ESC[0;1;32m.
  std::string sgr = "\x1b[0";
  if ((style.flags & kBold) != 0) sgr += ";1";
  if ((style.flags & kDim) != 0) sgr += ";2";
  if ((style.flags & kUnderline) != 0) sgr += ";4";
  if ((style.flags & kReverse) != 0) sgr += ";7";
  switch (style.colour) {
    case Colour::kGreen:
      sgr += ";32";
      break;
    case Colour::kRed:
      sgr += ";31";
      break;
    case Colour::kBlue:
      sgr += ";34";
      break;
    case Colour::kDefault:
      break;
  }
  return sgr + "m";
}

}  // namespace lumatree::terminal

/*
 * Keeps running counts of bytes and files and paints them as a single line that overwrites itself.
 * StartFile, Advance and FinishFile each change one piece of state and then call MaybeDraw, which
 * decides whether a frame is due and has Render compose it. shown_ records whether a bar is on
 * screen; it steers both the redraw interval and Clear. The counters have no lock, so one thread
 * at a time may feed a bar.
 */
#include "progress_bar.h"

#include <unistd.h>
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/ioctl.h>
#endif

#include <algorithm>
#include <cstdio>

namespace lumatree::cli {
namespace {

constexpr auto kFirstDrawDelay = std::chrono::milliseconds(300);
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);
constexpr size_t kBarCells = 24;
constexpr size_t kDefaultWidth = 80;

size_t TerminalWidth() {
#if defined(_WIN32)
  CONSOLE_SCREEN_BUFFER_INFO info;
  if (GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &info)) {
    // The window's bounds are inclusive: columns 0 to 79 make 80.
    const int columns = info.srWindow.Right - info.srWindow.Left + 1;
    if (columns > 0) return static_cast<size_t>(columns);
  }
#else
  struct winsize size = {};
  if (ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
#endif
  return kDefaultWidth;
}

void WriteToStderr(std::string_view text) {
  while (!text.empty()) {
    // write() may take only part of the text, so the loop goes on with what is left.
    const ssize_t written = write(STDERR_FILENO, text.data(), text.size());
    if (written <= 0) return;  // a progress bar is not worth a retry loop on EINTR
    text.remove_prefix(static_cast<size_t>(written));
  }
}

// Cuts text to at most limit bytes without splitting a UTF-8 sequence, and replaces control
// characters, which would move the cursor.
std::string FitName(std::string_view text, size_t limit) {
  if (text.size() > limit) {
    // Steps back while the first byte cut off is a continuation byte. With "aé" (61 C3 A9) and
    // limit 2, text[2] is A9, so the cut moves to 1 and "a" remains.
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text = text.substr(0, cut);
  }
  std::string fitted(text);
  for (char& c : fitted) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
  }
  return fitted;
}

}  // namespace

// Divides by 1024 until the value drops below it: 1536 gives "1.5 KiB". Below 1024 the count is
// exact, without a decimal.
std::string HumanSize(uint64_t bytes) {
  static constexpr const char* kUnits[] = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  if (bytes < 1024) return std::to_string(bytes) + " B";
  double value = static_cast<double>(bytes);
  size_t unit = 0;
  while (value >= 1024 && unit + 1 < std::size(kUnits)) {
    value /= 1024;
    ++unit;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%.1f %s", value, kUnits[unit]);
  return text;
}

ProgressBar::ProgressBar(uint64_t total_bytes, uint64_t total_files)
    : enabled_(isatty(STDERR_FILENO) == 1),
      show_bytes_(true),
      total_bytes_(total_bytes),
      total_files_(total_files),
      started_(Clock::now()) {}

// The zero byte total makes Render measure progress by finished items.
ProgressBar::ProgressBar(uint64_t total_items)
    : enabled_(isatty(STDERR_FILENO) == 1),
      show_bytes_(false),
      total_bytes_(0),
      total_files_(total_items),
      started_(Clock::now()) {}

ProgressBar::~ProgressBar() {
  Clear();
}

void ProgressBar::StartFile(std::string_view name) {
  current_.assign(name);
  MaybeDraw();
}

// bytes is the amount since the last call, not a running total.
void ProgressBar::Advance(uint64_t bytes) {
  done_bytes_ += bytes;
  MaybeDraw();
}

void ProgressBar::FinishFile() {
  ++done_files_;
  MaybeDraw();
}

void ProgressBar::Clear() {
  // With no bar drawn nothing is written, so a redirected standard error gets no escape sequences.
  if (!shown_) return;
  WriteToStderr("\r\x1b[K");
  shown_ = false;
}

void ProgressBar::MaybeDraw() {
  if (!enabled_) return;
  const Clock::time_point now = Clock::now();
  if (now - started_ < kFirstDrawDelay) return;
  // last_draw_ counts only while a bar is shown. After Clear the next update therefore draws
  // without waiting for the interval.
  if (shown_ && now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  shown_ = true;
  // One column stays free so that the line does not wrap; after a wrap, "\r" would return to the
  // wrong row. The trailing erase removes what a longer previous frame left behind.
  WriteToStderr("\r" + Render(TerminalWidth() - 1) + "\x1b[K");
}

std::string ProgressBar::Render(size_t width) const {
  // The list's sizes may be stale, so the files can hold more bytes than it says.
  const double fraction =
      total_bytes_ == 0 ? (total_files_ == 0 ? 1.0 : double(done_files_) / double(total_files_))
                        : std::min(1.0, double(done_bytes_) / double(total_bytes_));
  // Truncates, so the bar is not full early: 0.99 * 24 is 23.76 and fills 23 cells.
  const size_t filled = static_cast<size_t>(fraction * kBarCells);
  std::string line = "[" + std::string(filled, '#') + std::string(kBarCells - filled, '.') + "]";
  char numbers[128];
  // Shows the file being worked on: 3 done of 10 reads 4/10. The minimum keeps the end at 10/10
  // instead of 11/10.
  const auto current_file =
      static_cast<unsigned long long>(std::min(done_files_ + 1, total_files_));
  const auto all_files = static_cast<unsigned long long>(total_files_);
  if (show_bytes_) {
    std::snprintf(numbers, sizeof numbers, " %3d%%  %s of %s  %llu/%llu  ",
                  static_cast<int>(fraction * 100), HumanSize(done_bytes_).c_str(),
                  HumanSize(total_bytes_).c_str(), current_file, all_files);
  } else {
    std::snprintf(numbers, sizeof numbers, " %3d%%  %llu/%llu  ", static_cast<int>(fraction * 100),
                  current_file, all_files);
  }
  line += numbers;
  // On a narrow terminal the name is dropped; returning here also keeps the unsigned subtraction
  // below from wrapping.
  if (line.size() >= width) return line.substr(0, width);
  return line + FitName(current_, width - line.size());
}

}  // namespace lumatree::cli

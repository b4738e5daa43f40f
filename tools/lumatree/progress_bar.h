// A one-line progress bar on standard error for work that takes a while:
//
//   [##########..............]  41%  12.3 MiB of 30.0 MiB  3/10  photos/a.jpg
//
// or, for work measured in items alone (packing, which knows the names but not their sizes):
//
//   [##########..............]  41%  41000/100000  photos/a.jpg
//
// It is drawn only when standard error is a terminal, not before the work has run for a moment
// (quick jobs show nothing), and at most ten times a second, so feeding it every block is cheap.
#ifndef LUMATREE_TOOLS_LUMATREE_PROGRESS_BAR_H_
#define LUMATREE_TOOLS_LUMATREE_PROGRESS_BAR_H_

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

namespace lumatree::cli {

class ProgressBar {
 public:
  ProgressBar(uint64_t total_bytes, uint64_t total_files);
  // A bar that counts items (FinishFile) and shows no bytes.
  explicit ProgressBar(uint64_t total_items);
  ~ProgressBar();  // clears the line
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void StartFile(std::string_view name);
  void Advance(uint64_t bytes);
  void FinishFile();
  // Wipes the bar (before a question or a message); the next update draws it again.
  void Clear();

 private:
  using Clock = std::chrono::steady_clock;

  void MaybeDraw();
  std::string Render(size_t width) const;

  const bool enabled_;
  const bool show_bytes_;
  const uint64_t total_bytes_;
  const uint64_t total_files_;
  uint64_t done_bytes_ = 0;
  uint64_t done_files_ = 0;
  std::string current_;
  const Clock::time_point started_;
  Clock::time_point last_draw_;
  bool shown_ = false;
};

// "12.3 MiB", "512 B": sizes for people.
std::string HumanSize(uint64_t bytes);

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_PROGRESS_BAR_H_

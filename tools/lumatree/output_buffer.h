// Standard output through one large buffer: a million-line listing is a few hundred writes, not a
// million, and nothing is flushed per line.
#ifndef LUMATREE_TOOLS_LUMATREE_OUTPUT_BUFFER_H_
#define LUMATREE_TOOLS_LUMATREE_OUTPUT_BUFFER_H_

#include <string>
#include <string_view>

#include "outcome.h"

namespace lumatree::cli {

// Writes all of text to standard output, going on after interrupted and short writes; false
// (errno says why) when it cannot.
bool WriteToStandardOutput(std::string_view text);

// When standard output is a pipe, asks for one of a megabyte: a command that prints hundreds of
// megabytes into it then wakes its reader a sixteenth as often as the usual 64 KiB allows. Where
// the system says no, the pipe stays as it is.
void WidenStandardOutputPipe();

class OutputBuffer {
 public:
  OutputBuffer() { text_.reserve(kFlushAt + 4096); }
  OutputBuffer(const OutputBuffer&) = delete;
  OutputBuffer& operator=(const OutputBuffer&) = delete;

  // Append here; call Flush when done and MaybeFlush now and then.
  std::string* text() { return &text_; }
  Outcome MaybeFlush() { return text_.size() >= kFlushAt ? Flush() : Outcome::Ok(); }
  // Writes what has gathered. Fails with "cannot write to standard output: why".
  Outcome Flush();

 private:
  static constexpr size_t kFlushAt = 1 << 16;
  std::string text_;
};

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_OUTPUT_BUFFER_H_

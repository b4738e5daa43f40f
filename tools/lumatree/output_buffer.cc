#include "output_buffer.h"

#include <errno.h>
#include <unistd.h>

#include <string_view>

#include "file_system.h"

namespace lumatree::cli {

bool WriteToStandardOutput(std::string_view text) {
  while (!text.empty()) {
    const auto written = write(STDOUT_FILENO, text.data(), static_cast<unsigned>(text.size()));
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

Outcome OutputBuffer::Flush() {
  const bool written = WriteToStandardOutput(text_);
  text_.clear();
  if (!written) return Outcome::Failure("cannot write to standard output: " + LastErrorText());
  return Outcome::Ok();
}

}  // namespace lumatree::cli

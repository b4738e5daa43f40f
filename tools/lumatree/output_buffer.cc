/*
 * Sends the gathered text to standard output with write(), looping until all of it is taken or an
 * error other than EINTR ends the attempt.
 */
#include "output_buffer.h"

#include <errno.h>
#include <unistd.h>

#include <string_view>

#include "file_system.h"

namespace lumatree::cli {

Outcome OutputBuffer::Flush() {
  std::string_view pending = text_;
  while (!pending.empty()) {
    const ssize_t written = write(STDOUT_FILENO, pending.data(), pending.size());
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) {
      // Taken first, while errno still holds the error from write().
      const std::string why = LastErrorText();
      text_.clear();
      return Outcome::Failure("cannot write to standard output: " + why);
    }
    pending.remove_prefix(static_cast<size_t>(written));
  }
  text_.clear();
  return Outcome::Ok();
}

}  // namespace lumatree::cli

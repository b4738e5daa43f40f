/*
 * Pushes text to standard output with unbuffered write calls; Flush sends the gathered text
 * through the same loop and turns the result into an Outcome.
 */
#include "output_buffer.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string_view>

#include "file_system.h"

namespace lumatree::cli {

bool WriteToStandardOutput(std::string_view text) {
  while (!text.empty()) {
    const auto written = write(STDOUT_FILENO, text.data(), static_cast<unsigned>(text.size()));
    if (written < 0 && errno == EINTR) continue;
    // Zero counts as failure too: retrying without progress could loop forever.
    if (written <= 0) return false;
    text.remove_prefix(static_cast<size_t>(written));
  }
  return true;
}

void WidenStandardOutputPipe() {
#if defined(F_SETPIPE_SZ)
  struct stat out;
  if (fstat(STDOUT_FILENO, &out) == 0 && S_ISFIFO(out.st_mode)) {
    (void)fcntl(STDOUT_FILENO, F_SETPIPE_SZ, 1 << 20);
  }
#endif
}

Outcome OutputBuffer::Flush() {
  const bool written = WriteToStandardOutput(text_);
  // Emptied even after a failure, so a later Flush cannot repeat the part already written.
  text_.clear();
  if (!written) return Outcome::Failure("cannot write to standard output: " + LastErrorText());
  return Outcome::Ok();
}

}  // namespace lumatree::cli

// How a command ended: the exit status of the process and, when it failed, the one line that says
// why. main() prints that line as "lumatree: <message>" on standard error.
#ifndef LUMATREE_TOOLS_LUMATREE_OUTCOME_H_
#define LUMATREE_TOOLS_LUMATREE_OUTCOME_H_

#include <string>
#include <utility>

namespace lumatree::cli {

inline constexpr int kExitOk = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;
// What a shell reports for a process ended by SIGINT; we exit with it after a clean cancel.
inline constexpr int kExitCancelled = 130;

class [[nodiscard]] Outcome {
 public:
  static Outcome Ok() { return Outcome(kExitOk, std::string()); }
  static Outcome Failure(std::string message) { return Outcome(kExitFailure, std::move(message)); }
  static Outcome Usage(std::string message) { return Outcome(kExitUsage, std::move(message)); }
  static Outcome Cancelled() { return Outcome(kExitCancelled, "cancelled"); }

  bool ok() const { return exit_status_ == kExitOk; }
  int exit_status() const { return exit_status_; }
  const std::string& message() const { return message_; }

 private:
  Outcome(int exit_status, std::string message)
      : exit_status_(exit_status), message_(std::move(message)) {}

  int exit_status_;
  std::string message_;
};

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_OUTCOME_H_

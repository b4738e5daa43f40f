// Running the real `lumatree` binary (and through it the real module) from end-to-end tests, and
// writing list files in the module's own form.
#ifndef LUMATREE_TESTS_E2E_LUMATREE_RUNNER_H_
#define LUMATREE_TESTS_E2E_LUMATREE_RUNNER_H_

#include <string>
#include <string_view>
#include <vector>

#include "support/test_support.h"

namespace lumatree::testing {

// The zone ctest runs every test in; set here as well so that a test run by hand agrees.
inline constexpr char kTestZone[] = "CET-1CEST,M3.5.0,M10.5.0/3";

inline std::string LumatreeBinary() {
  return std::string(LUMATREE_BINARY_DIR) + "/lumatree";
}

struct RunResult {
  int status = -1;
  std::string out;
  std::string err;
};

// Runs `lumatree ARGS` (args already shell-quoted as needed) under the test zone, with standard
// error captured through a file in scratch. prefix goes before the binary (e.g. "setsid -w").
inline RunResult RunLumatree(const TempDir& scratch, const std::string& args,
                             const std::string& prefix = "") {
  const std::string err_path = scratch.File("lumatree.stderr");
  RunResult result;
  result.status =
      RunCommand("TZ=" + ShellQuote(kTestZone) + " " + prefix + " " + ShellQuote(LumatreeBinary()) +
                     " " + args + " 2>" + ShellQuote(err_path),
                 &result.out);
  result.err = ReadFile(err_path);
  return result;
}

// A directory as the first line of a list names it on Linux: every '/' becomes '\', with one at
// the end ("/tmp/x/src" gives "\tmp\x\src\").
inline std::string ModulePathForm(std::string_view native_dir) {
  std::string form(native_dir);
  for (char& c : form) {
    if (c == '/') c = '\\';
  }
  if (form.empty() || form.back() != '\\') form += '\\';
  return form;
}

// A list file's bytes: the source line (unless empty), then the lines, each ended by "\r\n".
inline std::string ListText(std::string_view source_dir, const std::vector<std::string>& lines) {
  std::string text;
  if (!source_dir.empty()) text += ModulePathForm(source_dir) + "\r\n";
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// True when text is one line ending in '\n' and starting with "lumatree: ".
inline bool IsOneMessageLine(const std::string& text) {
  return text.starts_with("lumatree: ") && text.find('\n') == text.size() - 1;
}

}  // namespace lumatree::testing

#endif  // LUMATREE_TESTS_E2E_LUMATREE_RUNNER_H_

// Shows a question of the system seam and prints the answer, so that tests can drive the terminal
// front ends from a pseudo-terminal.
//   seam_prompt list NAME     the list-this-archive question
//   seam_prompt columns       a Yes/No/Cancel message box
#include <cstdio>
#include <cstring>

#include "platform/platform.h"

int main(int argc, char** argv) {
  lumatree::platform::SystemSeam& seam = lumatree::platform::Seam();
  int answer;
  if (argc > 1 && std::strcmp(argv[1], "columns") == 0) {
    answer = seam.MessageBox("Keep the file's columns?", "Question",
                             lumatree::platform::kMbYesNoCancel);
  } else {
    answer = seam.AskListArchive("Question?", argc > 2 ? argv[2] : "archive.zip");
  }
  std::printf("answer=%d\n", answer);
  return 0;
}

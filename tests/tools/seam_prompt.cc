// Shows a message box of the system seam or a dialog of the dialog seam and prints the answer, so
// that tests can drive the terminal front ends from a pseudo-terminal.
//   seam_prompt list NAME         the list-this-archive question
//   seam_prompt columns           a Yes/No/Cancel message box
//   seam_prompt settings INI      the settings dialog, editing the settings file INI
#include <clocale>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "settings/dialog_seam.h"
#include "settings/settings.h"
#include "settings/settings_dialog.h"

int main(int argc, char** argv) {
  // As a host does: marks and frames follow the locale's character set.
  std::setlocale(LC_ALL, "");
  int answer;
  if (argc > 1 && std::strcmp(argv[1], "columns") == 0) {
    answer = lumatree::platform::Seam().MessageBox("Keep the file's columns?", "Question",
                                                   lumatree::platform::kMbYesNoCancel);
  } else if (argc > 2 && std::strcmp(argv[1], "settings") == 0) {
    lumatree::Settings settings;
    settings.SettingsPath = lumatree::platform::CorePath(argv[2]);
    answer = lumatree::ConfigurePacker(settings, nullptr, nullptr);
  } else {
    answer = lumatree::Dialogs().AskListArchive("Question?", argc > 2 ? argv[2] : "archive.zip");
  }
  std::printf("answer=%d\n", answer);
  return 0;
}

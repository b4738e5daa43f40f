// The module's texts, by their resource numbers. One table serves every front end: the terminal
// and file-manager front ends read them here, and the Windows resource script (lumatree.rc.in)
// carries the same texts, which a test holds alike.
#ifndef LUMATREE_RESOURCES_STRING_TABLE_H_
#define LUMATREE_RESOURCES_STRING_TABLE_H_

#include <string_view>

namespace lumatree {

enum StringId : int {
  kStringColumnsQuestion = 109,  // printf: configured columns, file's columns, file's columns
  kStringAdditionalInfo = 110,   // printf: the settings file's path; the credits follow it
  kStringAdditionalInfoCaption = 111,
  kStringCannotSaveSettings = 112,
  kStringQuestionCaption = 113,
};

// The closing line of the credits that follow string 110 (the lines between name the libraries
// with the versions the module runs with, which only the running module knows).
inline constexpr std::string_view kCreditsThanks = "Many thanks to their authors.";

// The list-this-archive question's text above the file name.
inline constexpr std::string_view kListQuestionText = "Should I list the contents of this file?";

// Dialog 101, the settings dialog: its caption and the texts of its controls.
inline constexpr std::string_view kSettingsCaption = "Lumatree - Settings";
inline constexpr std::string_view kSettingsOkText = "OK";
inline constexpr std::string_view kSettingsCancelText = "Cancel";
inline constexpr std::string_view kSettingsInfoText = "Additional Info...";
inline constexpr std::string_view kSettingsListArchivesText = "List archives (use right-click)";
// The same box in the file manager's own dialogs, whose lists report no right clicks.
inline constexpr std::string_view kSettingsListArchivesHostText = "List archives (double-click)";
inline constexpr std::string_view kSettingsColumnsGroup = "List columns";
// The column boxes 1018 to 1025, in column order.
inline constexpr std::string_view kSettingsColumnTexts[] = {"name", "size",  "year",    "month",
                                                            "day",  "hours", "minutes", "seconds"};
inline constexpr std::string_view kSettingsZerosGroup = "Leading zeros in";
// The leading-zero boxes 1026 to 1030.
inline constexpr std::string_view kSettingsZerosTexts[] = {"month", "day", "hours", "minutes",
                                                           "seconds"};
inline constexpr std::string_view kSettingsOtherGroup = "Other options";
inline constexpr std::string_view kSettingsListOnlyDirectoriesText = "List only directories";
// The version and contact lines under the extension list. The version is the project's (the
// project() line of CMakeLists.txt, which the build passes on as LUMATREE_VERSION).
inline constexpr std::string_view kSettingsVersionText = "Lumatree " LUMATREE_VERSION
                                                         "\n"
                                                         "Lumatree developers\n"
                                                         "dev@lumatree.example";

// Dialog 102, the list-this-archive question: its caption and button texts (kListQuestionText is
// its static text).
inline constexpr std::string_view kQuestionCaption = "Lumatree - Question";
inline constexpr std::string_view kQuestionYesText = "Yes";
inline constexpr std::string_view kQuestionNoText = "No";
inline constexpr std::string_view kQuestionYesForAllText = "Yes for all\nof this type";
inline constexpr std::string_view kQuestionNoForAllText = "No for all\nof this type";

// The text of a string resource; empty for an unknown number.
std::string_view LoadString(int id);

}  // namespace lumatree

#endif  // LUMATREE_RESOURCES_STRING_TABLE_H_

// The module's texts, by their resource numbers. One table serves every front end: the Windows
// resource script is generated from the same strings, and the terminal front ends read them here.
#ifndef LUMATREE_RESOURCES_STRING_TABLE_H_
#define LUMATREE_RESOURCES_STRING_TABLE_H_

#include <string_view>

namespace lumatree {

enum StringId : int {
  kStringColumnsQuestion = 109,  // printf: configured columns, file's columns, file's columns
  kStringQuestionCaption = 113,
};

// The list-this-archive question's text above the file name.
inline constexpr std::string_view kListQuestionText = "Should I list the contents of this file?";

// The text of a string resource; empty for an unknown number.
std::string_view LoadString(int id);

}  // namespace lumatree

#endif  // LUMATREE_RESOURCES_STRING_TABLE_H_

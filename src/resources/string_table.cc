/*
 * Keeps the numbered texts in a constant table and finds them by a linear scan; the views handed
 * out point at string literals, so they stay valid for the whole run.
 */
#include "resources/string_table.h"

namespace lumatree {
namespace {

struct StringEntry {
  int id;
  std::string_view text;
};

// The order is free; were a number listed twice, the first would win.
constexpr StringEntry kStrings[] = {
    {kStringColumnsQuestion,
     "You chose to list %d columns but this file has %d columns.\n"
     "Do you wish to keep file's number of columns (%d)?"},
    {kStringAdditionalInfo,
     "For more options see:\n%s\n"
     "\n"
     "This plugin is free software. It uses:"},
    {kStringAdditionalInfoCaption, "Lumatree - Additional Information"},
    {kStringCannotSaveSettings, "Unable to create file Lumatree.ini"},
    {kStringQuestionCaption, "Lumatree - Question"},
};

}  // namespace

std::string_view LoadString(int id) {
  for (const StringEntry& entry : kStrings) {
    if (entry.id == id) return entry.text;
  }
  return {};
}

}  // namespace lumatree

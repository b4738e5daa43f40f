// The list-this-archive question: asked for an archive whose extension has the list mode ListAsk.
// The dialogs (the Windows dialog, the terminal front end) only collect one of these answers; what
// an answer means is decided here, once.
#ifndef LUMATREE_SETTINGS_LIST_QUESTION_H_
#define LUMATREE_SETTINGS_LIST_QUESTION_H_

#include <cstdint>
#include <string_view>

#include "settings/settings.h"

namespace lumatree {

enum ListAnswer : int {
  kListAnswerNotShown = -1,  // the dialog could not be created: treated as yes
  kListAnswerYes = 0,        // Enter
  kListAnswerNo = 1,         // Escape, or the window closed
  kListAnswerYesForAll = 2,
  kListAnswerNoForAll = 3,
};

// The kind to catalogue the archive `name` (classified as `kind`) with, after `answer`. The answers
// for all of this type set the extension's list mode in memory, so later archives of the same
// extension in the same operation are not asked about; the next settings load restores the mode.
int32_t ApplyListAnswer(Settings& settings, std::string_view name, int32_t kind, int answer);

}  // namespace lumatree

#endif  // LUMATREE_SETTINGS_LIST_QUESTION_H_

/*
 * Maps an answer to the kind to catalogue with; only the for-all answers change the settings.
 */
#include "settings/list_question.h"

namespace lumatree {

int32_t ApplyListAnswer(Settings& settings, std::string_view name, int32_t kind, int answer) {
  switch (answer) {
    case kListAnswerNo:
      return kKindPlainFile;
    case kListAnswerYesForAll:
      settings.SetListMode(name, ListAlways);
      return kind;
    case kListAnswerNoForAll:
      settings.SetListMode(name, ListNever);
      return kKindPlainFile;
    case kListAnswerYes:
    case kListAnswerNotShown:
    // An answer outside the enum, such as 7, also keeps the kind.
    default:
      return kind;
  }
}

}  // namespace lumatree

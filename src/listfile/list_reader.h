// The list file reader: how the host browses a list file entry by entry, and how a whole list is
// read back into a tree (with ModuleState::LoadingList set).
//
// The reader never rejects a line. Fields that do not parse are absent; names that do not fit the
// record are cut. State that lives between calls (the current directory, the source path line, the
// entry last reported) is in ModuleState, since extraction and list writing read it too.
#ifndef LUMATREE_LISTFILE_LIST_READER_H_
#define LUMATREE_LISTFILE_LIST_READER_H_

#include <memory>
#include <string>
#include <string_view>

#include "listfile/module_state.h"
#include "lumatree/list_format.h"
#include "lumatree/packer_api.h"
#include "platform/text_file.h"

namespace lumatree {

// An open list file: the handle the host holds between OpenArchive and CloseArchive.
class ListStream {
 public:
  explicit ListStream(TextLineReader lines) : lines_(std::move(lines)) {}

  TextLineReader& lines() { return lines_; }
  // Once the end was reached, every later read reports it again.
  bool at_end = false;

 private:
  TextLineReader lines_;
};

// Opens a list file for browsing (mode 0) or extraction (mode 1): resets the reader state and
// reloads the settings. On failure returns null with *open_result set: 24 for another mode, 15 when
// the file cannot be opened; the reader state is then left alone.
std::unique_ptr<ListStream> OpenListFile(ModuleState& state, std::string_view path, int mode,
                                         int* open_result);

// Reports the next entry in the host's 64-bit record, in the core's conventions (backslashes, DOS
// time word, DOS attributes). Returns 0, or 10 at the end of the list and on every later call.
int ReadHeaderEx(ModuleState& state, ListStream& stream, HeaderRecordEx* header);

// The same in the 32-bit record: names of at most 259 characters; sizes beyond 2^31-1 reported as
// 2^31-1; the drive root always removed from the name.
int ReadHeader(ModuleState& state, ListStream& stream, HeaderRecord* header);

}  // namespace lumatree

#endif  // LUMATREE_LISTFILE_LIST_READER_H_

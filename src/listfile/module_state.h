// The state of one operation, in one object: a list being browsed or extracted (one per open
// handle), a pack, or a delete. The members carry the names the rest of the code knows them by;
// each is described where it is set.
//
// The exports make one per operation (host/shared_state.h has what operations share); tests make
// their own. One thread at a time works on an object.
#ifndef LUMATREE_LISTFILE_MODULE_STATE_H_
#define LUMATREE_LISTFILE_MODULE_STATE_H_

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "listfile/list_tree.h"
#include "settings/settings.h"

namespace lumatree {

// Paths and lines fit buffers of 8192 characters with their terminating NUL.
inline constexpr size_t kMaxPathLength = 8191;
// Names in the host's records, without their NUL.
inline constexpr size_t kMaxNameLengthEx = 1023;
inline constexpr size_t kMaxNameLength = 259;

struct ModuleState {
  // The options and archive-kind tables: this operation's own copy, reloaded as described in
  // settings.h.
  lumatree::Settings Settings;

  // Reader state of the list this operation opened or loaded.
  std::string SourcePathLine;   // the list's first line when it names the catalogued directory
  std::string ReaderDirectory;  // the last directory line; also the writer's path buffer
  std::string LastEntryName;    // the entry last reported, drive root included
  bool HeaderLineSeen = false;  // a non-empty line has been read in this pass
  bool LoadingList = false;     // a whole list is being read back into a tree

  // Pack state: the tree being built (from the start of a pack to its end), the prefix of every
  // insert, and the path in the list of the archive being listed. The node last touched by an
  // insert is ActiveTree->LastTouchedNode().
  std::unique_ptr<ListTree> ActiveTree;
  std::string PackSubPath;
  std::string ArchivePrefix;
  size_t ArchivePrefixLength = 0;

  // The host's callbacks for this operation, already translated to the core's conventions by the
  // export layer.
  // Progress: name (may be null) and a byte count; returns 0 when the user cancelled.
  std::function<int(const char* name, int size)> ProcessDataCallback;
  // Asks where a missing file is; may rewrite *path (core form). Returns 0 when the user gave up.
  std::function<int(std::string* path, int mode)> ChangeVolumeCallback;

  void* ModuleInstance = nullptr;
};

// Calls the progress callback when there is one; with none, the work goes on.
inline int ReportProgress(ModuleState& state, const char* name, int size) {
  return state.ProcessDataCallback ? state.ProcessDataCallback(name, size) : 1;
}

}  // namespace lumatree

#endif  // LUMATREE_LISTFILE_MODULE_STATE_H_

// The two callbacks a host hands the module: progress (which also carries the user's cancel) and
// the question where a missing source file is.
//
// They are plain C functions without a user pointer, so what they share with the running command
// lives in this file: the progress bar to feed and what became of the last missing source.
#ifndef LUMATREE_TOOLS_LUMATREE_HOST_CALLBACKS_H_
#define LUMATREE_TOOLS_LUMATREE_HOST_CALLBACKS_H_

#include <cstdint>
#include <optional>
#include <string>

#include "lumatree/packer_api.h"
#include "packer_module.h"
#include "progress_bar.h"

namespace lumatree::cli {

// What a Linux host passes as the handle when it sets the callbacks outside an open list (before
// PackFiles and DeleteFiles, and before OpenArchive).
inline ArchiveHandle const kNoHandle = reinterpret_cast<ArchiveHandle>(static_cast<intptr_t>(-1));

// Hands our callbacks to the module through SetProcessDataProc and SetChangeVolProc (when it
// exports them), with the given handle.
void InstallHostCallbacks(const PackerModule& module, ArchiveHandle handle);

// The bar that progress reports advance; null for none. The bar must outlive its attachment.
void AttachProgressBar(ProgressBar* bar);

// Sees every progress report the user has not cancelled, name (null for an archive entry) and
// size as the module passes them. Packing counts its entries with it.
class ProgressObserver {
 public:
  virtual ~ProgressObserver() = default;
  virtual void OnProgress(const char* name, int size) = 0;
};

// The observer of progress reports; null for none. It must outlive its attachment.
void AttachProgressObserver(ProgressObserver* observer);

// Call before each ProcessFile: forgets the missing source of the previous file.
void BeginFileTransfer();

// The source path the module asked about in the last ProcessFile when the user gave up on it, or
// no terminal was there to ask. The module then returns 0, as if all went well: this is the only
// trace of the missing file.
const std::optional<std::string>& AbandonedSource();

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_HOST_CALLBACKS_H_

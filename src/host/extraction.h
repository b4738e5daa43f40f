// Extraction: a list holds no file data, so extracting an entry copies the real file from where the
// list says it lies (the source path line followed by the entry's full name). When that file cannot
// be opened the host may ask the user where it is, through the change-volume callback.
#ifndef LUMATREE_HOST_EXTRACTION_H_
#define LUMATREE_HOST_EXTRACTION_H_

#include <string_view>

#include "listfile/module_state.h"

namespace lumatree {

struct ExtractOptions {
  // Give the copy the source's last-write time (for hosts that do not set it themselves).
  bool keep_source_time = false;
};

// Operation 0 (skip) and 1 (test) return 0 at once; 2 copies the entry last reported by the reader
// to dest_dir (may be null) followed by dest_name; others return 24. Copy results: 0 done, or the
// user gave up at the location prompt (nothing created); 15 the source is missing and there is no
// one to ask; 16 the destination cannot be created; 18 a read failed; 19 a write or the close
// failed; 21 the user cancelled. On 18, 19 and 21 the partial destination is deleted.
int ProcessFile(ModuleState& state, int operation, const char* dest_dir, const char* dest_name,
                const ExtractOptions& options);

}  // namespace lumatree

#endif  // LUMATREE_HOST_EXTRACTION_H_

// The lister of disc images (.iso, .nrg, .bin, .img): inserts every entry of the image's volumes
// below the image's own node, through the disc image reader.
#ifndef LUMATREE_DISCIMAGE_DISC_IMAGE_LISTER_H_
#define LUMATREE_DISCIMAGE_DISC_IMAGE_LISTER_H_

#include <memory>

#include "io/byte_source.h"
#include "listfile/lister_contract.h"
#include "listfile/module_state.h"

namespace lumatree {

// Lists the image at archive.path under the contract of lister_contract.h: the number of entries
// inserted, 0 when the file is not an image the reader knows or nothing in it could be read, -1
// when the user cancelled.
int ListDiscImage(ModuleState& state, const ArchiveToList& archive);
// The same over an image already opened as a byte source.
int ListDiscImageSource(ModuleState& state, std::unique_ptr<io::RandomAccessSource> source);

}  // namespace lumatree

#endif  // LUMATREE_DISCIMAGE_DISC_IMAGE_LISTER_H_

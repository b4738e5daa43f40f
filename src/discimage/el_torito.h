// El Torito boot images: the images a bootable disc boots from, which no directory lists. A boot
// record descriptor right after the primary descriptor points to the boot catalogue; its bootable
// entries are listed as files of a made-up hidden folder "boot.images" at the top of the volume,
// named after their emulation type and sized by what they cover.
#ifndef LUMATREE_DISCIMAGE_EL_TORITO_H_
#define LUMATREE_DISCIMAGE_EL_TORITO_H_

#include <cstdint>

#include "discimage/disc_image.h"

namespace lumatree::discimage {

// Reads the boot catalogue of the volume whose primary descriptor lies at sector `sector` into
// volume.boot_entries (left empty when the boot record or the catalogue is missing or invalid).
void ReadBootCatalogue(DiscImage& image, uint64_t sector, DiscVolume& volume);

// Adds the folder "boot.images" and one entry per boot entry of the volume, when it has any.
void AddBootImages(DiscImage& image, uint32_t volume);

}  // namespace lumatree::discimage

#endif  // LUMATREE_DISCIMAGE_EL_TORITO_H_

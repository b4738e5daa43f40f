// Xbox volumes: a file system of its own, found by its descriptor "MICROSOFT*XBOX*MEDIA" (behind
// an ISO 9660 volume, alone at the start of an image, or at the game partition of a full dump;
// see image_open.cc). Its directories are binary trees of entries (each with a left and a right
// subtree, given as offsets in 4-byte units within the directory's data) rather than lists of
// records. Its entries are listed at the top of the image, never under a session folder. Names
// are Windows-1252.
#ifndef LUMATREE_DISCIMAGE_XBOX_H_
#define LUMATREE_DISCIMAGE_XBOX_H_

#include <cstdint>
#include <span>

#include "discimage/disc_image.h"

namespace lumatree::discimage {

// Whether a 2048-byte descriptor is an Xbox volume descriptor (the mark at its start and its end).
bool IsXboxDescriptor(std::span<const std::byte> descriptor);

// Walks the Xbox volume's tree into the entry list. True when every directory could be read.
bool WalkXboxVolume(DiscImage& image, uint32_t volume);

}  // namespace lumatree::discimage

#endif  // LUMATREE_DISCIMAGE_XBOX_H_

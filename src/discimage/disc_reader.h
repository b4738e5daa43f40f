// The disc image reader's four operations, shaped like a packer plug-in's own: open an image,
// report the current entry in a HeaderRecordEx, move to the next, close. The disc image lister
// drives them; tests and fuzzers drive them on bytes in memory.
//
//   std::unique_ptr<DiscImage> image = OpenDiscImage(path);
//   HeaderRecordEx header;
//   while (image && ReadDiscEntry(image.get(), &header) == kPackerOk) {
//     ...header.FileName, sizes, FileTime (a DOS time word), FileAttr (DOS attributes)...
//     SkipDiscEntry(image.get());
//   }
//   CloseDiscImage(std::move(image));
//
// The reader finds the data by the ISO 9660 volume descriptors themselves, never by the file's
// name or by a container format: plain 2048-byte images, raw 2352- and 2336-byte sector dumps and
// images with a header or a 150-sector pregap are all opened the same way. Each image is
// independent; several may be open at once.
#ifndef LUMATREE_DISCIMAGE_DISC_READER_H_
#define LUMATREE_DISCIMAGE_DISC_READER_H_

#include <memory>
#include <string_view>

#include "discimage/disc_image.h"
#include "io/byte_source.h"
#include "lumatree/packer_api.h"

namespace lumatree::discimage {

// The environment variable that makes Joliet names that are valid UTF-8 be read as UTF-8, when
// set to any non-empty value.
inline constexpr char kUtf8Switch[] = "ZEZ_EVA_ENABLE_UTF8";

// Opens the image file at path (core form), or the bytes of source. Null when it is not a disc
// image the reader knows: it cannot be read, begins like a program, a ZIP or a RAR archive, or no
// volume is found. On success the image has at least one volume. The UTF-8 and UDF switches are
// read from the environment now and hold for this image.
std::unique_ptr<DiscImage> OpenDiscImage(std::string_view path);
std::unique_ptr<DiscImage> OpenDiscImage(std::unique_ptr<io::RandomAccessSource> source);

// Reports the current entry without moving on. The record is cleared; then the name (the entry's
// path inside the image, backslash-separated, cut to 1023 characters), both sizes, the file time
// (DOS time word, 0 when the image has no valid date) and the attributes (DOS bits) are set.
// Returns kPackerOk (0), kPackerEndArchive (10) after the last entry, kPackerBadData (12) when
// image or header is null, kPackerBadArchive (13) when nothing in the image could be read. The
// first call walks the whole image.
int ReadDiscEntry(DiscImage* image, HeaderRecordEx* header);

// What ReadDiscEntry reports of an entry, for the module's own lister, which needs no record: the
// name (cut to 1023 characters like FileName, but not ended at a NUL it holds) lies in the image
// and holds until the next call.
struct DiscEntryReport {
  std::string_view name;
  uint64_t size = 0;
  uint32_t dos_time = 0;
  uint8_t attributes = 0;
};
// ReadDiscEntry without the record: the same results, and the same entry in *report.
int ReportDiscEntry(DiscImage* image, DiscEntryReport* report);

// Moves to the next entry. 0, or kPackerBadData (12) when image is null.
int SkipDiscEntry(DiscImage* image);

// Closes the image and releases everything allocated for it. Returns 0.
int CloseDiscImage(std::unique_ptr<DiscImage> image);

}  // namespace lumatree::discimage

#endif  // LUMATREE_DISCIMAGE_DISC_READER_H_

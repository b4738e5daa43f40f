#include "discimage/disc_image_lister.h"

#include <string>

#include "discimage/disc_reader.h"

namespace lumatree {

using discimage::DiscImage;

namespace {

// Lists an opened image (null: one that did not open) and closes it.
int ListImage(ModuleState& state, std::unique_ptr<DiscImage> image) {
  if (image == nullptr) return 0;
  ListerOutput out(state);
  discimage::DiscEntryReport entry;
  std::string name;
  bool first = true;
  while (discimage::ReportDiscEntry(image.get(), &entry) == kPackerOk) {
    // The first read walks the whole image: the entries are all known from then on.
    if (first) out.Expect(image->entries.size());
    first = false;
    discimage::SkipDiscEntry(image.get());
    // The reader gives names in the ANSI code page already, with backslashes between the parts;
    // a "/" that a name holds becomes a backslash too. A name ends at a NUL it holds, as it would
    // in the reader's record.
    const size_t nul = entry.name.find('\0');
    name.assign(entry.name.substr(0, nul));
    for (size_t slash = name.find('/'); slash != std::string::npos; slash = name.find('/', slash)) {
      name[slash] = '\\';
    }
    const bool is_directory = (entry.attributes & discimage::kDiscAttrDirectory) != 0;
    if (is_directory && (name.empty() || name.back() != '\\')) name += '\\';
    if (!out.Add(name, entry.size, entry.dos_time, is_directory)) {
      discimage::CloseDiscImage(std::move(image));
      return -1;
    }
  }
  discimage::CloseDiscImage(std::move(image));
  return out.count();
}

}  // namespace

int ListDiscImage(ModuleState& state, const ArchiveToList& archive) {
  return ListImage(state, discimage::OpenDiscImage(archive.path));
}

int ListDiscImageSource(ModuleState& state, std::unique_ptr<io::RandomAccessSource> source) {
  return ListImage(state, discimage::OpenDiscImage(std::move(source)));
}

}  // namespace lumatree

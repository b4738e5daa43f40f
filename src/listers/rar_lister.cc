// The RAR lister: the entries of a RAR archive, from the records of the RAR header-listing kit
// (listers/rar_kit.h), which reads the archive and hands back one record per file header in
// archive order.
//
// Per record: the name in the ANSI code page (OEM names from the OEM code page, Unicode names from
// UTF-8, names from Unix hosts as UTF-8 or else as 8-bit text of the host's locale), every '/'
// turned into '\', a directory ending in '\'; the unpacked size (64-bit: the kit follows RAR's
// large-file headers), and for a hard link the size of the entry listed before under its
// target's name, which is what it extracts to; the DOS time word as the header stores it. The
// result is the kit's record count: the archive's files and those of the volumes after it.
//
// The file form looks for the other volumes of a set in the archive's own folder.
#include <memory>
#include <string>
#include <string_view>

#include "listers/entry_name.h"
#include "listers/listers.h"
#include "listers/rar_kit.h"
#include "platform/platform.h"

namespace lumatree {
namespace {

std::string NameInAnsi(std::string_view name, listers::RarNameEncoding encoding) {
  switch (encoding) {
    case listers::RarNameEncoding::kUtf8:
      return platform::Utf8ToAnsi(name);
    case listers::RarNameEncoding::kUnix:
      return listers::UnixNameToAnsi(name);
    case listers::RarNameEncoding::kOem:
      break;
  }
  return platform::OemToAnsi(name);
}

}  // namespace

int ListRarSource(ModuleState& state, io::RandomAccessSource& source, std::string_view name,
                  const RarVolumeOpener& open_volume) {
  listers::RarEntryList records;
  const int count = listers::RarListArchive(source, name, open_volume, &records);
  ListerOutput out(state);
  for (const listers::RarEntryRecord& record : records) {
    std::string entry = NameInAnsi(record.name, record.encoding);
    // After the conversion: in a double-byte OEM code page a trail byte may look like a separator.
    listers::ToListForm(entry);
    // An empty name stands for the archive's own path, which ends in one already.
    if (record.is_directory && !entry.empty() && entry.back() != '\\') entry += '\\';
    uint64_t size = record.unpacked_size;
    if (!record.link_target.empty()) {
      // RAR stores a link after the file it links to; a target not listed keeps the size given.
      std::string target = NameInAnsi(record.link_target, record.encoding);
      listers::ToListForm(target);
      size = out.SizeOf(target).value_or(size);
    }
    if (!out.Add(entry, size, record.file_time, record.is_directory)) {
      listers::RarReleaseList(&records);
      return -1;
    }
  }
  listers::RarReleaseList(&records);
  return count;
}

int ListRar(ModuleState& state, const ArchiveToList& archive) {
  Result<std::unique_ptr<io::FileSource>> source = io::FileSource::Open(archive.path);
  if (!source.ok()) return 0;
  const std::string folder = FolderOf(archive.path);
  const std::string name = archive.path.substr(folder.size());
  const RarVolumeOpener open_volume = [&folder](std::string_view volume) {
    return OpenPartOrNull(folder + std::string(volume));
  };
  return ListRarSource(state, **source, name, open_volume);
}

}  // namespace lumatree

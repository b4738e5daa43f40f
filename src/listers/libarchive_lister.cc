// cpio, LHA, XAR and RPM packages, through libarchive's readers: one entry per header, in archive
// order, as bsdtar lists them.
//
// Per entry: the name as UTF-8 where libarchive can give it so (every XAR name, and the names its
// readers decode from a known character set), else the stored bytes as a Unix name
// (listers/entry_name.h); '/' turned into '\', a directory ending in '\'. The size is the entry's
// own as bsdtar shows it (a symbolic link's is its target's length, which is its data in these
// formats); a hard link stored without data takes the size of the entry it names when that was
// listed before it. The time is the modification time, where there is one.
//
// An RPM package is its header followed by a compressed cpio archive (libarchive's rpm filter and
// the compression's filter); its files are listed as the paths they are installed to, without the
// "./" in front of each. A reader that stops on damaged bytes ends the walk with what was listed.
#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>

#include "listers/entry_name.h"
#include "listers/libarchive_reader.h"
#include "listers/listers.h"
#include "platform/dos_time.h"
#include "platform/platform.h"

namespace lumatree {
namespace {

using listers::LibarchiveApi;

bool SupportFormatOf(int32_t kind, const LibarchiveApi& api, struct archive* a) {
  const auto ok = [](int r) { return r == ARCHIVE_OK || r == ARCHIVE_WARN; };
  switch (kind) {
    case kKindCpio:
      // A cpio archive may well be compressed (initramfs images, .cpio.gz saved as .cpio).
      return ok(api.read_support_filter_all(a)) && ok(api.read_support_format_cpio(a));
    case kKindRpm:
      return ok(api.read_support_filter_all(a)) && ok(api.read_support_format_cpio(a));
    case kKindLha:
      return ok(api.read_support_format_lha(a));
    case kKindXar:
      return ok(api.read_support_format_xar(a));
    default:
      return false;
  }
}

// A stored name in the list's form; an installed path loses the "./" in front.
std::string ListName(std::string name, bool installed) {
  if (installed) {
    while (name.starts_with("./") || name == ".") name.erase(0, std::min<size_t>(2, name.size()));
  }
  name.erase(0, std::min(name.find_first_not_of('/'), name.size()));
  if (!listers::IsAscii(name)) name = listers::UnixNameToAnsi(name);
  listers::ToListForm(name);
  return name;
}

// One of libarchive's entry string accessors. When the string does not convert, they look at errno
// and exit the whole process if it says ENOMEM, whoever set it: the host's thread comes to us with
// whatever errno its last failed call left. Cleared first, so that only a conversion that itself
// ran out of memory can still end the process that way.
const char* EntryString(const char* (*accessor)(struct archive_entry*),
                        struct archive_entry* entry) {
  errno = 0;
  return accessor(entry);
}

// The name as UTF-8 where libarchive can give it so, else as the bytes it holds.
std::string RawName(const LibarchiveApi& api, struct archive_entry* entry) {
  const char* name = EntryString(api.entry_pathname_utf8, entry);
  if (name == nullptr) name = EntryString(api.entry_pathname, entry);
  return name != nullptr ? name : "";
}

}  // namespace

int ListLibarchiveSource(ModuleState& state, io::RandomAccessSource& source, int32_t kind) {
  const std::unique_ptr<listers::LibarchiveReader> reader =
      listers::LibarchiveReader::Open(source, [kind](const LibarchiveApi& api, struct archive* a) {
        return SupportFormatOf(kind, api, a);
      });
  if (!reader) return 0;
  const LibarchiveApi& api = reader->api();
  const bool installed = kind == kKindRpm;
  ListerOutput out(state);
  for (;;) {
    std::string name, target;
    bool is_directory = false;
    uint64_t size = 0;
    uint32_t time = kUnknownDosTime;
    {
      // libarchive hands names over as the locale's multibyte text (XAR's and LHA's decoded from
      // their own character sets): UTF-8 while it does, so that no name is lost in a host that
      // runs in the "C" locale. Only around libarchive: the host's callbacks run in its own.
      const platform::ScopedUtf8Ctype utf8;
      struct archive_entry* entry = nullptr;
      const int r = api.read_next_header(reader->handle(), &entry);
      if (r != ARCHIVE_OK && r != ARCHIVE_WARN) break;
      name = RawName(api, entry);
      if (const char* link = EntryString(api.entry_hardlink_utf8, entry)) target = link;
      is_directory = api.entry_filetype(entry) == AE_IFDIR;
      size = static_cast<uint64_t>(std::max<la_int64_t>(api.entry_size(entry), 0));
      if (api.entry_mtime_is_set(entry) != 0) time = DosTimeOfFileTime(api.entry_mtime(entry));
    }
    // Into the list's code page outside: that follows the host's locale, as for every lister.
    name = ListName(std::move(name), installed);
    if (!target.empty()) target = ListName(std::move(target), installed);
    if (name.empty() || name == "\\") continue;  // the archive's own root
    if (is_directory && name.back() != '\\') name += '\\';
    if (is_directory) size = 0;
    // A hard link's data goes with one of its names only (in cpio the last): a name listed without
    // data takes the size of the one it links to.
    if (!target.empty()) size = std::max(size, out.SizeOf(target).value_or(0));
    if (!out.Add(name, size, time, is_directory)) return -1;
  }
  return out.count();
}

int ListLibarchive(ModuleState& state, const ArchiveToList& archive) {
  Result<std::unique_ptr<io::FileSource>> source = io::FileSource::Open(archive.path);
  return source.ok() ? ListLibarchiveSource(state, **source, archive.kind) : 0;
}

}  // namespace lumatree

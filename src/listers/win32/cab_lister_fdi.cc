// The CAB lister on Windows: the system's cabinet library (FDI) enumerates the cabinet, and the
// cabinets of its set that follow it when they lie beside it, announcing each file with its name,
// size and DOS date and time; we record each file and tell FDI to skip it, so nothing is ever
// decompressed or written.
//
// FDI reads through callbacks of ours, which serve the cabinets from byte sources (the first one
// given, the next ones from open_next), so the same walk runs over files and over memory. FDI's
// file callbacks get no user data, so the sources of the running enumeration are reached through
// a thread-local pointer; the notification callback gets it as FDICopy's user data.
//
// What we announce matches the POSIX lister: files in cabinet order; not the files continued from
// a previous cabinet (FDI's "partial file" notification); then the next cabinets' files. FDI goes
// on into the next cabinet only for data it needs, and we skip every file, so each next cabinet
// is enumerated by FDICopy of its own, after checking that it is the next one of this set. A
// cabinet whose format version is not 1.3 is refused (FDI does not check it everywhere). The
// result is the first cabinet's file count, 0 when a cabinet failed to read (what was listed
// before stays), -1 on cancel. When the next cabinet of the set is not beside this one, the
// listing ends there.
//
// Names. A name is UTF-8 when its attributes carry _A_NAME_IS_UTF, else it is taken as it is, in
// the ANSI code page; every '/' becomes '\'.
#include <fcntl.h>
#include <fdi.h>
#include <io.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "listers/entry_name.h"
#include "listers/listers.h"
#include "platform/platform.h"

namespace lumatree {
namespace {

constexpr USHORT kNameIsUtf8 = 0x80;  // _A_NAME_IS_UTF
// CFHEADER flags.
constexpr unsigned kPreviousCabinet = 0x1, kNextCabinet = 0x2, kReservePresent = 0x4;
// FDI's cabinet names are plain file names of at most 255 characters (CB_MAX_CABINET_NAME).
constexpr size_t kMaxCabinetName = 255;
// The first cabinet is opened by this name, which no file system path takes.
constexpr char kFirstCabinetName[] = "*first*";

struct OpenSource {
  io::RandomAccessSource* source = nullptr;
  uint64_t position = 0;
  bool open = false;
};

// The state of one enumeration.
struct Enumeration {
  Enumeration(ModuleState& state, io::RandomAccessSource& first_source, const CabinetOpener& opener)
      : out(state), first(first_source), open_next(opener) {}

  ListerOutput out;
  io::RandomAccessSource& first;
  const CabinetOpener& open_next;
  std::vector<std::unique_ptr<io::RandomAccessSource>> next_cabinets;
  std::vector<OpenSource> handles;  // handle h is handles[h - 1]
  bool cancelled = false;
  bool next_missing = false;  // the set goes on in a cabinet that is not beside this one
};

thread_local Enumeration* g_enumeration = nullptr;

OpenSource* SourceOf(INT_PTR handle) {
  Enumeration* e = g_enumeration;
  if (e == nullptr || handle < 1 || static_cast<size_t>(handle) > e->handles.size()) return nullptr;
  OpenSource& s = e->handles[static_cast<size_t>(handle) - 1];
  return s.open ? &s : nullptr;
}

// A cabinet name that stays in the same folder.
bool IsPlainName(std::string_view name) {
  return !name.empty() && name.size() <= kMaxCabinetName && name != "." && name != ".." &&
         name.find_first_of("/\\:") == std::string_view::npos;
}

FNALLOC(Allocate) {
  return std::malloc(cb);
}
FNFREE(Free) {
  std::free(pv);
}

FNOPEN(Open) {
  (void)pmode;
  Enumeration* e = g_enumeration;
  if (e == nullptr || pszFile == nullptr) return -1;
  if ((oflag & (_O_WRONLY | _O_RDWR | _O_CREAT)) != 0) return -1;  // nothing is written
  io::RandomAccessSource* source = nullptr;
  const std::string_view name(pszFile);
  if (name == kFirstCabinetName) {
    source = &e->first;
  } else if (IsPlainName(name) && e->open_next) {
    std::unique_ptr<io::RandomAccessSource> next = e->open_next(name);
    if (!next) {
      e->next_missing = true;
      return -1;
    }
    e->next_cabinets.push_back(std::move(next));
    source = e->next_cabinets.back().get();
  } else {
    e->next_missing = true;
    return -1;
  }
  e->handles.push_back({source, 0, true});
  return static_cast<INT_PTR>(e->handles.size());
}

FNREAD(Read) {
  OpenSource* s = SourceOf(hf);
  if (s == nullptr) return static_cast<UINT>(-1);
  Result<size_t> got = s->source->ReadAt(s->position, std::span(static_cast<std::byte*>(pv), cb));
  if (!got.ok()) return static_cast<UINT>(-1);
  s->position += *got;
  return static_cast<UINT>(*got);
}

FNWRITE(Write) {
  (void)hf;
  (void)pv;
  (void)cb;
  return static_cast<UINT>(-1);
}

FNCLOSE(Close) {
  OpenSource* s = SourceOf(hf);
  if (s == nullptr) return -1;
  s->open = false;
  return 0;
}

FNSEEK(Seek) {
  OpenSource* s = SourceOf(hf);
  if (s == nullptr) return -1;
  int64_t origin = 0;
  switch (seektype) {
    case SEEK_SET:
      break;
    case SEEK_CUR:
      origin = static_cast<int64_t>(s->position);
      break;
    case SEEK_END:
      origin = static_cast<int64_t>(s->source->Size());
      break;
    default:
      return -1;
  }
  const int64_t to = origin + dist;
  // FDI's positions are 32-bit; a cabinet is never larger.
  if (to < 0 || to > 0x7FFFFFFF) return -1;
  s->position = static_cast<uint64_t>(to);
  return static_cast<long>(to);
}

FNFDINOTIFY(Notify) {
  auto* e = static_cast<Enumeration*>(pfdin->pv);
  switch (fdint) {
    case fdintCOPY_FILE: {
      std::string name = pfdin->psz1 != nullptr ? pfdin->psz1 : "";
      if ((pfdin->attribs & kNameIsUtf8) != 0) name = platform::Utf8ToAnsi(name);
      listers::ToListForm(name);
      const bool is_directory = name.empty() || name.back() == '\\';
      const uint32_t dos_time = (static_cast<uint32_t>(pfdin->date) << 16) | pfdin->time;
      if (!e->out.Add(name, static_cast<uint32_t>(pfdin->cb), dos_time, is_directory)) {
        e->cancelled = true;
        return -1;
      }
      return 0;  // skip: nothing is extracted
    }
    case fdintCLOSE_FILE_INFO:
      return 1;
    case fdintNEXT_CABINET:
      // Called again with an error when the next cabinet could not be opened or is not the next
      // one of this set: stop there.
      return pfdin->fdie == FDIERROR_NONE ? 0 : -1;
    case fdintCABINET_INFO:
    case fdintPARTIAL_FILE:
    default:
      return 0;
  }
}

struct FdiDeleter {
  void operator()(void* fdi) const { FDIDestroy(static_cast<HFDI>(fdi)); }
};

// Reads a NUL-terminated string of at most kMaxCabinetName characters at the current position;
// false when it is longer or the file ends first.
bool ReadHeaderString(INT_PTR handle, std::string* out) {
  out->clear();
  char c;
  while (Read(handle, &c, 1) == 1) {
    if (c == '\0') return true;
    if (out->size() == kMaxCabinetName) return false;
    out->push_back(c);
  }
  return false;
}

// Opens the cabinet of that name through our callbacks and reads its header, and the name of the
// next cabinet of its set into *next_name (empty when it names none): false when it cannot be
// opened, is no cabinet, or is not of format version 1.3.
bool InspectCabinet(HFDI fdi, const char* name, FDICABINETINFO* info, std::string* next_name) {
  const INT_PTR handle = Open(const_cast<char*>(name), _O_BINARY | _O_RDONLY, 0);
  if (handle == -1) return false;
  // CFHEADER: 36 bytes, versionMinor and versionMajor at offset 24 and the flags at 30; with a
  // reserve a u16 reserve size and two u8 ones and the reserved bytes follow, then with a previous
  // cabinet its name and its disk's, then with a next cabinet its name.
  unsigned char header[36] = {};
  bool ok =
      Read(handle, header, sizeof header) == sizeof header && header[24] == 3 && header[25] == 1;
  const unsigned flags = header[30] | (header[31] << 8);
  next_name->clear();
  if (ok && (flags & kReservePresent) != 0) {
    unsigned char sizes[4] = {};
    ok = Read(handle, sizes, sizeof sizes) == sizeof sizes &&
         Seek(handle, sizes[0] | (sizes[1] << 8), SEEK_CUR) != -1;
  }
  std::string ignored;
  if (ok && (flags & kPreviousCabinet) != 0) {
    ok = ReadHeaderString(handle, &ignored) && ReadHeaderString(handle, &ignored);
  }
  if (ok && (flags & kNextCabinet) != 0) ok = ReadHeaderString(handle, next_name);
  ok = ok && Seek(handle, 0, SEEK_SET) == 0 && FDIIsCabinet(fdi, handle, info) != FALSE;
  Close(handle);
  return ok;
}

}  // namespace

int ListCabSource(ModuleState& state, io::RandomAccessSource& first,
                  const CabinetOpener& open_next) {
  Enumeration enumeration(state, first, open_next);
  Enumeration* const outer = g_enumeration;
  g_enumeration = &enumeration;
  struct Restore {
    Enumeration* outer;
    ~Restore() { g_enumeration = outer; }
  } restore{outer};

  ERF error{};
  const std::unique_ptr<void, FdiDeleter> fdi(
      FDICreate(Allocate, Free, Open, Read, Write, Close, Seek, cpuUNKNOWN, &error));
  if (!fdi) return 0;

  const HFDI hfdi = static_cast<HFDI>(fdi.get());
  FDICABINETINFO info{};
  std::string next;
  if (!InspectCabinet(hfdi, kFirstCabinetName, &info, &next)) return 0;

  enumeration.out.Expect(info.cFiles);
  char name[] = "*first*";
  char folder[] = "";
  const bool copied = FDICopy(hfdi, name, folder, 0, Notify, nullptr, &enumeration) != FALSE;
  if (enumeration.cancelled) return -1;
  if (!copied) {
    // The set going on in a cabinet that is not here ends the listing, as on other systems.
    if (enumeration.next_missing && error.erfOper == FDIERROR_USER_ABORT) return info.cFiles;
    return 0;
  }
  // FDI went on into the next cabinets itself: they are listed.
  if (!enumeration.next_cabinets.empty()) return info.cFiles;

  // The next cabinets of the set, one FDICopy each, while they lie beside the first. (The header's
  // own flag says whether there is one: not every FDI fills in hasnext.)
  FDICABINETINFO current = info;
  while (!next.empty()) {
    if (!IsPlainName(next) || !open_next) break;
    std::string name_of_next = next;
    FDICABINETINFO following{};
    if (!InspectCabinet(hfdi, name_of_next.c_str(), &following, &next)) {
      if (enumeration.next_missing) break;  // not there: the listing ends here
      return 0;
    }
    if (following.setID != current.setID || following.iCabinet != current.iCabinet + 1) return 0;
    if (FDICopy(hfdi, name_of_next.data(), folder, 0, Notify, nullptr, &enumeration) == FALSE) {
      return enumeration.cancelled ? -1 : 0;
    }
    current = following;
  }
  return info.cFiles;
}

int ListCab(ModuleState& state, const ArchiveToList& archive) {
  Result<std::unique_ptr<io::FileSource>> source = io::FileSource::Open(archive.path);
  if (!source.ok()) return 0;
  // The set's other cabinets are looked for in the first one's folder.
  const size_t slash = archive.path.rfind('\\');
  const std::string folder = slash == std::string::npos ? "" : archive.path.substr(0, slash + 1);
  const CabinetOpener open_next =
      [&folder](std::string_view name) -> std::unique_ptr<io::RandomAccessSource> {
    Result<std::unique_ptr<io::FileSource>> file = io::FileSource::Open(folder + std::string(name));
    if (!file.ok()) return nullptr;
    return std::move(file).value();
  };
  return ListCabSource(state, **source, open_next);
}

std::string CabinetKitCredit() {
  return "- Windows' cabinet library (FDI)\n";
}

}  // namespace lumatree

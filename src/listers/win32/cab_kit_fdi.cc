// The cabinet kit of the Windows build: the system's cabinet library (FDI) enumerates a cabinet,
// announcing each file with its name, attributes, size and DOS date and time; we record each file
// and tell FDI to skip it, so nothing is ever decompressed or written. A file continued from the
// previous cabinet is announced as a partial file, by its name alone.
//
// FDI reads through callbacks of ours, which serve the cabinet from its byte source. FDI's file
// callbacks get no user data, so the enumeration they serve is reached through a thread-local
// pointer; the notification callback gets it as FDICopy's user data.
//
// FDI goes on into the next cabinet of a set only for data it needs, and every file is skipped, so
// it reads this cabinet alone. Should it ask for the next one all the same, the enumeration ends
// there, with what it announced of this cabinet; the lister checks that against the cabinet's own
// records.
#include <fcntl.h>
#include <fdi.h>
#include <io.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "listers/cab_kit.h"
#include "listers/listers.h"

namespace lumatree {
namespace listers {
namespace {

// The cabinet is opened by this name, which no file system path takes; nothing else is opened.
constexpr char kCabinetName[] = "*cabinet*";

struct OpenSource {
  io::RandomAccessSource* source = nullptr;
  uint64_t position = 0;
  bool open = false;
};

// The state of one enumeration.
struct Enumeration {
  explicit Enumeration(io::RandomAccessSource& source) : cabinet(source) {}

  io::RandomAccessSource& cabinet;
  std::vector<OpenSource> handles;  // handle h is handles[h - 1]
  CabDirectory directory;
  bool asked_for_next = false;
};

thread_local Enumeration* g_enumeration = nullptr;

OpenSource* SourceOf(INT_PTR handle) {
  Enumeration* e = g_enumeration;
  if (e == nullptr || handle < 1 || static_cast<size_t>(handle) > e->handles.size()) return nullptr;
  OpenSource& s = e->handles[static_cast<size_t>(handle) - 1];
  return s.open ? &s : nullptr;
}

FNALLOC(FdiAlloc) {
  return std::malloc(cb);
}
FNFREE(FdiFree) {
  std::free(pv);
}

FNOPEN(FdiOpen) {
  (void)pmode;
  Enumeration* e = g_enumeration;
  if (e == nullptr || pszFile == nullptr) return -1;
  if ((oflag & (_O_WRONLY | _O_RDWR | _O_CREAT)) != 0) return -1;  // nothing is written
  if (std::string_view(pszFile) != kCabinetName) return -1;
  e->handles.push_back({&e->cabinet, 0, true});
  return static_cast<INT_PTR>(e->handles.size());
}

FNREAD(FdiRead) {
  OpenSource* s = SourceOf(hf);
  if (s == nullptr) return static_cast<UINT>(-1);
  Result<size_t> got = s->source->ReadAt(s->position, std::span(static_cast<std::byte*>(pv), cb));
  if (!got.ok()) return static_cast<UINT>(-1);
  s->position += *got;
  return static_cast<UINT>(*got);
}

FNWRITE(FdiWrite) {
  (void)hf;
  (void)pv;
  (void)cb;
  return static_cast<UINT>(-1);
}

FNCLOSE(FdiClose) {
  OpenSource* s = SourceOf(hf);
  if (s == nullptr) return -1;
  s->open = false;
  return 0;
}

FNSEEK(FdiSeek) {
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

FNFDINOTIFY(FdiNotify) {
  auto* e = static_cast<Enumeration*>(pfdin->pv);
  switch (fdint) {
    case fdintCABINET_INFO:
      e->directory.next_cabinet = pfdin->psz1 != nullptr ? pfdin->psz1 : "";
      return 0;
    case fdintPARTIAL_FILE:
      e->directory.Add(pfdin->psz1, {});
      return 0;
    case fdintCOPY_FILE:
      e->directory.Add(pfdin->psz1,
                       {.attributes = pfdin->attribs,
                        .size = static_cast<uint32_t>(pfdin->cb),
                        .dos_time = (static_cast<uint32_t>(pfdin->date) << 16) | pfdin->time});
      return 0;  // skip: nothing is extracted
    case fdintCLOSE_FILE_INFO:
      return 1;
    case fdintNEXT_CABINET:
      e->asked_for_next = true;
      return -1;
    default:
      return 0;
  }
}

struct FdiDeleter {
  void operator()(void* fdi) const { FDIDestroy(static_cast<HFDI>(fdi)); }
};

class FdiKit final : public CabinetKit {
 public:
  FdiKit()
      : fdi_(FDICreate(FdiAlloc, FdiFree, FdiOpen, FdiRead, FdiWrite, FdiClose, FdiSeek, cpuUNKNOWN,
                       &error_)) {}
  FdiKit(const FdiKit&) = delete;
  FdiKit& operator=(const FdiKit&) = delete;

  bool started() const { return fdi_ != nullptr; }

  std::optional<CabDirectory> Read(io::RandomAccessSource& source) override {
    Enumeration enumeration(source);
    Enumeration* const outer = g_enumeration;
    g_enumeration = &enumeration;
    struct Restore {
      Enumeration* outer;
      ~Restore() { g_enumeration = outer; }
    } restore{outer};

    std::string name = kCabinetName;
    char folder[] = "";
    const bool copied = FDICopy(static_cast<HFDI>(fdi_.get()), name.data(), folder, 0, FdiNotify,
                                nullptr, &enumeration) != FALSE;
    if (!copied && !enumeration.asked_for_next) return std::nullopt;
    return std::move(enumeration.directory);
  }

  CabPlainNames plain_names() const override { return CabPlainNames::kAnsi; }

 private:
  ERF error_{};  // FDI reports its errors here for as long as it lives
  std::unique_ptr<void, FdiDeleter> fdi_;
};

}  // namespace

std::unique_ptr<CabinetKit> CabinetKit::Start() {
  auto kit = std::make_unique<FdiKit>();
  if (!kit->started()) return nullptr;
  return kit;
}

}  // namespace listers

std::string CabinetKitCredit() {
  return "- Windows' cabinet library (FDI)\n";
}

}  // namespace lumatree

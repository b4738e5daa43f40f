// The cabinet kit of the Linux build: libmspack's cabinet decompressor reads and checks a cabinet's
// headers (folders, reserved areas, set links, files) through a file system of our own that serves
// reads from the byte source, so tests feed cabinets from memory. libmspack lists every CFFILE
// record, one for one (it refuses a cabinet with a bad folder index); nothing is decompressed.
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "listers/cab_kit.h"
#include "listers/listers.h"
#include "listers/posix/mspack_api.h"
#include "platform/dos_time.h"

namespace lumatree {
namespace listers {
namespace {

// The name the cabinet being read is opened by; libmspack opens nothing else.
constexpr char kCabinetName[] = "cabinet";

// ---------------------------------------------------------------------------------------------
// libmspack's file system over a byte source. libmspack reads a cabinet's headers when it opens
// it and keeps no file open afterwards.

struct SourceFile {
  io::RandomAccessSource* source;
  uint64_t position = 0;
};

struct SourceSystem {
  mspack_system base;  // first: libmspack hands this pointer back as "self"
  io::RandomAccessSource* cabinet = nullptr;
};

SourceFile* AsFile(mspack_file* file) {
  return reinterpret_cast<SourceFile*>(file);
}

mspack_file* SystemOpen(mspack_system* self, const char* filename, int mode) {
  auto* system = reinterpret_cast<SourceSystem*>(self);
  if (mode != MSPACK_SYS_OPEN_READ || system->cabinet == nullptr) return nullptr;
  if (std::string_view(filename) != kCabinetName) return nullptr;
  return reinterpret_cast<mspack_file*>(new SourceFile{system->cabinet});
}

void SystemClose(mspack_file* file) {
  delete AsFile(file);
}

int SystemRead(mspack_file* file, void* buffer, int bytes) {
  SourceFile* f = AsFile(file);
  if (bytes < 0) return -1;
  Result<size_t> got = f->source->ReadAt(
      f->position, std::span(static_cast<std::byte*>(buffer), static_cast<size_t>(bytes)));
  if (!got.ok()) return -1;
  f->position += *got;
  return static_cast<int>(*got);
}

int SystemWrite(mspack_file*, void*, int) {
  return -1;
}

int SystemSeek(mspack_file* file, off_t offset, int mode) {
  SourceFile* f = AsFile(file);
  int64_t origin = 0;
  switch (mode) {
    case MSPACK_SYS_SEEK_START:
      break;
    case MSPACK_SYS_SEEK_CUR:
      origin = static_cast<int64_t>(f->position);
      break;
    case MSPACK_SYS_SEEK_END:
      origin = static_cast<int64_t>(f->source->Size());
      break;
    default:
      return -1;
  }
  if (offset < 0 && origin < -static_cast<int64_t>(offset)) return -1;
  f->position = static_cast<uint64_t>(origin + offset);
  return 0;
}

off_t SystemTell(mspack_file* file) {
  return static_cast<off_t>(AsFile(file)->position);
}

// libmspack's warnings are not shown: a listing reports nothing but its entries.
void SystemMessage(mspack_file*, const char*, ...) {}

void* SystemAlloc(mspack_system*, size_t bytes) {
  return std::malloc(bytes);
}
void SystemFree(void* ptr) {
  std::free(ptr);
}
void SystemCopy(void* src, void* dest, size_t bytes) {
  std::memmove(dest, src, bytes);
}

class MspackKit final : public CabinetKit {
 public:
  explicit MspackKit(const MspackApi& mspack) : mspack_(mspack) {
    system_.base.open = SystemOpen;
    system_.base.close = SystemClose;
    system_.base.read = SystemRead;
    system_.base.write = SystemWrite;
    system_.base.seek = SystemSeek;
    system_.base.tell = SystemTell;
    system_.base.message = SystemMessage;
    system_.base.alloc = SystemAlloc;
    system_.base.free = SystemFree;
    system_.base.copy = SystemCopy;
    decompressor_ = mspack_.create_cab_decompressor(&system_.base);
  }
  ~MspackKit() override {
    if (decompressor_ != nullptr) mspack_.destroy_cab_decompressor(decompressor_);
  }
  MspackKit(const MspackKit&) = delete;
  MspackKit& operator=(const MspackKit&) = delete;

  bool started() const { return decompressor_ != nullptr; }

  std::optional<CabDirectory> Read(io::RandomAccessSource& source) override {
    system_.cabinet = &source;
    mscabd_cabinet* const cabinet = decompressor_->open(decompressor_, kCabinetName);
    system_.cabinet = nullptr;
    if (cabinet == nullptr) return std::nullopt;
    CabDirectory directory;
    for (const mscabd_file* file = cabinet->files; file != nullptr; file = file->next) {
      // libmspack splits the DOS date and time into fields; they are packed back as stored.
      directory.Add(file->filename,
                    {.attributes = static_cast<uint16_t>(file->attribs),
                     .size = file->length,
                     .dos_time = PackDosTime(file->date_y, file->date_m, file->date_d, file->time_h,
                                             file->time_m, file->time_s)});
    }
    if ((cabinet->flags & MSCAB_HDR_NEXTCAB) != 0 && cabinet->nextname != nullptr) {
      directory.next_cabinet = cabinet->nextname;
    }
    decompressor_->close(decompressor_, cabinet);
    return directory;
  }

  CabPlainNames plain_names() const override { return CabPlainNames::kLatin1; }

 private:
  const MspackApi& mspack_;
  SourceSystem system_{};
  mscab_decompressor* decompressor_ = nullptr;
};

}  // namespace

std::unique_ptr<CabinetKit> CabinetKit::Start() {
  const MspackApi* mspack = Mspack();
  if (mspack == nullptr) return nullptr;
  auto kit = std::make_unique<MspackKit>(*mspack);
  if (!kit->started()) return nullptr;
  return kit;
}

}  // namespace listers

std::string CabinetKitCredit() {
  // libmspack reports the version of its interface, not of its release.
  const listers::MspackApi* mspack = listers::Mspack();
  const std::string version =
      mspack != nullptr ? "interface " + std::to_string(mspack->version(MSPACK_VER_LIBRARY))
                        : "not found";
  return "- libmspack (" + version + ") by Stuart Caie, cabextract.org.uk/libmspack\n";
}

}  // namespace lumatree

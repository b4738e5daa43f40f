// The module's exports: the packer interface that file managers (and the lumatree command) call.
//
// Every export runs through one guard: it takes the module lock, translates what the host passes
// into the core's conventions, catches everything, and maps the outcome to a host result code.
// Hosts may call from several threads (the Linux host packs and extracts on worker threads), so the
// lock is module-wide; it is recursive because the module may call its own exports while it lists a
// list file found inside a selection.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <set>
#include <string>

#include "host/deletion.h"
#include "host/extraction.h"
#include "host/host_conventions.h"
#include "listfile/list_reader.h"
#include "listfile/module_state.h"
#include "listfile/pack_driver.h"
#include "lumatree/extension_api.h"
#include "lumatree/packer_api.h"
#include "platform/platform.h"
#include "settings/settings_dialog.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

#include "platform/windows_macros.h"  // after <windows.h>, whose macros it takes back
// What the DLL exports is the .def file's list, under the names as written (no stdcall decoration).
#define LUMATREE_EXPORT extern "C"
#else
#define LUMATREE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace lumatree {
namespace {

std::recursive_mutex& ModuleLock() {
  static std::recursive_mutex lock;
  return lock;
}

// The shared state, created when the module is loaded and destroyed when it is unloaded.
ModuleState* g_state = nullptr;
// The streams handed out by OpenArchive and not yet closed, so that a stale handle is refused
// instead of followed.
std::set<ListStream*>* g_open_streams = nullptr;

ModuleState& State() {
  if (g_state == nullptr) {
    // Loaded in a way that skipped the load hook (static linking in a test host).
    g_state = new ModuleState();
    g_open_streams = new std::set<ListStream*>();
    g_state->Settings.Attach(platform::OwnModulePath());
  }
  return *g_state;
}

// A host's name list, read in place: NUL-terminated names ended by an empty one.
class HostNameSource : public NameSource {
 public:
  explicit HostNameSource(const char* list) : next_(list) {}
  bool Next(std::string* name) override {
    if (next_ == nullptr || *next_ == '\0') return false;
    const size_t length = std::strlen(next_);
    *name = PathFromHost(std::string_view(next_, length));
    next_ += length + 1;
    return true;
  }

 private:
  const char* next_;
};

ListStream* FindStream(ArchiveHandle handle) {
  auto* stream = static_cast<ListStream*>(handle);
  if (g_open_streams == nullptr || g_open_streams->count(stream) == 0) return nullptr;
  return stream;
}

// Runs body under the module lock; an exception becomes `failure`.
template <typename Body>
auto Guarded(decltype(std::declval<Body>()()) failure, Body body) -> decltype(body()) {
  try {
    std::lock_guard<std::recursive_mutex> lock(ModuleLock());
    return body();
  } catch (const std::bad_alloc&) {
    return failure;
  } catch (...) {
    return failure;
  }
}

// Host callbacks, wrapped so that the core sees its own conventions.
int CallProcessData(ProcessDataProc proc, const char* name, int size) {
  if (proc == nullptr) return 1;
  if (name == nullptr) return proc(nullptr, size);
  char buffer[kMaxPathLength + 1];
  PathToHost(name, buffer, sizeof buffer);
  return proc(buffer, size);
}

int CallChangeVolume(ChangeVolProc proc, std::string* path, int mode) {
  if (proc == nullptr) return 0;
  // The host may rewrite the path in place; it gets the full buffer it is promised.
  char buffer[kMaxPathLength + 1];
  PathToHost(*path, buffer, sizeof buffer);
  const int answer = proc(buffer, mode);
  buffer[kMaxPathLength] = '\0';
  *path = PathFromHost(buffer);
  return answer;
}

void OnLoad(void* module_instance) {
  std::lock_guard<std::recursive_mutex> lock(ModuleLock());
  State().ModuleInstance = module_instance;
}

void OnUnload() {
  std::lock_guard<std::recursive_mutex> lock(ModuleLock());
  platform::SetHostDialogs(nullptr);
  if (g_open_streams != nullptr) {
    for (ListStream* stream : *g_open_streams) delete stream;
    delete g_open_streams;
    g_open_streams = nullptr;
  }
  delete g_state;
  g_state = nullptr;
}

#if !defined(_WIN32)
__attribute__((constructor)) void ModuleConstructor() {
  try {
    OnLoad(nullptr);
  } catch (...) {
    // The host cannot be told; the first export will try again.
  }
}

__attribute__((destructor)) void ModuleDestructor() {
  try {
    OnUnload();
  } catch (...) {
  }
}
#endif

}  // namespace
}  // namespace lumatree

#if defined(_WIN32)
// Load and unload. The instance handle is where the dialogs and strings of the resources live.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  try {
    if (reason == DLL_PROCESS_ATTACH) {
      DisableThreadLibraryCalls(instance);
      lumatree::OnLoad(instance);
    } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
      // At process exit (reserved set) the other threads are gone mid-call, so their locks may be
      // held for ever: the system takes the memory back instead.
      lumatree::OnUnload();
    }
  } catch (...) {
    // The host cannot be told; the first export will try again.
  }
  return TRUE;
}
#endif

using lumatree::Guarded;
using lumatree::State;

LUMATREE_EXPORT ArchiveHandle LUMATREE_CALL OpenArchive(OpenArchiveRecord* archive_data) {
  return Guarded(static_cast<ArchiveHandle>(nullptr), [&]() -> ArchiveHandle {
    if (archive_data == nullptr) return nullptr;
    archive_data->OpenResult = kPackerEOpen;
    if (archive_data->ArcName == nullptr) return nullptr;
    int open_result = kPackerOk;
    std::unique_ptr<lumatree::ListStream> stream =
        lumatree::OpenListFile(State(), lumatree::PathFromHost(archive_data->ArcName),
                               archive_data->OpenMode, &open_result);
    if (!stream) {
      archive_data->OpenResult = open_result;
      return nullptr;
    }
    lumatree::ListStream* handle = stream.release();
    lumatree::g_open_streams->insert(handle);
    return handle;
  });
}

LUMATREE_EXPORT int LUMATREE_CALL ReadHeaderEx(ArchiveHandle handle, HeaderRecordEx* header) {
  return Guarded(kPackerEndArchive, [&] {
    lumatree::ListStream* stream = lumatree::FindStream(handle);
    if (stream == nullptr || header == nullptr) return static_cast<int>(kPackerEndArchive);
    const int result = lumatree::ReadHeaderEx(State(), *stream, header);
    if (result == kPackerOk) lumatree::HeaderToHost(header);
    return result;
  });
}

LUMATREE_EXPORT int LUMATREE_CALL ReadHeader(ArchiveHandle handle, HeaderRecord* header) {
  return Guarded(kPackerEndArchive, [&] {
    lumatree::ListStream* stream = lumatree::FindStream(handle);
    if (stream == nullptr || header == nullptr) return static_cast<int>(kPackerEndArchive);
    const int result = lumatree::ReadHeader(State(), *stream, header);
    if (result == kPackerOk) lumatree::HeaderToHost(header);
    return result;
  });
}

LUMATREE_EXPORT int LUMATREE_CALL ProcessFile(ArchiveHandle, int operation, char* dest_path,
                                              char* dest_name) {
  return Guarded(kPackerEWrite, [&] {
    const std::string dir = dest_path != nullptr ? lumatree::PathFromHost(dest_path) : std::string();
    const std::string name =
        dest_name != nullptr ? lumatree::PathFromHost(dest_name) : std::string();
    lumatree::ExtractOptions options;
    options.keep_source_time = !lumatree::kHostSetsExtractedFileTime;
    return lumatree::ProcessFile(State(), operation, dest_path != nullptr ? dir.c_str() : nullptr,
                                 name.c_str(), options);
  });
}

LUMATREE_EXPORT int LUMATREE_CALL CloseArchive(ArchiveHandle handle) {
  return Guarded(kPackerOk, [&] {
    lumatree::ListStream* stream = lumatree::FindStream(handle);
    if (stream != nullptr) {
      lumatree::g_open_streams->erase(stream);
      delete stream;
    }
    return static_cast<int>(kPackerOk);
  });
}

LUMATREE_EXPORT void LUMATREE_CALL SetChangeVolProc(ArchiveHandle, ChangeVolProc proc) {
  Guarded(0, [&] {
    State().ChangeVolumeCallback = [proc](std::string* path, int mode) {
      return lumatree::CallChangeVolume(proc, path, mode);
    };
    return 0;
  });
}

LUMATREE_EXPORT void LUMATREE_CALL SetProcessDataProc(ArchiveHandle, ProcessDataProc proc) {
  Guarded(0, [&] {
    State().ProcessDataCallback = [proc](const char* name, int size) {
      return lumatree::CallProcessData(proc, name, size);
    };
    return 0;
  });
}

LUMATREE_EXPORT int LUMATREE_CALL GetPackerCaps() {
  return kPackerCapsNew | kPackerCapsModify | kPackerCapsMultiple | kPackerCapsDelete |
         kPackerCapsOptions;
}

LUMATREE_EXPORT int LUMATREE_CALL PackFiles(char* packed_file, char* sub_path, char* src_path,
                                            char* add_list,
                                            int /*flags: sources are never moved or deleted*/) {
  return Guarded(kPackerEWrite, [&] {
    if (packed_file == nullptr) return static_cast<int>(kPackerECreate);
    const std::string list = lumatree::PathFromHost(packed_file);
    const std::string sub = sub_path != nullptr ? lumatree::PathFromHost(sub_path) : std::string();
    const std::string source =
        src_path != nullptr ? lumatree::PathFromHost(src_path) : std::string();
    lumatree::HostNameSource names(add_list);
    return lumatree::PackFiles(State(), list, sub_path != nullptr ? sub.c_str() : nullptr, source,
                               names);
  });
}

LUMATREE_EXPORT int LUMATREE_CALL DeleteFiles(char* packed_file, char* delete_list) {
  return Guarded(kPackerEOpen, [&] {
    if (packed_file == nullptr) return static_cast<int>(kPackerEOpen);
    lumatree::HostNameSource names(delete_list);
    return lumatree::DeleteFiles(State(), lumatree::PathFromHost(packed_file), names);
  });
}

LUMATREE_EXPORT int LUMATREE_CALL ConfigurePacker(void* parent, void* module_instance) {
  // The dialog is modal: other calls wait on the module lock until it closes, as they would wait
  // for a dialog on the host's own thread. Anything that fails on the way is -1, as for a dialog
  // that could not be created.
  return Guarded(
      -1, [&] { return lumatree::ConfigurePacker(State().Settings, parent, module_instance); });
}

// The Linux file manager calls this first, with the path of its settings file for plug-ins.
LUMATREE_EXPORT void LUMATREE_CALL PackSetDefaultParams(PackDefaultParamStruct* params) {
  Guarded(0, [&] {
    if (params == nullptr) return 0;
    // Read no further than the record the host says it passed, nor past the path's field.
    constexpr int kPathOffset = static_cast<int>(offsetof(PackDefaultParamStruct, DefaultIniName));
    if (params->size <= kPathOffset) return 0;
    const size_t room = std::min<size_t>(sizeof params->DefaultIniName,
                                         static_cast<size_t>(params->size - kPathOffset));
    const size_t length = strnlen(params->DefaultIniName, room);
    if (length == 0 || length == room) return 0;  // empty, or not terminated where it must be
    State().Settings.SetHostSettingsPath(
        lumatree::PathFromHost(std::string_view(params->DefaultIniName, length)));
    return 0;
  });
}

// The Linux file manager lends its dialog functions; from now on the module's message boxes and
// dialogs appear inside it.
LUMATREE_EXPORT void ExtensionInitialize(ExtensionStartupInfo* info) {
  Guarded(0, [&] {
    if (info == nullptr) return 0;
    lumatree::platform::HostDialogs dialogs;
    // A host with a smaller table has fewer functions; take only what it holds.
    const auto holds = [info](size_t offset, size_t size) {
      return static_cast<size_t>(info->StructSize) >= offset + size;
    };
    if (holds(offsetof(ExtensionStartupInfo, MessageBox), sizeof info->MessageBox)) {
      dialogs.message_box = info->MessageBox;
    }
    if (holds(offsetof(ExtensionStartupInfo, SendDlgMsg), sizeof info->SendDlgMsg)) {
      dialogs.dialog_box_lfm = info->DialogBoxLFM;
      dialogs.send_dlg_msg = info->SendDlgMsg;
    }
    lumatree::platform::SetHostDialogs(&dialogs);
    return 0;
  });
}

// The host is about to unload the module: its functions are not to be called any more.
LUMATREE_EXPORT void ExtensionFinalize(void*) {
  Guarded(0, [] {
    lumatree::platform::SetHostDialogs(nullptr);
    return 0;
  });
}

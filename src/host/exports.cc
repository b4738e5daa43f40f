// The module's exports: the packer interface that file managers (and the lumatree command) call.
//
// Every export runs through one guard: it translates what the host passes into the core's
// conventions, catches everything, and maps the outcome to a host result code. Hosts call from
// several threads at once (the Linux file manager browses on its GUI thread while it packs,
// extracts and deletes on workers, and runs the dialogs a worker asks for on the GUI thread), so
// no export waits for another: each operation works on state of its own (host/shared_state.h),
// and the only wait is that of a pack or a delete for another one writing the same list file.
#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "host/deletion.h"
#include "host/extraction.h"
#include "host/host_conventions.h"
#include "host/list_file_locks.h"
#include "host/shared_state.h"
#include "host/version_info.h"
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

// The shared state, created when the module is loaded and destroyed when it is unloaded; the
// mutex guards only its creation and destruction.
std::mutex g_lifetime_mutex;
std::atomic<SharedState*> g_shared{nullptr};

SharedState& Shared() {
  SharedState* shared = g_shared.load(std::memory_order_acquire);
  if (shared != nullptr) return *shared;
  std::lock_guard<std::mutex> lock(g_lifetime_mutex);
  shared = g_shared.load(std::memory_order_relaxed);
  if (shared == nullptr) {
    // Loaded in a way that skipped the load hook (static linking in a test host).
    shared = new SharedState(nullptr, platform::OwnModulePath());
    g_shared.store(shared, std::memory_order_release);
  }
  return *shared;
}

// How many packs of this module run on this thread. A list file in a selection is read through
// this module's own OpenArchive, on the pack's thread; it is read as a list being loaded is, so
// that its entries keep what a loaded list keeps (dates of fewer columns, drive roots).
thread_local int t_packs_on_this_thread = 0;

struct PackOnThisThread {
  PackOnThisThread() { ++t_packs_on_this_thread; }
  ~PackOnThisThread() { --t_packs_on_this_thread; }
  PackOnThisThread(const PackOnThisThread&) = delete;
  PackOnThisThread& operator=(const PackOnThisThread&) = delete;
};

// A host's name list, read in place: NUL-terminated names ended by an empty one.
class HostNameSource : public NameSource {
 public:
  explicit HostNameSource(const char* list) : next_(list) {}
  bool Next(std::string* name) override {
    if (next_ == nullptr || *next_ == '\0') return false;
    const size_t length = std::strlen(next_);
    PathFromHost(std::string_view(next_, length), name);
    next_ += length + 1;
    return true;
  }

 private:
  const char* next_;
};

// Runs body; an exception becomes `failure`.
template <typename Body>
auto Guarded(decltype(std::declval<Body>()()) failure, Body body) -> decltype(body()) {
  try {
    return body();
  } catch (const std::bad_alloc&) {
    return failure;
  } catch (...) {
    return failure;
  }
}

// One call on an open list; a second call on the same handle while one runs is refused.
class ListCall {
 public:
  explicit ListCall(ArchiveHandle handle) : list_(Shared().FindList(handle)) {
    if (list_ && !list_->TryEnter()) list_.reset();
  }
  ~ListCall() {
    if (list_) list_->Leave();
  }
  ListCall(const ListCall&) = delete;
  ListCall& operator=(const ListCall&) = delete;

  // The list, or null when the handle names none or is busy.
  OpenList* get() const { return list_.get(); }

 private:
  std::shared_ptr<OpenList> list_;
};

// Host callbacks, wrapped so that the core sees its own conventions.
int CallProcessData(ProcessDataProc proc, const char* name, int size) {
  if (name == nullptr) return proc(nullptr, size);
  char buffer[kMaxPathLength + 1];
  PathToHost(name, buffer, sizeof buffer);
  return proc(buffer, size);
}

int CallChangeVolume(ChangeVolProc proc, std::string* path, int mode) {
  // The host may rewrite the path in place; it gets the full buffer it is promised.
  char buffer[kMaxPathLength + 1];
  PathToHost(*path, buffer, sizeof buffer);
  const int answer = proc(buffer, mode);
  buffer[kMaxPathLength] = '\0';
  *path = PathFromHost(buffer);
  return answer;
}

// Gives an operation the host's callbacks (null ones: none).
void UseCallbacks(ModuleState& state, const HostCallbacks& callbacks) {
  state.ProcessDataCallback = nullptr;
  state.ChangeVolumeCallback = nullptr;
  if (ProcessDataProc proc = callbacks.process_data) {
    state.ProcessDataCallback = [proc](const char* name, int size) {
      return CallProcessData(proc, name, size);
    };
  }
  if (ChangeVolProc proc = callbacks.change_volume) {
    state.ChangeVolumeCallback = [proc](std::string* path, int mode) {
      return CallChangeVolume(proc, path, mode);
    };
  }
}

// Hands `set` the callbacks a handle names: an open list's own, or else those of the packs and
// deletes to come.
template <typename Set>
void CallbacksOf(ArchiveHandle handle, Set set) {
  if (const std::shared_ptr<OpenList> list = Shared().FindList(handle)) {
    set(list->callbacks);
  } else {
    set(Shared().operation_callbacks());
  }
}

// Starts a pack or a delete of list_path: state of its own with the given settings and the
// callbacks set for packs and deletes, once no other operation writes the list file (the user may
// cancel that wait through the operation's progress callback). Returns 0 once the list file is
// held, else the result code to end with.
int BeginListWrite(SharedState& shared, Settings settings, const std::string& list_path,
                   ModuleState* state, ListFileLocks::Hold* hold) {
  state->Settings = std::move(settings);
  state->ModuleInstance = shared.module_instance();
  UseCallbacks(*state, shared.operation_callbacks().Get());
  const auto keep_waiting = [state, &list_path] {
    return ReportProgress(*state, list_path.c_str(), 0) != 0;
  };
  switch (shared.list_file_locks().Acquire(platform::FileIdentity(list_path), keep_waiting, hold)) {
    case ListFileLocks::Outcome::kHeld:
      return kPackerOk;
    case ListFileLocks::Outcome::kCancelled:
      return kPackerEAborted;
    case ListFileLocks::Outcome::kSameThread:
      break;
  }
  return kPackerEOpen;
}

void OnLoad(void* module_instance) {
  std::lock_guard<std::mutex> lock(g_lifetime_mutex);
  if (g_shared.load(std::memory_order_relaxed) != nullptr) return;
  g_shared.store(new SharedState(module_instance, platform::OwnModulePath()),
                 std::memory_order_release);
}

void OnUnload() {
  platform::SetHostDialogs(nullptr);
  std::lock_guard<std::mutex> lock(g_lifetime_mutex);
  delete g_shared.exchange(nullptr);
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
using lumatree::Shared;

LUMATREE_EXPORT ArchiveHandle LUMATREE_CALL OpenArchive(OpenArchiveRecord* archive_data) {
  return Guarded(static_cast<ArchiveHandle>(nullptr), [&]() -> ArchiveHandle {
    if (archive_data == nullptr) return nullptr;
    archive_data->OpenResult = kPackerEOpen;
    if (archive_data->ArcName == nullptr) return nullptr;
    lumatree::SharedState& shared = Shared();
    auto list = std::make_shared<lumatree::OpenList>();
    list->state.Settings = shared.SettingsCopy();
    list->state.ModuleInstance = shared.module_instance();
    int open_result = kPackerOk;
    list->stream =
        lumatree::OpenListFile(list->state, lumatree::PathFromHost(archive_data->ArcName),
                               archive_data->OpenMode, &open_result);
    if (!list->stream) {
      archive_data->OpenResult = open_result;
      return nullptr;
    }
    // Opening reloads the settings: they are the ones last loaded now.
    shared.KeepSettings(list->state.Settings);
    if (lumatree::t_packs_on_this_thread > 0) list->state.LoadingList = true;
    return shared.AddList(std::move(list));
  });
}

LUMATREE_EXPORT int LUMATREE_CALL ReadHeaderEx(ArchiveHandle handle, HeaderRecordEx* header) {
  return Guarded(kPackerEndArchive, [&] {
    const lumatree::ListCall call(handle);
    if (call.get() == nullptr || header == nullptr) return static_cast<int>(kPackerEndArchive);
    const int result = lumatree::ReadHeaderEx(call.get()->state, *call.get()->stream, header);
    if (result == kPackerOk) lumatree::HeaderToHost(header);
    return result;
  });
}

LUMATREE_EXPORT int LUMATREE_CALL ReadHeader(ArchiveHandle handle, HeaderRecord* header) {
  return Guarded(kPackerEndArchive, [&] {
    const lumatree::ListCall call(handle);
    if (call.get() == nullptr || header == nullptr) return static_cast<int>(kPackerEndArchive);
    const int result = lumatree::ReadHeader(call.get()->state, *call.get()->stream, header);
    if (result == kPackerOk) lumatree::HeaderToHost(header);
    return result;
  });
}

LUMATREE_EXPORT int LUMATREE_CALL ProcessFile(ArchiveHandle handle, int operation, char* dest_path,
                                              char* dest_name) {
  return Guarded(kPackerEWrite, [&] {
    if (operation == kPackerSkip || operation == kPackerTest) return static_cast<int>(kPackerOk);
    const lumatree::ListCall call(handle);
    // The entry to copy is the one last reported on this very handle; without one there is
    // nothing to extract.
    if (call.get() == nullptr) return static_cast<int>(kPackerNotSupported);
    lumatree::ModuleState& state = call.get()->state;
    lumatree::UseCallbacks(state, call.get()->callbacks.Get());
    const std::string dir =
        dest_path != nullptr ? lumatree::PathFromHost(dest_path) : std::string();
    const std::string name =
        dest_name != nullptr ? lumatree::PathFromHost(dest_name) : std::string();
    lumatree::ExtractOptions options;
    options.keep_source_time = !lumatree::kHostSetsExtractedFileTime;
    return lumatree::ProcessFile(state, operation, dest_path != nullptr ? dir.c_str() : nullptr,
                                 name.c_str(), options);
  });
}

LUMATREE_EXPORT int LUMATREE_CALL CloseArchive(ArchiveHandle handle) {
  return Guarded(kPackerOk, [&] {
    Shared().RemoveList(handle);
    return static_cast<int>(kPackerOk);
  });
}

// The callbacks set with an open list's handle serve that list; those set with -1 (or any other
// handle) serve the packs and deletes that start after.
LUMATREE_EXPORT void LUMATREE_CALL SetChangeVolProc(ArchiveHandle handle, ChangeVolProc proc) {
  Guarded(0, [&] {
    lumatree::CallbacksOf(handle,
                          [proc](lumatree::CallbackSlot& slot) { slot.SetChangeVolume(proc); });
    return 0;
  });
}

LUMATREE_EXPORT void LUMATREE_CALL SetProcessDataProc(ArchiveHandle handle, ProcessDataProc proc) {
  Guarded(0, [&] {
    lumatree::CallbacksOf(handle,
                          [proc](lumatree::CallbackSlot& slot) { slot.SetProcessData(proc); });
    return 0;
  });
}

LUMATREE_EXPORT int LUMATREE_CALL GetPackerCaps() {
  return kPackerCapsNew | kPackerCapsModify | kPackerCapsMultiple | kPackerCapsDelete |
         kPackerCapsOptions;
}

// Packing and extraction may run on the host's worker threads: no export waits for another.
LUMATREE_EXPORT int LUMATREE_CALL GetBackgroundFlags() {
  return kBackgroundUnpack | kBackgroundPack;
}

LUMATREE_EXPORT int LUMATREE_CALL PackFiles(char* packed_file, char* sub_path, char* src_path,
                                            char* add_list,
                                            int /*flags: sources are never moved or deleted*/) {
  return Guarded(kPackerEWrite, [&] {
    if (packed_file == nullptr) return static_cast<int>(kPackerECreate);
    lumatree::SharedState& shared = Shared();
    const std::string list = lumatree::PathFromHost(packed_file);
    lumatree::ModuleState state;
    lumatree::ListFileLocks::Hold hold;
    if (const int held =
            lumatree::BeginListWrite(shared, shared.LoadedSettings(), list, &state, &hold);
        held != kPackerOk) {
      return held;
    }
    const std::string sub = sub_path != nullptr ? lumatree::PathFromHost(sub_path) : std::string();
    const std::string source =
        src_path != nullptr ? lumatree::PathFromHost(src_path) : std::string();
    lumatree::HostNameSource names(add_list);
    const lumatree::PackOnThisThread on_this_thread;
    return lumatree::PackFiles(state, list, sub_path != nullptr ? sub.c_str() : nullptr, source,
                               names);
  });
}

LUMATREE_EXPORT int LUMATREE_CALL DeleteFiles(char* packed_file, char* delete_list) {
  return Guarded(kPackerEOpen, [&] {
    if (packed_file == nullptr) return static_cast<int>(kPackerEOpen);
    lumatree::SharedState& shared = Shared();
    const std::string list = lumatree::PathFromHost(packed_file);
    lumatree::ModuleState state;
    lumatree::ListFileLocks::Hold hold;
    // A delete writes the list with the settings as last loaded; it does not read them again.
    if (const int held =
            lumatree::BeginListWrite(shared, shared.SettingsCopy(), list, &state, &hold);
        held != kPackerOk) {
      return held;
    }
    lumatree::HostNameSource names(delete_list);
    return lumatree::DeleteFiles(state, list, names);
  });
}

LUMATREE_EXPORT int LUMATREE_CALL ConfigurePacker(void* parent, void* module_instance) {
  // The dialog works on a copy: packs and browses go on meanwhile with the settings they took.
  // Anything that fails on the way is -1, as for a dialog that could not be created.
  return Guarded(-1, [&] {
    lumatree::Settings settings = Shared().SettingsCopy();
    const int result = lumatree::ConfigurePacker(settings, parent, module_instance);
    Shared().KeepSettings(settings);
    return result;
  });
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
    Shared().SetHostSettingsPath(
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

// Not part of the packer interface: `lumatree --version` asks the module it loaded what it is and
// which libraries it runs with. The text lives as long as the module.
LUMATREE_EXPORT const char* LUMATREE_CALL LumatreeVersionInfo() {
  static const std::string report = [] {
    std::string text;
    Guarded(0, [&] {
      text = lumatree::VersionReport();
      return 0;
    });
    return text;
  }();
  return report.c_str();
}

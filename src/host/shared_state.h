// What the exports share between operations, and nothing more.
//
// Hosts call the module from several threads: the Linux file manager browses on its GUI thread
// while it packs, extracts and deletes on worker threads, and it runs the dialogs a worker asks
// for on the GUI thread. So every operation works on state of its own: a list opened by
// OpenArchive keeps its reader state, its settings and its callbacks with its handle (OpenList); a
// pack or a delete makes a ModuleState for the length of its call. What they share is here: the
// settings as last loaded (each operation takes a copy), the callbacks for packs and deletes, the
// open lists, and which list files are being rewritten. The locks here are held for short work of
// their own (a copy in or out; reading the settings files when the host names its own), never
// while the module calls the host.
#ifndef LUMATREE_HOST_SHARED_STATE_H_
#define LUMATREE_HOST_SHARED_STATE_H_

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string_view>

#include "host/list_file_locks.h"
#include "listfile/list_reader.h"
#include "listfile/module_state.h"
#include "lumatree/packer_api.h"
#include "settings/settings.h"

namespace lumatree {

// The host's two callbacks as it set them, in its own conventions.
struct HostCallbacks {
  ProcessDataProc process_data = nullptr;
  ChangeVolProc change_volume = nullptr;
};

// A pair of callbacks that one thread may set while another takes a copy.
class CallbackSlot {
 public:
  HostCallbacks Get() const;
  void SetProcessData(ProcessDataProc proc);
  void SetChangeVolume(ChangeVolProc proc);

 private:
  mutable std::mutex mutex_;
  HostCallbacks callbacks_;
};

// A list opened by OpenArchive: what the host's handle stands for.
class OpenList {
 public:
  OpenList() = default;
  OpenList(const OpenList&) = delete;
  OpenList& operator=(const OpenList&) = delete;

  // The reader state, settings and callbacks of this list's browse or extraction.
  ModuleState state;
  std::unique_ptr<ListStream> stream;
  // The callbacks set with this list's handle; they serve its extraction until it is closed.
  CallbackSlot callbacks;

  // A host makes one call on a handle at a time. One made while another runs is refused instead
  // of waited for (false): a wait here could wait for the host itself.
  bool TryEnter() { return !busy_.exchange(true, std::memory_order_acquire); }
  void Leave() { busy_.store(false, std::memory_order_release); }

 private:
  std::atomic<bool> busy_{false};
};

class SharedState {
 public:
  // Loads the settings from beside module_path.
  SharedState(void* module_instance, std::string_view module_path);
  SharedState(const SharedState&) = delete;
  SharedState& operator=(const SharedState&) = delete;

  void* module_instance() const { return module_instance_; }

  // A copy of the settings as last loaded.
  Settings SettingsCopy() const;
  // The settings read again from their files; kept as the ones last loaded, and returned.
  Settings LoadedSettings();
  // Keeps settings that an operation has just loaded (or the settings dialog saved) as the ones
  // last loaded, unless the host has named another settings file meanwhile.
  void KeepSettings(const Settings& settings);
  // The host names its own settings file (see Settings::SetHostSettingsPath).
  void SetHostSettingsPath(std::string_view host_path);

  // The callbacks set with -1 (or with any handle that names no open list): each pack and delete
  // takes those in force when it starts.
  CallbackSlot& operation_callbacks() { return operation_callbacks_; }

  // The open lists by handle. A handle that names none (closed, or never returned) finds null.
  ArchiveHandle AddList(std::shared_ptr<OpenList> list);
  std::shared_ptr<OpenList> FindList(ArchiveHandle handle) const;
  // Forgets the handle; the list goes once no call on it runs any more.
  void RemoveList(ArchiveHandle handle);

  ListFileLocks& list_file_locks() { return list_file_locks_; }

 private:
  void* const module_instance_;

  mutable std::mutex settings_mutex_;
  Settings settings_;

  CallbackSlot operation_callbacks_;

  mutable std::mutex lists_mutex_;
  std::map<ArchiveHandle, std::shared_ptr<OpenList>> lists_;

  ListFileLocks list_file_locks_;
};

}  // namespace lumatree

#endif  // LUMATREE_HOST_SHARED_STATE_H_

/*
 * Guards settings, callbacks and open lists with separate mutexes and hands out copies or shared
 * pointers, so callers work on without a lock. Settings go out as a copy, are loaded there and
 * come back through KeepSettings, which drops them when the paths have changed meanwhile.
 */
#include "host/shared_state.h"

#include <utility>

namespace lumatree {

// Each setter changes one pointer, so a copy taken between two calls pairs a new one with an old
// one.
HostCallbacks CallbackSlot::Get() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return callbacks_;
}

void CallbackSlot::SetProcessData(ProcessDataProc proc) {
  std::lock_guard<std::mutex> lock(mutex_);
  callbacks_.process_data = proc;
}

void CallbackSlot::SetChangeVolume(ChangeVolProc proc) {
  std::lock_guard<std::mutex> lock(mutex_);
  callbacks_.change_volume = proc;
}

SharedState::SharedState(void* module_instance, std::string_view module_path)
    : module_instance_(module_instance) {
  settings_.Attach(module_path);
}

Settings SharedState::SettingsCopy() const {
  std::lock_guard<std::mutex> lock(settings_mutex_);
  return settings_;
}

Settings SharedState::LoadedSettings() {
  // Read without the lock: the files may lie on a slow share.
  Settings settings = SettingsCopy();
  settings.LoadSettings();
  // The caller gets its settings even when KeepSettings declines to store them.
  KeepSettings(settings);
  return settings;
}

void SharedState::KeepSettings(const Settings& settings) {
  std::lock_guard<std::mutex> lock(settings_mutex_);
  // Loaded from files the host has since replaced: the newer load stands.
  if (settings.SettingsPath != settings_.SettingsPath ||
      settings.HostSettingsPath != settings_.HostSettingsPath) {
    return;
  }
  settings_ = settings;
}

void SharedState::SetHostSettingsPath(std::string_view host_path) {
  std::lock_guard<std::mutex> lock(settings_mutex_);
  settings_.SetHostSettingsPath(host_path);
}

ArchiveHandle SharedState::AddList(std::shared_ptr<OpenList> list) {
  // The handle is the list's address, read before the move empties list; it stays unique while the
  // map owns the list.
  ArchiveHandle handle = list.get();
  std::lock_guard<std::mutex> lock(lists_mutex_);
  lists_.emplace(handle, std::move(list));
  return handle;
}

std::shared_ptr<OpenList> SharedState::FindList(ArchiveHandle handle) const {
  std::lock_guard<std::mutex> lock(lists_mutex_);
  const auto found = lists_.find(handle);
  // The returned pointer shares ownership, so a RemoveList on another thread cannot free the list
  // under the caller.
  return found == lists_.end() ? nullptr : found->second;
}

void SharedState::RemoveList(ArchiveHandle handle) {
  std::shared_ptr<OpenList> list;
  {
    std::lock_guard<std::mutex> lock(lists_mutex_);
    const auto found = lists_.find(handle);
    if (found == lists_.end()) return;
    list = std::move(found->second);
    lists_.erase(found);
  }
  // Freed here, outside the lock, unless a call on it still runs.
}

}  // namespace lumatree

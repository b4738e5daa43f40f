#include "listers/libarchive_api.h"

#include "platform/platform.h"

namespace lumatree::listers {
namespace {

#ifdef LUMATREE_LIBARCHIVE_SONAME

// Each entry by its exported name; a library that lacks any of them is not used.
template <typename Fn>
bool Bind(const platform::Module& module, const char* name, Fn* slot) {
  *slot = reinterpret_cast<Fn>(module.Symbol(name));
  return *slot != nullptr;
}

const LibarchiveApi* Load() {
  // Kept loaded for the life of the process, even past this module's own unloading: the table
  // points into it, and libxml2 (which its XAR reader uses) keeps parser state for the process
  // that nothing frees; unloaded, that state would be stranded.
  static platform::Module module;
  static LibarchiveApi api;
  Result<platform::Module> loaded = platform::Module::LoadForLife(LUMATREE_LIBARCHIVE_SONAME);
  if (!loaded.ok()) return nullptr;
  module = std::move(*loaded);
  const bool complete =
      Bind(module, "archive_read_new", &api.read_new) &&
      Bind(module, "archive_read_free", &api.read_free) &&
      Bind(module, "archive_read_support_format_rar5", &api.read_support_format_rar5) &&
      Bind(module, "archive_read_support_format_cpio", &api.read_support_format_cpio) &&
      Bind(module, "archive_read_support_format_lha", &api.read_support_format_lha) &&
      Bind(module, "archive_read_support_format_xar", &api.read_support_format_xar) &&
      Bind(module, "archive_read_support_format_raw", &api.read_support_format_raw) &&
      Bind(module, "archive_read_support_filter_all", &api.read_support_filter_all) &&
      Bind(module, "archive_read_set_seek_callback", &api.read_set_seek_callback) &&
      Bind(module, "archive_read_data", &api.read_data) &&
      Bind(module, "archive_read_data_block", &api.read_data_block) &&
      Bind(module, "archive_read_set_callback_data", &api.read_set_callback_data) &&
      Bind(module, "archive_read_set_read_callback", &api.read_set_read_callback) &&
      Bind(module, "archive_read_set_skip_callback", &api.read_set_skip_callback) &&
      Bind(module, "archive_read_open1", &api.read_open1) &&
      Bind(module, "archive_read_next_header", &api.read_next_header) &&
      Bind(module, "archive_set_error", &api.set_error) &&
      Bind(module, "archive_entry_pathname_utf8", &api.entry_pathname_utf8) &&
      Bind(module, "archive_entry_pathname", &api.entry_pathname) &&
      Bind(module, "archive_entry_hardlink_utf8", &api.entry_hardlink_utf8) &&
      Bind(module, "archive_entry_size", &api.entry_size) &&
      Bind(module, "archive_entry_filetype", &api.entry_filetype) &&
      Bind(module, "archive_entry_mtime_is_set", &api.entry_mtime_is_set) &&
      Bind(module, "archive_entry_mtime", &api.entry_mtime) &&
      Bind(module, "archive_version_string", &api.version_string) &&
      Bind(module, "archive_version_details", &api.version_details);
  return complete ? &api : nullptr;
}

#else

const LibarchiveApi* Load() {
  static const LibarchiveApi api{
      &archive_read_new,
      &archive_read_free,
      &archive_read_support_format_rar5,
      &archive_read_support_format_cpio,
      &archive_read_support_format_lha,
      &archive_read_support_format_xar,
      &archive_read_support_format_raw,
      &archive_read_support_filter_all,
      &archive_read_set_seek_callback,
      &archive_read_data,
      &archive_read_data_block,
      &archive_read_set_callback_data,
      &archive_read_set_read_callback,
      &archive_read_set_skip_callback,
      &archive_read_open1,
      &archive_read_next_header,
      &archive_set_error,
      &archive_entry_pathname_utf8,
      &archive_entry_pathname,
      &archive_entry_hardlink_utf8,
      &archive_entry_size,
      &archive_entry_filetype,
      &archive_entry_mtime_is_set,
      &archive_entry_mtime,
      &archive_version_string,
      &archive_version_details,
  };
  return &api;
}

#endif

}  // namespace

const LibarchiveApi* Libarchive() {
  static const LibarchiveApi* const api = Load();
  return api;
}

}  // namespace lumatree::listers

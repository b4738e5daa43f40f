/*
 * Fills one table of libarchive entry points and hands out a pointer to it, or null. The build
 * picks between two loaders: one binds each function by name from a shared library at run time,
 * the other takes the addresses the linker resolved. Callers reach either through the accessor at
 * the end, whose static runs the loader on the first call and keeps its answer.
 */
#include "listers/libarchive_api.h"

#include "listers/system_library.h"

namespace lumatree::listers {
namespace {

#ifdef LUMATREE_LIBARCHIVE_SONAME

// Runs as the initialiser of the static in Libarchive(), so a single thread fills the table before
// a caller can see it. A field added to LibarchiveApi needs its own Bind here: without one it
// stays null while the table still counts as complete.
const LibarchiveApi* Load() {
  // Kept loaded for the life of the process, even past this module's own unloading: the table
  // points into it, and libxml2 (which its XAR reader uses) keeps parser state for the process
  // that nothing frees; unloaded, that state would be stranded.
  static LibarchiveApi api;
  const SystemLibrary libarchive(LUMATREE_LIBARCHIVE_SONAME);
  // Each entry by its exported name; a library that lacks any of them is not used.
  const bool complete =
      libarchive.Bind("archive_read_new", &api.read_new) &&
      libarchive.Bind("archive_read_free", &api.read_free) &&
      libarchive.Bind("archive_read_support_format_rar5", &api.read_support_format_rar5) &&
      libarchive.Bind("archive_read_support_format_cpio", &api.read_support_format_cpio) &&
      libarchive.Bind("archive_read_support_format_lha", &api.read_support_format_lha) &&
      libarchive.Bind("archive_read_support_format_xar", &api.read_support_format_xar) &&
      libarchive.Bind("archive_read_support_format_raw", &api.read_support_format_raw) &&
      libarchive.Bind("archive_read_support_filter_all", &api.read_support_filter_all) &&
      libarchive.Bind("archive_read_set_seek_callback", &api.read_set_seek_callback) &&
      libarchive.Bind("archive_read_data", &api.read_data) &&
      libarchive.Bind("archive_read_data_block", &api.read_data_block) &&
      libarchive.Bind("archive_read_set_callback_data", &api.read_set_callback_data) &&
      libarchive.Bind("archive_read_set_read_callback", &api.read_set_read_callback) &&
      libarchive.Bind("archive_read_set_skip_callback", &api.read_set_skip_callback) &&
      libarchive.Bind("archive_read_open1", &api.read_open1) &&
      libarchive.Bind("archive_read_next_header", &api.read_next_header) &&
      libarchive.Bind("archive_set_error", &api.set_error) &&
      libarchive.Bind("archive_entry_pathname_utf8", &api.entry_pathname_utf8) &&
      libarchive.Bind("archive_entry_pathname", &api.entry_pathname) &&
      libarchive.Bind("archive_entry_hardlink_utf8", &api.entry_hardlink_utf8) &&
      libarchive.Bind("archive_entry_size", &api.entry_size) &&
      libarchive.Bind("archive_entry_filetype", &api.entry_filetype) &&
      libarchive.Bind("archive_entry_mtime_is_set", &api.entry_mtime_is_set) &&
      libarchive.Bind("archive_entry_mtime", &api.entry_mtime) &&
      libarchive.Bind("archive_version_string", &api.version_string) &&
      libarchive.Bind("archive_version_details", &api.version_details);
  // The chain stops at the first name that does not bind and leaves the later pointers null, so a
  // partly filled table must not get out.
  return complete ? &api : nullptr;
}

#else

const LibarchiveApi* Load() {
  // Filled by position, so the order must be that of the fields in LibarchiveApi. Some neighbours
  // share a type, such as the cpio and lha functions: swapping those two would still compile.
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
  // A null from Load() is kept too: after a failed load, later calls return null without trying
  // the library again.
  static const LibarchiveApi* const api = Load();
  return api;
}

}  // namespace lumatree::listers

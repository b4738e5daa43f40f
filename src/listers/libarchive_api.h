// libarchive, reached through a table of the few functions our listings use: RAR 5 headers; cpio,
// LHA, XAR and RPM entries; and the decompressed bytes of xz, zstd, lzip, lzma and lz4 streams.
//
// Where the build names libarchive's shared library (LUMATREE_LIBARCHIVE_SONAME, the Linux build),
// the library is loaded the first time it is needed: it brings libxml2, ICU, nettle and more with
// it, and loading them at every start of the module costs more than listing a whole plain TAR.
// Where it is linked in (the Windows build links it statically), the table points at it directly.
#pragma once

#include <archive.h>
#include <archive_entry.h>

namespace lumatree::listers {

struct LibarchiveApi {
  decltype(&archive_read_new) read_new;
  decltype(&archive_read_free) read_free;
  decltype(&archive_read_support_format_rar5) read_support_format_rar5;
  decltype(&archive_read_support_format_cpio) read_support_format_cpio;
  decltype(&archive_read_support_format_lha) read_support_format_lha;
  decltype(&archive_read_support_format_xar) read_support_format_xar;
  decltype(&archive_read_support_format_raw) read_support_format_raw;
  decltype(&archive_read_support_filter_all) read_support_filter_all;
  decltype(&archive_read_set_seek_callback) read_set_seek_callback;
  decltype(&archive_read_data) read_data;
  decltype(&archive_read_data_block) read_data_block;
  decltype(&archive_read_set_callback_data) read_set_callback_data;
  decltype(&archive_read_set_read_callback) read_set_read_callback;
  decltype(&archive_read_set_skip_callback) read_set_skip_callback;
  decltype(&archive_read_open1) read_open1;
  decltype(&archive_read_next_header) read_next_header;
  decltype(&archive_set_error) set_error;
  decltype(&archive_entry_pathname_utf8) entry_pathname_utf8;
  decltype(&archive_entry_pathname) entry_pathname;
  decltype(&archive_entry_hardlink_utf8) entry_hardlink_utf8;
  decltype(&archive_entry_size) entry_size;
  decltype(&archive_entry_filetype) entry_filetype;
  decltype(&archive_entry_mtime_is_set) entry_mtime_is_set;
  decltype(&archive_entry_mtime) entry_mtime;
  decltype(&archive_version_string) version_string;
  decltype(&archive_version_details) version_details;
};

// The table, or null when the library cannot be loaded (the caller then lists nothing). Loaded
// once per process; safe to call from any thread.
const LibarchiveApi* Libarchive();

}  // namespace lumatree::listers

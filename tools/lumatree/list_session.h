// One open list file: the handle between OpenArchive and CloseArchive, and the walk over its
// headers as the host sees them.
#ifndef LUMATREE_TOOLS_LUMATREE_LIST_SESSION_H_
#define LUMATREE_TOOLS_LUMATREE_LIST_SESSION_H_

#include <cstdint>
#include <memory>
#include <string>

#include "lumatree/packer_api.h"
#include "outcome.h"
#include "packer_module.h"

namespace lumatree::cli {

inline constexpr int64_t kUnknownTime = -1;

// An entry as the module reports it to a Linux host.
struct Entry {
  std::string name;  // '/' between parts; a directory's name ends in '/'
  uint64_t size = 0;
  int64_t unix_time = kUnknownTime;
  bool directory = false;
};

class ListSession {
 public:
  // Installs the host callbacks, then opens list_path with OpenArchive in mode (kPackerOpenList or
  // kPackerOpenExtract). Fails with "cannot open LIST: why".
  static Outcome Open(const PackerModule& module, const std::string& list_path, int mode,
                      std::unique_ptr<ListSession>* session);
  ~ListSession();  // CloseArchive
  ListSession(const ListSession&) = delete;
  ListSession& operator=(const ListSession&) = delete;

  ArchiveHandle handle() const { return handle_; }

  // Reads the next header into *entry (through ReadHeaderEx, or ReadHeader when the module lacks
  // it). Sets *at_end at the end of the list.
  Outcome Next(Entry* entry, bool* at_end);

 private:
  ListSession(const PackerModule& module, std::string list_path, ArchiveHandle handle)
      : module_(module), list_path_(std::move(list_path)), handle_(handle) {}

  const PackerModule& module_;
  std::string list_path_;
  ArchiveHandle handle_;
  // Reused for every header: 3 KiB that need not be allocated a million times.
  HeaderRecordEx record_ex_ = {};
  HeaderRecord record_ = {};
};

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_LIST_SESSION_H_

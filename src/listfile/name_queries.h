// The names of a pack, read ahead of the pack driver and queried on several threads, handed back
// one at a time in the source's order with what the file system says of each.
//
// Querying every name is half the time of a pack of a large tree, while the rest (classifying,
// reporting progress, inserting into the tree, listing archives) has to stay on the caller's
// thread, in order. So names are read from the source in batches of consecutive names, a few
// batches ahead of the one being handed back; each batch is cut into chunks that worker threads
// query, and the caller's thread too while the batch it needs is not done. The names of one folder
// are queried through the folder held open (platform::Folder): the system walks the folder's path
// once, not once per name. A few folders stay open from one batch to the next, and a batch holds
// only a few, so that a tree of many small folders holds few descriptors.
//
// Only the caller's thread reads the source and takes the answers: every callback to the host
// stays on it. The workers see nothing but the chunks and the folders, and the object's memory is
// bounded by the batches in flight, whatever the number of names. Destroying the object (a
// cancel, a failure) stops the workers and waits for them; each finishes the chunk it is on.
#ifndef LUMATREE_LISTFILE_NAME_QUERIES_H_
#define LUMATREE_LISTFILE_NAME_QUERIES_H_

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/platform.h"

namespace lumatree {

class NameSource;

struct NameQueryOptions {
  // Threads that query, the caller's included; 0: one per usable core, up to a few.
  unsigned threads = 0;
  // Names per batch; tests make it small to cross many batch and chunk ends.
  size_t batch_names = 2048;
  // Every name queried by its full path, one QueryFile each: the way the names were queried
  // before, which the tests compare with.
  bool by_full_path = false;
};

struct QueriedName {
  std::string_view name;  // as the source gave it; valid until the next call of Next
  bool found = false;     // false: vanished, unreadable, or never queried (see below)
  platform::FileInfo info;
};

class NameQueries {
 public:
  // Names are relative to the folder source_prefix: source_path as the pack was given it, with a
  // backslash added where it lacks one (prefix + name is a name's full path). A full path is cut
  // to kMaxPathLength before it is queried. A name holding a TAB or a line break is never queried:
  // no list line can hold it.
  NameQueries(std::string source_prefix, NameSource& names, const NameQueryOptions& options = {});
  ~NameQueries();
  NameQueries(const NameQueries&) = delete;
  NameQueries& operator=(const NameQueries&) = delete;

  // The next name and its answer; false after the last. Rethrows what a worker's query threw.
  bool Next(QueriedName* out);

 private:
  struct Entry;
  struct Batch;
  struct Chunk {
    Batch* batch;
    size_t begin;
    size_t end;
  };

  bool FillBatch(Batch& batch);
  int32_t FolderIndex(Batch& batch, std::string_view relative);
  void StartWorkers();
  void Enqueue(Batch& batch);
  void Await(Batch& batch);
  void Work();
  void Run(const Chunk& chunk) const;
  // Counts chunk as done; mutex_ held.
  void Finish(const Chunk& chunk);

  const std::string source_prefix_;
  NameSource& names_;
  const bool by_full_path_;
  const size_t batch_names_;
  const size_t chunk_names_;
  const unsigned threads_;

  // The caller's thread only.
  std::shared_ptr<const platform::Folder> source_;
  std::vector<std::shared_ptr<const platform::Folder>> kept_;  // most recently used last
  std::deque<std::unique_ptr<Batch>> in_flight_;
  std::vector<std::unique_ptr<Batch>> spare_;
  std::unique_ptr<Batch> current_;
  std::string scratch_;
  bool source_done_ = false;
  bool workers_started_ = false;

  // Shared with the workers.
  std::mutex mutex_;
  std::condition_variable work_ready_;  // a chunk was queued, or the workers are to stop
  std::condition_variable batch_done_;  // a batch's last chunk was done
  std::deque<Chunk> queue_;
  bool stopping_ = false;
  std::exception_ptr failure_;
  std::vector<std::thread> workers_;
};

}  // namespace lumatree

#endif  // LUMATREE_LISTFILE_NAME_QUERIES_H_

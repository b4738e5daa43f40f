#include "listfile/name_queries.h"

#include <algorithm>
#include <system_error>
#include <utility>

#include "listfile/module_state.h"
#include "listfile/pack_driver.h"

namespace lumatree {
namespace {

// Threads beyond the caller's own: the caller's share of each name (classifying, progress,
// inserting) takes longer than a query through an open folder, so a few workers keep ahead of it
// and more would only wait.
constexpr unsigned kMostQueryThreads = 4;
// Batches read ahead of the one being handed back: enough queued chunks for every worker while
// the caller takes a batch, and slack for a worker that the system holds up a while (on a busy
// machine a wait of the caller for a chunk in progress is what costs).
constexpr size_t kBatchesAhead = 8;
// The most names in a chunk, a worker's unit of work (a fraction of a millisecond of queries: a
// stop waits for no more).
constexpr size_t kMostChunkNames = 128;
// Folders one batch may hold open, and folders kept open from one batch to the next: a tree of
// many small folders then holds some (kBatchesAhead + 1) * kBatchFolders + kKeptFolders
// descriptors at most, not one per folder.
constexpr size_t kBatchFolders = 8;
constexpr size_t kKeptFolders = 8;

// Entry::folder for names queried without a folder.
constexpr int32_t kNotQueried = -2;
constexpr int32_t kByFullPath = -1;

// Whether a list line can hold name: no TAB, CR or LF in it. Three searches of one character
// (memchr, a few wide steps each) cost less than one pass that compares every character with
// three: every name of a pack is looked at.
bool FitsALine(std::string_view name) {
  return name.find('\t') == std::string_view::npos && name.find('\n') == std::string_view::npos &&
         name.find('\r') == std::string_view::npos;
}

}  // namespace

struct NameQueries::Entry {
  size_t name_offset;
  uint32_t name_length;
  uint32_t leaf_offset;  // where the name's part inside its folder starts
  int32_t folder;        // into Batch::folders, or kNotQueried, kByFullPath
  bool found;
  platform::FileInfo info;
};

struct NameQueries::Batch {
  std::string names;
  std::vector<Entry> entries;
  std::vector<std::shared_ptr<const platform::Folder>> folders;
  size_t chunks_left = 0;  // guarded by mutex_
  size_t taken = 0;        // entries handed back so far

  std::string_view Name(const Entry& entry) const {
    return std::string_view(names).substr(entry.name_offset, entry.name_length);
  }
};

NameQueries::NameQueries(std::string source_prefix, NameSource& names,
                         const NameQueryOptions& options)
    : source_prefix_(std::move(source_prefix)),
      names_(names),
      by_full_path_(options.by_full_path),
      batch_names_(std::max<size_t>(options.batch_names, 1)),
      chunk_names_(std::clamp<size_t>(batch_names_ / 8, 1, kMostChunkNames)),
      threads_(options.threads != 0 ? options.threads
                                    : std::min(platform::UsableCores(), kMostQueryThreads)) {}

NameQueries::~NameQueries() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    queue_.clear();
  }
  work_ready_.notify_all();
  for (std::thread& worker : workers_) worker.join();
}

bool NameQueries::Next(QueriedName* out) {
  for (;;) {
    if (current_ != nullptr && current_->taken < current_->entries.size()) {
      const Entry& entry = current_->entries[current_->taken++];
      out->name = current_->Name(entry);
      out->found = entry.found;
      out->info = entry.info;
      return true;
    }
    if (current_ != nullptr) {
      current_->folders.clear();  // their descriptors go now, not when the batch is reused
      spare_.push_back(std::move(current_));
    }
    while (!source_done_ && in_flight_.size() < kBatchesAhead) {
      std::unique_ptr<Batch> batch;
      if (spare_.empty()) {
        batch = std::make_unique<Batch>();
      } else {
        batch = std::move(spare_.back());
        spare_.pop_back();
      }
      if (!FillBatch(*batch)) {
        spare_.push_back(std::move(batch));
        break;
      }
      Enqueue(*batch);
      in_flight_.push_back(std::move(batch));
      // A selection of one batch is queried on the caller's thread alone.
      if (!source_done_ && !workers_started_) StartWorkers();
    }
    if (in_flight_.empty()) return false;
    current_ = std::move(in_flight_.front());
    in_flight_.pop_front();
    Await(*current_);
  }
}

bool NameQueries::FillBatch(Batch& batch) {
  batch.names.clear();
  batch.entries.clear();
  batch.folders.clear();
  batch.taken = 0;
  if (source_ == nullptr && !by_full_path_) source_ = platform::OpenFolder(source_prefix_);
  while (batch.entries.size() < batch_names_ && batch.folders.size() < kBatchFolders) {
    if (!names_.Next(&scratch_)) {
      source_done_ = true;
      break;
    }
    const std::string_view name = scratch_;
    Entry entry{};
    entry.name_offset = batch.names.size();
    entry.name_length = static_cast<uint32_t>(name.size());
    batch.names.append(name);
    if (!FitsALine(name)) {
      entry.folder = kNotQueried;
    } else if (by_full_path_ || source_prefix_.size() + name.size() > kMaxPathLength) {
      entry.folder = kByFullPath;
    } else {
      // The folder ends at the last backslash; a directory's own trailing one belongs to its name.
      const size_t slash =
          name.size() < 2 ? std::string_view::npos : name.rfind('\\', name.size() - 2);
      if (slash == std::string_view::npos) {
        entry.folder = FolderIndex(batch, {});
      } else if (slash == 0) {
        entry.folder = kByFullPath;  // a name that starts with a backslash has no folder here
      } else {
        entry.folder = FolderIndex(batch, name.substr(0, slash));
        entry.leaf_offset = static_cast<uint32_t>(slash + 1);
      }
    }
    batch.entries.push_back(entry);
  }
  return !batch.entries.empty();
}

int32_t NameQueries::FolderIndex(Batch& batch, std::string_view relative) {
  // Whether folder is source_prefix_ + relative (+ '\\' when relative is not empty).
  const auto is = [this](const platform::Folder& folder, std::string_view path) {
    const std::string& prefix = folder.prefix();
    if (path.empty()) return prefix.size() == source_prefix_.size();
    return prefix.size() == source_prefix_.size() + path.size() + 1 &&
           std::string_view(prefix).substr(source_prefix_.size(), path.size()) == path;
  };
  for (size_t i = batch.folders.size(); i-- > 0;) {
    if (is(*batch.folders[i], relative)) return static_cast<int32_t>(i);
  }
  std::shared_ptr<const platform::Folder> folder;
  if (relative.empty()) {
    folder = source_;
  } else {
    const auto kept = std::find_if(kept_.rbegin(), kept_.rend(),
                                   [&](const auto& candidate) { return is(*candidate, relative); });
    if (kept != kept_.rend()) {
      folder = *kept;
      kept_.erase(std::next(kept).base());
    } else {
      // Opened through its parent when that is open, else through the source folder.
      const size_t slash = relative.rfind('\\');
      const platform::Folder* parent = source_.get();
      std::string_view child = relative;
      if (slash != std::string_view::npos) {
        const std::string_view parent_relative = relative.substr(0, slash);
        const auto open = std::find_if(kept_.rbegin(), kept_.rend(), [&](const auto& candidate) {
          return is(*candidate, parent_relative);
        });
        if (open != kept_.rend()) {
          parent = open->get();
          child = relative.substr(slash + 1);
        }
      }
      folder = parent->OpenChild(child);
    }
    kept_.push_back(folder);
    if (kept_.size() > kKeptFolders) kept_.erase(kept_.begin());
  }
  batch.folders.push_back(std::move(folder));
  return static_cast<int32_t>(batch.folders.size() - 1);
}

void NameQueries::StartWorkers() {
  workers_started_ = true;
  try {
    for (unsigned i = 1; i < threads_; ++i) workers_.emplace_back([this] { Work(); });
  } catch (const std::system_error&) {
    // No more threads to be had: the ones started, and the caller's, do the work.
  }
}

void NameQueries::Enqueue(Batch& batch) {
  const size_t count = batch.entries.size();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    batch.chunks_left = 0;
    for (size_t begin = 0; begin < count; begin += chunk_names_) {
      queue_.push_back(Chunk{&batch, begin, std::min(count, begin + chunk_names_)});
      ++batch.chunks_left;
    }
  }
  if (!workers_.empty()) work_ready_.notify_all();
}

void NameQueries::Await(Batch& batch) {
  std::unique_lock<std::mutex> lock(mutex_);
  while (batch.chunks_left > 0 && failure_ == nullptr) {
    // The batch's own chunks lead the queue: the caller queries them rather than wait.
    if (!queue_.empty() && queue_.front().batch == &batch) {
      const Chunk chunk = queue_.front();
      queue_.pop_front();
      lock.unlock();
      Run(chunk);
      lock.lock();
      Finish(chunk);
      continue;
    }
    batch_done_.wait(lock);
  }
  if (failure_ != nullptr) std::rethrow_exception(failure_);
}

void NameQueries::Work() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    work_ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
    if (stopping_) return;
    const Chunk chunk = queue_.front();
    queue_.pop_front();
    lock.unlock();
    std::exception_ptr thrown;
    try {
      Run(chunk);
    } catch (...) {
      thrown = std::current_exception();
    }
    lock.lock();
    Finish(chunk);
    if (thrown != nullptr) {
      // The caller rethrows it; its wait ends now, whichever batch it waits for.
      if (failure_ == nullptr) failure_ = thrown;
      batch_done_.notify_all();
    }
  }
}

void NameQueries::Finish(const Chunk& chunk) {
  if (--chunk.batch->chunks_left == 0) batch_done_.notify_all();
}

void NameQueries::Run(const Chunk& chunk) const {
  Batch& batch = *chunk.batch;
  std::string full_path;
  for (size_t i = chunk.begin; i < chunk.end; ++i) {
    Entry& entry = batch.entries[i];
    if (entry.folder == kNotQueried) {
      entry.found = false;
      continue;
    }
    const std::string_view name = batch.Name(entry);
    const Result<platform::FileInfo> info = [&] {
      if (entry.folder != kByFullPath) {
        return batch.folders[static_cast<size_t>(entry.folder)]->Query(
            name.substr(entry.leaf_offset));
      }
      full_path.assign(source_prefix_);
      full_path.append(name);
      if (full_path.size() > kMaxPathLength) full_path.resize(kMaxPathLength);
      return platform::QueryFile(full_path);
    }();
    entry.found = info.ok();
    if (entry.found) entry.info = info.value();
  }
}

}  // namespace lumatree

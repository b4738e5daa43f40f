#include "entry_relay.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "interrupt.h"
#include "list_pool.h"

namespace lumatree::cli {
namespace {

// Entries per batch: enough that handing one over (a lock and a wake-up) is rare, few enough that
// printing starts at once and the batches in flight stay small.
constexpr size_t kBatchSize = 2048;
// Batches read ahead of the one being printed: a few milliseconds of reading, so that a printer
// the system sets aside for a moment (on a busy machine) holds the reading up as little as it can.
constexpr size_t kBatchesAhead = 16;

// An entry as handed over, its name in the batch's names.
struct Relayed {
  uint32_t name_at = 0;
  uint32_t name_size = 0;
  uint64_t size = 0;
  int64_t unix_time = kUnknownTime;
  bool directory = false;
};

struct Batch {
  std::vector<Relayed> entries;
  std::string names;

  void CopyFrom(const Batch& other) {
    entries.assign(other.entries.begin(), other.entries.end());
    names.assign(other.names);
  }
};

// Reads up to a batch of entries into batch (emptied first). Returns the outcome that ends the
// reading (Ok at the end of the list), or nothing while the list goes on.
std::optional<Outcome> Fill(ListSession& session, Entry* entry, Batch* batch) {
  batch->entries.clear();
  batch->names.clear();
  while (batch->entries.size() < kBatchSize) {
    if (Interrupted()) return Outcome::Cancelled();
    bool at_end = false;
    Outcome read = session.Next(entry, &at_end);
    if (!read.ok()) return read;
    if (at_end) return Outcome::Ok();
    batch->entries.push_back({static_cast<uint32_t>(batch->names.size()),
                              static_cast<uint32_t>(entry->name.size()), entry->size,
                              entry->unix_time, entry->directory});
    batch->names.append(entry->name);
  }
  return std::nullopt;
}

// Prints a batch through print, as the views it takes (views: room used again).
Outcome PrintBatch(const Batch& batch, const EntryPrinter& print, std::vector<EntryView>* views) {
  views->resize(batch.entries.size());
  for (size_t i = 0; i < batch.entries.size(); ++i) {
    const Relayed& e = batch.entries[i];
    (*views)[i] = EntryView{std::string_view(batch.names).substr(e.name_at, e.name_size), e.size,
                            e.unix_time, e.directory};
  }
  return print(*views);
}

// The batches between the reading thread and the printing one.
class Handover {
 public:
  // Reader: an empty batch to fill; null once the printer has stopped. Batches are made as the
  // reading gets ahead, so that a short list costs one.
  std::unique_ptr<Batch> TakeSpare() {
    std::unique_lock lock(mutex_);
    if (spare_.empty() && made_ < kBatchesAhead && !printer_stopped_) {
      ++made_;
      lock.unlock();
      return std::make_unique<Batch>();
    }
    changed_.wait(lock, [&] { return !spare_.empty() || printer_stopped_; });
    if (printer_stopped_) return nullptr;
    std::unique_ptr<Batch> batch = std::move(spare_.back());
    spare_.pop_back();
    return batch;
  }
  // Reader: a filled batch, to be printed after those before it.
  void Hand(std::unique_ptr<Batch> batch) {
    std::lock_guard lock(mutex_);
    full_.push_back(std::move(batch));
    changed_.notify_all();
  }
  // Reader: nothing follows; ended says why the reading ended.
  void End(Outcome ended) {
    std::lock_guard lock(mutex_);
    reading_ended_ = std::move(ended);
    changed_.notify_all();
  }

  // Printer: the next batch in order; null after the last one.
  std::unique_ptr<Batch> TakeFull() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return !full_.empty() || reading_ended_.has_value(); });
    if (full_.empty()) return nullptr;
    std::unique_ptr<Batch> batch = std::move(full_.front());
    full_.pop_front();
    return batch;
  }
  // Printer: a batch printed, for the reader to fill again.
  void GiveBack(std::unique_ptr<Batch> batch) {
    std::lock_guard lock(mutex_);
    spare_.push_back(std::move(batch));
    changed_.notify_all();
  }
  // Printer: it failed; the reader stops at its next batch.
  void PrinterStopped() {
    std::lock_guard lock(mutex_);
    printer_stopped_ = true;
    changed_.notify_all();
  }

  // Once both threads are done: why the reading ended.
  Outcome reading_ended() { return std::move(*reading_ended_); }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::unique_ptr<Batch>> spare_;
  std::deque<std::unique_ptr<Batch>> full_;
  std::optional<Outcome> reading_ended_;
  bool printer_stopped_ = false;
  size_t made_ = 0;
};

Outcome RelayOnOneThread(ListSession& session, const EntryPrinter& print) {
  Entry entry;
  Batch batch;
  std::vector<EntryView> views;
  for (;;) {
    std::optional<Outcome> ended = Fill(session, &entry, &batch);
    if (!batch.entries.empty()) {
      if (Outcome printed = PrintBatch(batch, print, &views); !printed.ok()) return printed;
    }
    if (ended) return std::move(*ended);
  }
}

}  // namespace

Outcome RelayEntries(ListSession& session, const EntryPrinter& print, size_t threads) {
  if (threads == 0) threads = SearchThreadCount();
  if (threads < 2) return RelayOnOneThread(session, print);

  Handover handover;
  Outcome printed = Outcome::Ok();
  std::thread printer([&] {
    std::vector<EntryView> views;
    while (std::unique_ptr<Batch> batch = handover.TakeFull()) {
      // An interrupt ends the printing too, without the batches read before it.
      printed = Interrupted() ? Outcome::Cancelled() : PrintBatch(*batch, print, &views);
      if (!printed.ok()) {
        handover.PrinterStopped();
        return;
      }
      handover.GiveBack(std::move(batch));
    }
  });
  // The entries are read into memory of this thread's own and copied into a batch in one go once
  // it is full. Written entry by entry, the batch's memory (last read by the printer on another
  // core) was fetched back entry by entry, and each lock the module takes in a call waited for
  // those writes: in some runs the module's calls took several times as long as in others.
  Entry entry;
  Batch reading;
  for (;;) {
    std::optional<Outcome> ended = Fill(session, &entry, &reading);
    if (!reading.entries.empty()) {
      std::unique_ptr<Batch> batch = handover.TakeSpare();
      if (!batch) {
        handover.End(Outcome::Ok());  // the printer's failure is the outcome
        break;
      }
      batch->CopyFrom(reading);
      handover.Hand(std::move(batch));
    }
    if (ended) {
      handover.End(std::move(*ended));
      break;
    }
  }
  printer.join();
  if (!printed.ok()) return printed;
  return handover.reading_ended();
}

}  // namespace lumatree::cli

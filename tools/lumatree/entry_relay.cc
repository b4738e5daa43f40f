#include "entry_relay.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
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

struct Batch {
  // Used again and again: each entry's name keeps its room from one batch to the next.
  std::vector<Entry> entries = std::vector<Entry>(kBatchSize);
  size_t count = 0;

  std::span<const Entry> view() const { return {entries.data(), count}; }
};

// Reads up to a batch of entries. Returns the outcome that ends the reading (Ok at the end of the
// list), or nothing while the list goes on.
std::optional<Outcome> Fill(ListSession& session, Batch* batch) {
  batch->count = 0;
  while (batch->count < kBatchSize) {
    if (Interrupted()) return Outcome::Cancelled();
    bool at_end = false;
    Outcome read = session.Next(&batch->entries[batch->count], &at_end);
    if (!read.ok()) return read;
    if (at_end) return Outcome::Ok();
    ++batch->count;
  }
  return std::nullopt;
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
  Batch batch;
  for (;;) {
    std::optional<Outcome> ended = Fill(session, &batch);
    if (batch.count > 0) {
      if (Outcome printed = print(batch.view()); !printed.ok()) return printed;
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
    while (std::unique_ptr<Batch> batch = handover.TakeFull()) {
      // An interrupt ends the printing too, without the batches read before it.
      printed = Interrupted() ? Outcome::Cancelled() : print(batch->view());
      if (!printed.ok()) {
        handover.PrinterStopped();
        return;
      }
      handover.GiveBack(std::move(batch));
    }
  });
  for (;;) {
    std::unique_ptr<Batch> batch = handover.TakeSpare();
    if (!batch) {
      handover.End(Outcome::Ok());  // the printer's failure is the outcome
      break;
    }
    std::optional<Outcome> ended = Fill(session, batch.get());
    if (batch->count > 0) handover.Hand(std::move(batch));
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

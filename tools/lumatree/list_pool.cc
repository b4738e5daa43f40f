#include "list_pool.h"

#include <errno.h>
#if defined(__linux__)
#include <sched.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>
#include <vector>

#include "file_system.h"
#include "output_buffer.h"

namespace lumatree::cli {
namespace {

// What the lists waiting for their turn may hold in all: enough that the next list's output (a
// million-line list of which a quarter is found prints some 25 MB) is ready when its turn comes,
// so that on two cores neither waits for the other.
constexpr size_t kHeldLimit = 32 << 20;
// Pieces of written output kept for reuse.
constexpr size_t kSparePieces = 64;
// More threads than this only fill memory with output that waits its turn.
constexpr size_t kMostThreads = 8;

}  // namespace

class ListPool {
 public:
  explicit ListPool(size_t count) : slots_(count) {
    if (count > 0) slots_[0].current = true;
  }

  // Hands text over from the sink of index: written now when it is the list's turn, else kept.
  void Take(size_t index, std::string* text) {
    std::unique_lock lock(mutex_);
    Slot& slot = slots_[index];
    if (slot.current) {
      lock.unlock();
      Write(*text);
    } else {
      Hold(slot, text);
      turn_.wait(lock, [&] { return slot.current || held_ <= kHeldLimit; });
    }
    text->clear();
  }

  void Note(size_t index, std::string line) {
    std::lock_guard lock(mutex_);
    slots_[index].notes.push_back(std::move(line));
  }

  // The list of index is done: print it when it is its turn, and every finished list after it.
  void Finish(size_t index, std::string* text) {
    std::lock_guard lock(mutex_);
    Slot& slot = slots_[index];
    Hold(slot, text);
    slot.done = true;
    if (!slot.current) return;
    size_t next = index;
    while (next < slots_.size() && slots_[next].done) {
      PrintHeld(slots_[next]);
      ++next;
    }
    if (next < slots_.size()) {
      // Its turn now: what it kept goes out first, then it writes as it goes.
      PrintHeld(slots_[next]);
      slots_[next].current = true;
    }
    turn_.notify_all();
  }

  bool write_failed() const { return write_failed_.load(); }
  std::string write_error() {
    std::lock_guard lock(error_mutex_);
    return write_error_;
  }

 private:
  struct Slot {
    std::vector<std::string> held;  // pieces as the sink handed them over, never copied again
    std::vector<std::string> notes;
    bool done = false;
    bool current = false;
  };

  void Write(std::string_view text) {
    if (text.empty() || write_failed_.load()) return;
    if (!WriteToStandardOutput(text)) {
      std::lock_guard lock(error_mutex_);
      if (!write_failed_.exchange(true)) write_error_ = LastErrorText();
    }
  }

  // Called with the lock held.
  void Hold(Slot& slot, std::string* text) {
    if (text->empty()) return;
    held_ += text->capacity();
    slot.held.push_back(std::move(*text));
    if (spare_.empty()) {
      *text = std::string();
      text->reserve(slot.held.back().capacity());
    } else {
      *text = std::move(spare_.back());
      spare_.pop_back();
    }
  }

  // Called with the lock held: output goes out in order, so nobody else writes meanwhile.
  void PrintHeld(Slot& slot) {
    for (std::string& piece : slot.held) {
      Write(piece);
      held_ -= piece.capacity();
      // Kept for the next sink that hands text over: memory once touched is cheaper than new.
      if (spare_.size() < kSparePieces) {
        piece.clear();
        spare_.push_back(std::move(piece));
      }
    }
    std::vector<std::string>().swap(slot.held);
    for (const std::string& note : slot.notes) {
      std::fputs(("lumatree: " + note + "\n").c_str(), stderr);
    }
    slot.notes.clear();
  }

  std::mutex mutex_;
  std::condition_variable turn_;
  std::vector<Slot> slots_;
  size_t held_ = 0;
  std::vector<std::string> spare_;
  std::atomic<bool> write_failed_{false};
  std::mutex error_mutex_;
  std::string write_error_;
};

void ListSink::Note(const std::string& message) {
  pool_.Note(index_, message);
}

void ListSink::Flush() {
  pool_.Take(index_, &text_);
}

size_t SearchThreadCount() {
#if defined(__linux__)
  // The cores this process may run on, which a container or taskset may hold below the machine's.
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0 && CPU_COUNT(&allowed) > 0) {
    return std::min(static_cast<size_t>(CPU_COUNT(&allowed)), kMostThreads);
  }
#endif
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 2 : std::min<size_t>(cores, kMostThreads);
}

Outcome RunInListOrder(size_t count, size_t threads,
                       const std::function<void(size_t index, ListSink& sink)>& work) {
  ListPool pool(count);
  std::atomic<size_t> next{0};
  const auto run = [&] {
    for (;;) {
      const size_t index = next.fetch_add(1);
      if (index >= count) return;
      ListSink sink(pool, index);
      if (!pool.write_failed()) work(index, sink);
      pool.Finish(index, &sink.text_);
    }
  };
  if (threads == 0) threads = SearchThreadCount();
  if (threads > count) threads = count;
  std::vector<std::thread> workers;
  for (size_t i = 1; i < threads; ++i) workers.emplace_back(run);
  run();
  for (std::thread& worker : workers) worker.join();
  if (pool.write_failed()) {
    return Outcome::Failure("cannot write to standard output: " + pool.write_error());
  }
  return Outcome::Ok();
}

Outcome ReadEachList(const std::vector<std::string>& lists, bool name_problems,
                     const std::function<void(size_t, ListScanner&, ListSink&)>& read,
                     bool* failed) {
  std::atomic<bool> any{false};
  const Outcome written = RunInListOrder(lists.size(), 0, [&](size_t index, ListSink& sink) {
    std::unique_ptr<ListScanner> scanner;
    if (Outcome opened = ListScanner::Open(lists[index], &scanner); !opened.ok()) {
      if (name_problems) sink.Note(opened.message());
      any = true;
      return;
    }
    read(index, *scanner, sink);
    if (const std::string problem = scanner->problem(); !problem.empty()) {
      if (name_problems) sink.Note(problem);
      any = true;
    }
  });
  if (any) *failed = true;
  return written;
}

}  // namespace lumatree::cli

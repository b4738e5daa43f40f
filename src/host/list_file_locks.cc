/*
 * Keeps a map from list file key to writing thread; an entry there is the lock. Acquire adds the
 * entry and hands out a Hold, and the end of that Hold erases it and wakes the waiters.
 */
#include "host/list_file_locks.h"

#include <utility>

namespace lumatree {

ListFileLocks::Hold::Hold(Hold&& other) noexcept
    : owner_(std::exchange(other.owner_, nullptr)), key_(std::move(other.key_)) {}

ListFileLocks::Hold& ListFileLocks::Hold::operator=(Hold&& other) noexcept {
  if (this != &other) {
    Release();
    owner_ = std::exchange(other.owner_, nullptr);
    key_ = std::move(other.key_);
  }
  return *this;
}

ListFileLocks::Hold::~Hold() {
  Release();
}

// Clearing owner_ first makes a second call, or one on a moved-from Hold, do nothing.
void ListFileLocks::Hold::Release() {
  if (owner_ != nullptr) std::exchange(owner_, nullptr)->Release(key_);
}

// hold must arrive empty: replacing a live one here would lock mutex_ a second time.
ListFileLocks::Outcome ListFileLocks::Acquire(const std::string& key,
                                              const std::function<bool()>& keep_waiting,
                                              Hold* hold) {
  const std::thread::id me = std::this_thread::get_id();
  for (;;) {
    {
      std::unique_lock<std::mutex> lock(mutex_);
      const auto writer = writers_.find(key);
      if (writer == writers_.end()) {
        writers_.emplace(key, me);
        *hold = Hold(this, key);
        return Outcome::kHeld;
      }
      if (writer->second == me) return Outcome::kSameThread;
      // A release wakes us early; the turn's end asks the user in any case.
      released_.wait_for(lock, kWaitTurn);
      if (writers_.count(key) == 0) continue;
    }
    // Asked without the lock: the question goes to the host.
    if (!keep_waiting()) return Outcome::kCancelled;
  }
}

void ListFileLocks::Release(const std::string& key) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    writers_.erase(key);
  }
  // Waiters for different keys share released_, so waking just one could miss the one whose key is
  // free.
  released_.notify_all();
}

}  // namespace lumatree

// One writer per list file: packs and deletes of the same list file run one after the other, so
// that neither loses what the other wrote. Packs and deletes of different list files, and every
// browse and extraction, go on side by side; a reader never waits, since a list file is replaced
// in one rename and a reader sees the old file or the new one.
//
// A writer holds its list file for the whole operation, host calls included. That is safe because
// only another writer of the same list ever waits for it, and a waiter holds nothing: it asks its
// own host, at every turn of its wait, whether the user still wants to wait.
#ifndef LUMATREE_HOST_LIST_FILE_LOCKS_H_
#define LUMATREE_HOST_LIST_FILE_LOCKS_H_

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace lumatree {

class ListFileLocks {
 public:
  // How a wait for a list file ended.
  enum class Outcome {
    kHeld,       // the list file is ours until the Hold goes
    kCancelled,  // keep_waiting said no
    kSameThread  // this thread already writes the list file: waiting would never end
  };

  // The right to rewrite one list file, given back when it goes.
  class Hold {
   public:
    Hold() = default;
    Hold(Hold&& other) noexcept;
    Hold& operator=(Hold&& other) noexcept;
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold();

   private:
    friend class ListFileLocks;
    Hold(ListFileLocks* owner, std::string key) : owner_(owner), key_(std::move(key)) {}
    void Release();
    ListFileLocks* owner_ = nullptr;
    std::string key_;
  };

  // How long a waiter sleeps between two questions to keep_waiting.
  static constexpr std::chrono::milliseconds kWaitTurn{200};

  // Waits until no other operation writes the list file named by key (platform::FileIdentity of
  // its path). While it waits, keep_waiting is called once per turn; false ends the wait.
  Outcome Acquire(const std::string& key, const std::function<bool()>& keep_waiting, Hold* hold);

 private:
  void Release(const std::string& key);

  std::mutex mutex_;
  std::condition_variable released_;
  // The list files being written, and by which thread.
  std::map<std::string, std::thread::id> writers_;
};

}  // namespace lumatree

#endif  // LUMATREE_HOST_LIST_FILE_LOCKS_H_

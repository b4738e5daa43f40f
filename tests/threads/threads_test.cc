// The module in a host that calls it from several threads at once, as the file managers do: the
// Linux one browses on its GUI thread while it packs, extracts and deletes on worker threads, and
// runs every dialog a worker asks for on the GUI thread; the Windows one packs and extracts on
// worker threads once the module allows it.
//
// The stand-in host below loads the real module from a folder of its own and plays both parts: a
// "main" thread that serves a queue of dialogs while it browses, and workers. Every test runs under
// a watchdog, so that a deadlock fails the suite with a message instead of holding it for ever.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "lumatree/extension_api.h"
#include "lumatree/packer_api.h"
#include "platform/platform.h"
#include "support/test_support.h"

namespace lumatree {
namespace {

using namespace std::chrono_literals;
using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

// ---- Host conventions: names with '/' in the tests, the host's separator at the exports.

#ifdef _WIN32
constexpr char kHostSeparator = '\\';
#else
constexpr char kHostSeparator = '/';
#endif

std::string ForHost(std::string name) {
  std::replace(name.begin(), name.end(), '/', kHostSeparator);
  return name;
}

std::string FromHost(std::string name) {
  std::replace(name.begin(), name.end(), kHostSeparator, '/');
  return name;
}

// The handle a host passes when it sets callbacks for packing and deleting.
const ArchiveHandle kNoHandle = reinterpret_cast<ArchiveHandle>(static_cast<intptr_t>(-1));

// ---- Waiting

// A one-shot event.
class Event {
 public:
  void Set() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      set_ = true;
    }
    changed_.notify_all();
  }
  bool Wait(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, limit, [this] { return set_; });
  }
  bool IsSet() {
    std::lock_guard<std::mutex> lock(mutex_);
    return set_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_ = false;
};

// Ends the whole test program when a test does not end in time: a deadlock would otherwise hold
// it for ever, and no thread caught in one can be joined.
class Watchdog {
 public:
  Watchdog(std::chrono::seconds limit, std::string what)
      : thread_([this, limit, what = std::move(what)] {
          if (!done_.Wait(limit)) {
            std::fprintf(stderr, "threads_test: HANG: %s did not end within %lld s\n", what.c_str(),
                         static_cast<long long>(limit.count()));
            std::fflush(stderr);
            std::_Exit(3);
          }
        }) {}
  ~Watchdog() {
    done_.Set();
    thread_.join();
  }

 private:
  Event done_;
  std::thread thread_;
};

// The host's GUI thread: workers hand it tasks and wait until it has run them, as the Linux file
// manager does with the dialogs a worker asks for.
class MainThread {
 public:
  // From any other thread: runs task on the main thread and returns its result.
  int Call(const std::function<int()>& task) {
    auto job = std::make_shared<Job>();
    job->task = task;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      queue_.push_back(job);
    }
    queued_.notify_all();
    std::unique_lock<std::mutex> lock(mutex_);
    ran_.wait(lock, [&job] { return job->done; });
    return job->result;
  }

  // On the main thread: runs what is waiting, waiting up to `limit` for something to come.
  void RunPending(std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    queued_.wait_for(lock, limit, [this] { return !queue_.empty(); });
    while (!queue_.empty()) {
      std::shared_ptr<Job> job = queue_.front();
      queue_.pop_front();
      lock.unlock();
      const int result = job->task();
      lock.lock();
      job->result = result;
      job->done = true;
      ran_.notify_all();
    }
  }

 private:
  struct Job {
    std::function<int()> task;
    int result = 0;
    bool done = false;
  };
  std::mutex mutex_;
  std::condition_variable queued_;
  std::condition_variable ran_;
  std::deque<std::shared_ptr<Job>> queue_;
};

// ---- What the callbacks saw. The callbacks are plain functions, so they report to globals.

struct CallRecord {
  std::string name;  // "(null)" for a null name
  int size = 0;
};

class Recorder {
 public:
  void Add(const char* name, int size) {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.push_back({name != nullptr ? FromHost(name) : "(null)", size});
  }
  std::vector<CallRecord> calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
  }
  size_t size() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_.size();
  }
  void Clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    calls_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<CallRecord> calls_;
};

Recorder g_pack_progress;
Recorder g_pack_change_volume;
Recorder g_extract_progress;
Recorder g_extract_change_volume;
Recorder g_other_progress;
// Called on the first progress report of a pack, before it is recorded; may block.
std::function<void()> g_on_first_pack_progress;
std::once_flag* g_first_pack_progress = nullptr;
std::string g_moved_to;  // the answer of the extraction's change-volume callback

int LUMATREE_CALL PackProgress(char* name, int size) {
  if (g_first_pack_progress != nullptr && g_on_first_pack_progress) {
    std::call_once(*g_first_pack_progress, g_on_first_pack_progress);
  }
  g_pack_progress.Add(name, size);
  return 1;
}
int LUMATREE_CALL PackChangeVolume(char* path, int) {
  g_pack_change_volume.Add(path, 0);
  return 0;
}
// The threads that progress reports came on.
std::mutex g_reporting_threads_mutex;
std::set<std::thread::id> g_reporting_threads;
int LUMATREE_CALL ThreadRecordingProgress(char*, int) {
  std::lock_guard<std::mutex> lock(g_reporting_threads_mutex);
  g_reporting_threads.insert(std::this_thread::get_id());
  return 1;
}
int LUMATREE_CALL ExtractProgress(char* name, int size) {
  g_extract_progress.Add(name, size);
  return 1;
}
int LUMATREE_CALL ExtractChangeVolume(char* path, int) {
  g_extract_change_volume.Add(path, 0);
  std::snprintf(path, 8192, "%s", g_moved_to.c_str());
  return 1;
}
// Says "cancel" to everything.
int LUMATREE_CALL CancellingProgress(char* name, int size) {
  g_other_progress.Add(name, size);
  return 0;
}
int LUMATREE_CALL OtherProgress(char* name, int size) {
  g_other_progress.Add(name, size);
  return 1;
}

// ---- The module, loaded as a file manager loads it

class StandInHost {
 public:
  static StandInHost& Get() {
    static StandInHost* host = new StandInHost();
    return *host;
  }

  bool loaded() const { return pack_ != nullptr; }
  const std::string& error() const { return error_; }
  const platform::Module& module() const { return module_; }

  // The module's own settings file, beside it.
  void WriteSettings(const std::string& text) { WriteFile(folder_.File("Lumatree.ini"), text); }

  ArchiveHandle Open(const std::string& list, int mode) {
    const std::string path = list;
    OpenArchiveRecord record = {};
    record.ArcName = path.c_str();
    record.OpenMode = mode;
    return open_(&record);
  }
  int ReadHeaderEx(ArchiveHandle handle, HeaderRecordEx* header) {
    return read_header_ex_(handle, header);
  }
  int Extract(ArchiveHandle handle, const std::string& destination) {
    std::string dest = destination;
    return process_(handle, kPackerExtract, nullptr, dest.data());
  }
  void Close(ArchiveHandle handle) { close_(handle); }
  void SetProgress(ArchiveHandle handle, ProcessDataProc proc) { set_progress_(handle, proc); }
  void SetChangeVolume(ArchiveHandle handle, ChangeVolProc proc) {
    set_change_volume_(handle, proc);
  }

  // PackFiles of names ('/' separators) from the folder source.
  int Pack(const std::string& list, const std::string& source,
           const std::vector<std::string>& names) {
    std::string list_arg = list;
    std::string source_arg = source + kHostSeparator;
    std::string add_list = NameList(names);
    return pack_(list_arg.data(), nullptr, source_arg.data(), add_list.data(), 0);
  }
  int Delete(const std::string& list, const std::vector<std::string>& names) {
    std::string list_arg = list;
    std::string delete_list = NameList(names);
    return delete_(list_arg.data(), delete_list.data());
  }

  // Every entry the module reports, with '/' separators, as a panel lists them.
  std::vector<std::string> Browse(const std::string& list) {
    std::vector<std::string> names;
    ArchiveHandle handle = Open(list, kPackerOpenList);
    if (handle == nullptr) return {"(cannot open)"};
    auto header = std::make_unique<HeaderRecordEx>();
    while (read_header_ex_(handle, header.get()) == kPackerOk) {
      names.push_back(FromHost(header->FileName));
    }
    close_(handle);
    return names;
  }

  // Back to a host that set nothing.
  void Reset() {
    set_progress_(kNoHandle, nullptr);
    set_change_volume_(kNoHandle, nullptr);
    WriteSettings("");
  }

 private:
  StandInHost() {
    const std::filesystem::path built(LUMATREE_MODULE_PATH);
    const std::string copy = folder_.File(built.filename().string());
    std::error_code error;
    std::filesystem::copy_file(built, copy, error);
    if (error) {
      error_ = "cannot copy the module " + built.string() + ": " + error.message();
      return;
    }
    Result<platform::Module> module = platform::Module::Load(platform::CorePath(copy));
    if (!module.ok()) {
      error_ = module.status().ToString();
      return;
    }
    module_ = std::move(module).value();
    open_ = Find<OpenArchiveFn>("OpenArchive");
    read_header_ex_ = Find<ReadHeaderExFn>("ReadHeaderEx");
    process_ = Find<ProcessFileFn>("ProcessFile");
    close_ = Find<CloseArchiveFn>("CloseArchive");
    set_progress_ = Find<SetProcessDataProcFn>("SetProcessDataProc");
    set_change_volume_ = Find<SetChangeVolProcFn>("SetChangeVolProc");
    delete_ = Find<DeleteFilesFn>("DeleteFiles");
    auto pack = Find<PackFilesFn>("PackFiles");
    if (!open_ || !read_header_ex_ || !process_ || !close_ || !set_progress_ ||
        !set_change_volume_ || !delete_ || !pack) {
      error_ = "an export is missing";
      return;
    }
    pack_ = pack;
  }

  template <typename Fn>
  Fn Find(const char* name) {
    return reinterpret_cast<Fn>(module_.Symbol(name));
  }

  static std::string NameList(const std::vector<std::string>& names) {
    std::string list;
    for (const std::string& name : names) list += ForHost(name) + '\0';
    return list + '\0';
  }

  TempDir folder_;
  std::string error_;
  platform::Module module_;
  OpenArchiveFn open_ = nullptr;
  ReadHeaderExFn read_header_ex_ = nullptr;
  ProcessFileFn process_ = nullptr;
  CloseArchiveFn close_ = nullptr;
  SetProcessDataProcFn set_progress_ = nullptr;
  SetChangeVolProcFn set_change_volume_ = nullptr;
  DeleteFilesFn delete_ = nullptr;
  PackFilesFn pack_ = nullptr;
};

class ThreadsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.loaded()) << "the module did not load: " << host_.error();
    host_.Reset();
    for (Recorder* r : {&g_pack_progress, &g_pack_change_volume, &g_extract_progress,
                        &g_extract_change_volume, &g_other_progress}) {
      r->Clear();
    }
  }
  void TearDown() override {
    host_.Reset();
    g_first_pack_progress = nullptr;
    g_on_first_pack_progress = nullptr;
  }

  // Files named (with '/') below the test's source folder, each holding its own name.
  std::vector<std::string> MakeFiles(const std::string& prefix, int count) {
    std::vector<std::string> names;
    for (int i = 0; i < count; ++i) {
      char name[64];
      std::snprintf(name, sizeof name, "%s%03d.txt", prefix.c_str(), i);
      names.push_back(name);
      WriteFile(Source(name), name);
    }
    return names;
  }
  std::string Source(const std::string& name = "") const {
    return name.empty() ? dir_.File("src") : dir_.File("src/" + name);
  }

  // A list file in the module's form: the source folder's line, then each line as given.
  void WriteList(const std::string& path, const std::string& source,
                 const std::vector<std::string>& lines) {
    std::string text = platform::CorePath(source) + "\\\r\n";
    for (const std::string& line : lines) text += line + "\r\n";
    WriteFile(path, text);
  }

  StandInHost& host_ = StandInHost::Get();
  TempDir dir_;
};

// A list of `folders` folders of `files` files each, and what a panel shows of it.
struct SampleList {
  std::vector<std::string> lines;
  std::vector<std::string> entries;
};
SampleList MakeSampleList(const std::string& tag, int folders, int files) {
  SampleList sample;
  for (int d = 0; d < folders; ++d) {
    const std::string folder = tag + "_dir" + std::to_string(d);
    sample.lines.push_back(folder + "\\\t0\t2013.9.1\t10:5.0");
    sample.entries.push_back(folder + "/");
    for (int f = 0; f < files; ++f) {
      const std::string file = tag + "_" + std::to_string(d) + "_" + std::to_string(f) + ".txt";
      sample.lines.push_back(file + "\t" + std::to_string(f) + "\t2013.9.1\t10:5.0");
      sample.entries.push_back(folder + "/" + file);
    }
  }
  return sample;
}

// Two lists open at once keep their own place: each handle has its own reader state, whether the
// lists are read by one thread in turns or by several threads together.
TEST_F(ThreadsTest, ListsOpenAtOnceEachKeepTheirOwnPlace) {
  const Watchdog dog(120s, "reading two lists at once");
  const SampleList x = MakeSampleList("x", 20, 15);
  const SampleList y = MakeSampleList("y", 15, 20);
  WriteList(dir_.File("x.lst"), Source(), x.lines);
  WriteList(dir_.File("y.lst"), Source(), y.lines);

  std::atomic<int> mismatches{0};
  // One thread reads both lists an entry of each in turn.
  const auto in_turns = [&] {
    ArchiveHandle hx = host_.Open(dir_.File("x.lst"), kPackerOpenList);
    ArchiveHandle hy = host_.Open(dir_.File("y.lst"), kPackerOpenList);
    if (hx == nullptr || hy == nullptr) {
      ++mismatches;
      return;
    }
    auto header = std::make_unique<HeaderRecordEx>();
    std::vector<std::string> got_x, got_y;
    bool more_x = true, more_y = true;
    while (more_x || more_y) {
      if (more_x && (more_x = host_.ReadHeaderEx(hx, header.get()) == kPackerOk)) {
        got_x.push_back(FromHost(header->FileName));
      }
      if (more_y && (more_y = host_.ReadHeaderEx(hy, header.get()) == kPackerOk)) {
        got_y.push_back(FromHost(header->FileName));
      }
    }
    host_.Close(hx);
    host_.Close(hy);
    if (got_x != x.entries || got_y != y.entries) ++mismatches;
  };
  // Others read one list whole, again and again.
  const auto whole = [&](const std::string& list, const std::vector<std::string>& expected) {
    for (int i = 0; i < 10; ++i) {
      if (host_.Browse(list) != expected) ++mismatches;
    }
  };
  std::vector<std::thread> threads;
  threads.emplace_back([&] {
    for (int i = 0; i < 10; ++i) in_turns();
  });
  threads.emplace_back(whole, dir_.File("x.lst"), x.entries);
  threads.emplace_back(whole, dir_.File("y.lst"), y.entries);
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(mismatches.load(), 0);
  // And once more on this thread alone, where a mismatch shows what went wrong.
  ArchiveHandle hx = host_.Open(dir_.File("x.lst"), kPackerOpenList);
  ArchiveHandle hy = host_.Open(dir_.File("y.lst"), kPackerOpenList);
  ASSERT_NE(hx, nullptr);
  ASSERT_NE(hy, nullptr);
  auto header = std::make_unique<HeaderRecordEx>();
  for (size_t i = 0; i < 40; ++i) {
    ASSERT_EQ(host_.ReadHeaderEx(hx, header.get()), kPackerOk);
    EXPECT_EQ(FromHost(header->FileName), x.entries[i]);
    ASSERT_EQ(host_.ReadHeaderEx(hy, header.get()), kPackerOk);
    EXPECT_EQ(FromHost(header->FileName), y.entries[i]);
  }
  host_.Close(hx);
  host_.Close(hy);
}

// A pack and an extraction running together each use the callbacks set for them: the pack those
// set with -1 before it started, the extraction those set with its list's handle. Neither sees
// the other's reports, and no callback is called once its operation has ended.
TEST_F(ThreadsTest, APackAndAnExtractionOverlapEachWithItsOwnCallbacks) {
  const Watchdog dog(120s, "a pack and an extraction at once");
  const std::vector<std::string> pack_names = MakeFiles("p", 30);
  // The list to extract from: a file of three blocks, and one that has moved elsewhere.
  const std::string big(20000, 'b');
  WriteFile(dir_.File("data/big.bin"), big);
  WriteFile(dir_.File("moved/gone.txt"), "found again");
  WriteList(dir_.File("x.lst"), dir_.File("data"),
            {"big.bin\t20000\t2013.9.1\t10:5.0", "gone.txt\t11\t2013.9.1\t10:5.0"});
  g_moved_to = dir_.File("moved/gone.txt");
  std::filesystem::create_directories(dir_.File("out"));  // the host makes the folders

  // The pack waits in its first progress report until the extraction is through.
  Event pack_started, extraction_done;
  bool overlapped = false;
  std::once_flag first;
  g_on_first_pack_progress = [&] {
    pack_started.Set();
    overlapped = extraction_done.Wait(60s);
  };
  g_first_pack_progress = &first;
  host_.SetProgress(kNoHandle, PackProgress);
  host_.SetChangeVolume(kNoHandle, PackChangeVolume);
  int packed = -1;
  std::thread worker([&] { packed = host_.Pack(dir_.File("p.lst"), Source(), pack_names); });

  ASSERT_TRUE(pack_started.Wait(60s));
  ArchiveHandle handle = host_.Open(dir_.File("x.lst"), kPackerOpenExtract);
  ASSERT_NE(handle, nullptr);
  host_.SetProgress(handle, ExtractProgress);
  host_.SetChangeVolume(handle, ExtractChangeVolume);
  auto header = std::make_unique<HeaderRecordEx>();
  ASSERT_EQ(host_.ReadHeaderEx(handle, header.get()), kPackerOk);
  EXPECT_EQ(host_.Extract(handle, dir_.File("out/big.bin")), kPackerOk);
  ASSERT_EQ(host_.ReadHeaderEx(handle, header.get()), kPackerOk);
  EXPECT_EQ(host_.Extract(handle, dir_.File("out/gone.txt")), kPackerOk);
  host_.Close(handle);
  const size_t extraction_reports = g_extract_progress.size();
  extraction_done.Set();
  worker.join();

  EXPECT_TRUE(overlapped) << "the extraction waited for the pack";
  EXPECT_EQ(packed, kPackerOk);
  EXPECT_TRUE(ReadFile(dir_.File("out/big.bin")) == big);
  EXPECT_EQ(ReadFile(dir_.File("out/gone.txt")), "found again");

  // The extraction's reports: the copied sources, block by block.
  const std::string big_source = FromHost(dir_.File("data/big.bin"));
  const std::string moved = FromHost(g_moved_to);
  std::vector<std::string> extract_names;
  int extract_bytes = 0;
  for (const CallRecord& call : g_extract_progress.calls()) {
    extract_names.push_back(call.name);
    extract_bytes += call.size;
  }
  EXPECT_EQ(extract_names, (std::vector<std::string>{big_source, big_source, big_source, moved}));
  EXPECT_EQ(extract_bytes, 20000 + 11);
  EXPECT_EQ(g_extract_progress.size(), extraction_reports) << "called after its list was closed";
  ASSERT_EQ(g_extract_change_volume.size(), 1u);
  EXPECT_EQ(g_extract_change_volume.calls()[0].name, FromHost(dir_.File("data/gone.txt")));

  // The pack's reports: its own names, before and after each, and nothing of the extraction.
  const std::vector<CallRecord> pack_calls = g_pack_progress.calls();
  EXPECT_EQ(pack_calls.size(), 2 * pack_names.size());
  for (const CallRecord& call : pack_calls) {
    EXPECT_TRUE(std::find(pack_names.begin(), pack_names.end(), call.name) != pack_names.end())
        << call.name;
  }
  EXPECT_EQ(g_pack_change_volume.size(), 0u);
  EXPECT_EQ(host_.Browse(dir_.File("p.lst")), pack_names);

  // A list whose handle got no callbacks has none: those set with -1 are for packs and deletes.
  g_pack_progress.Clear();
  handle = host_.Open(dir_.File("x.lst"), kPackerOpenExtract);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(host_.ReadHeaderEx(handle, header.get()), kPackerOk);
  ASSERT_EQ(host_.ReadHeaderEx(handle, header.get()), kPackerOk);  // gone.txt: nobody to ask
  EXPECT_EQ(host_.Extract(handle, dir_.File("out/gone-again.txt")), kPackerEOpen);
  host_.Close(handle);
  EXPECT_EQ(g_pack_progress.size(), 0u);
  EXPECT_EQ(g_pack_change_volume.size(), 0u);
}

// A browse of a list that packs and deletes keep rewriting sees the old list or the new one, never
// a part of either.
TEST_F(ThreadsTest, ABrowseSeesTheOldListOrTheNewNeverAPart) {
  const Watchdog dog(300s, "browsing a list while it is rewritten");
  const std::vector<std::string> base = MakeFiles("base", 20);
  std::vector<std::string> more;
  for (const std::string& name : MakeFiles("more/m", 300)) more.push_back(name);
  const std::string list = dir_.File("l.lst");
  ASSERT_EQ(host_.Pack(list, Source(), base), kPackerOk);
  const std::vector<std::string> without = host_.Browse(list);
  std::vector<std::string> with_more = {"more/"};
  with_more.insert(with_more.end(), more.begin(), more.end());
  ASSERT_EQ(host_.Pack(list, Source(), with_more), kPackerOk);
  const std::vector<std::string> with = host_.Browse(list);
  ASSERT_EQ(with.size(), without.size() + 301);

  std::atomic<bool> writing{true};
  std::atomic<int> failures{0};
  Event reading;
  std::thread writer([&] {
    reading.Wait(60s);
    for (int i = 0; i < 15; ++i) {
      if (host_.Delete(list, {"more/*.*"}) != kPackerOk) ++failures;
      if (host_.Pack(list, Source(), with_more) != kPackerOk) ++failures;
    }
    writing = false;
  });
  int browses = 0;
  std::vector<std::string> torn;
  while (writing) {
    std::vector<std::string> seen = host_.Browse(list);
    ++browses;
    reading.Set();
    // A panel reads a list now and then, not in a loop: where an open file cannot be replaced
    // (Windows before 10, wine), the writer needs the moments between.
    std::this_thread::sleep_for(2ms);
    if (seen != with && seen != without && torn.empty()) torn = std::move(seen);
  }
  writer.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_TRUE(torn.empty()) << "a browse saw " << torn.size() << " entries, neither "
                            << without.size() << " nor " << with.size();
  EXPECT_GT(browses, 1);
}

// Two packs at once, each of more names than one batch, so that each queries its names on worker
// threads of its own: each list holds its own names, in order, and every progress report comes on
// the thread that called PackFiles.
TEST_F(ThreadsTest, LargePacksAtOnceReportOnlyOnTheirCallersThreads) {
  const Watchdog dog(300s, "two large packs at once");
  const std::vector<std::string> x = MakeFiles("x", 3000);
  const std::vector<std::string> y = MakeFiles("y", 3000);
  {
    std::lock_guard<std::mutex> lock(g_reporting_threads_mutex);
    g_reporting_threads.clear();
  }
  host_.SetProgress(kNoHandle, ThreadRecordingProgress);
  std::thread::id x_thread, y_thread;
  int x_packed = -1, y_packed = -1;
  std::thread x_pack([&] {
    x_thread = std::this_thread::get_id();
    x_packed = host_.Pack(dir_.File("x.lst"), Source(), x);
  });
  std::thread y_pack([&] {
    y_thread = std::this_thread::get_id();
    y_packed = host_.Pack(dir_.File("y.lst"), Source(), y);
  });
  x_pack.join();
  y_pack.join();
  EXPECT_EQ(x_packed, kPackerOk);
  EXPECT_EQ(y_packed, kPackerOk);
  EXPECT_EQ(host_.Browse(dir_.File("x.lst")), x);
  EXPECT_EQ(host_.Browse(dir_.File("y.lst")), y);
  std::lock_guard<std::mutex> lock(g_reporting_threads_mutex);
  EXPECT_EQ(g_reporting_threads, (std::set<std::thread::id>{x_thread, y_thread}));
}

// Packs and deletes of one list file run one after the other, so that none loses what another
// wrote: two threads add files one at a time while a third deletes the old ones.
TEST_F(ThreadsTest, PacksAndDeletesOfOneListFileLoseNothing) {
  const Watchdog dog(300s, "packs and deletes of one list file");
  const std::vector<std::string> old = MakeFiles("old", 20);
  const std::vector<std::string> a = MakeFiles("a", 20);
  const std::vector<std::string> b = MakeFiles("b", 20);
  const std::string list = dir_.File("l.lst");
  ASSERT_EQ(host_.Pack(list, Source(), old), kPackerOk);

  std::atomic<int> failures{0};
  std::atomic<int> last_failure{0};
  const auto add_each = [&](const std::vector<std::string>& names) {
    for (const std::string& name : names) {
      if (const int r = host_.Pack(list, Source(), {name}); r != kPackerOk) {
        ++failures;
        last_failure = r;
      }
    }
  };
  std::vector<std::thread> threads;
  threads.emplace_back(add_each, a);
  threads.emplace_back(add_each, b);
  threads.emplace_back([&] {
    for (const std::string& name : old) {
      if (host_.Delete(list, {name}) != kPackerOk) ++failures;
    }
  });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0) << "last result " << last_failure.load();
  std::vector<std::string> expected = a;
  expected.insert(expected.end(), b.begin(), b.end());
  std::vector<std::string> seen = host_.Browse(list);
  std::sort(seen.begin(), seen.end());
  EXPECT_EQ(seen, expected);
}

// A pack into a list file that another pack is writing waits for it, and the user can cancel the
// wait; a pack into another list file goes on at once. Each keeps the callbacks that were set
// with -1 when it started.
TEST_F(ThreadsTest, APackWaitsForAnotherOfTheSameListFileOnly) {
  const Watchdog dog(120s, "packs of one list file and of another");
  const std::vector<std::string> first = MakeFiles("first", 10);
  const std::vector<std::string> second = MakeFiles("second", 10);
  const std::string list = dir_.File("l.lst");

  Event started, release;
  std::once_flag once;
  g_on_first_pack_progress = [&] {
    started.Set();
    release.Wait(60s);
  };
  g_first_pack_progress = &once;
  host_.SetProgress(kNoHandle, PackProgress);
  int first_result = -1;
  std::thread first_pack([&] { first_result = host_.Pack(list, Source(), first); });
  ASSERT_TRUE(started.Wait(60s));

  // The same list file: waits, asks its own callback whether to go on waiting, and is cancelled.
  host_.SetProgress(kNoHandle, CancellingProgress);
  const auto t0 = std::chrono::steady_clock::now();
  EXPECT_EQ(host_.Pack(list, Source(), second), kPackerEAborted);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, 10s);
  ASSERT_FALSE(g_other_progress.calls().empty());
  EXPECT_EQ(g_other_progress.calls()[0].name, FromHost(list));

  // Another list file: done while the first pack still waits in its callback.
  g_other_progress.Clear();
  host_.SetProgress(kNoHandle, OtherProgress);
  EXPECT_EQ(host_.Pack(dir_.File("other.lst"), Source(), second), kPackerOk);
  EXPECT_EQ(g_other_progress.size(), 2 * second.size());
  EXPECT_FALSE(release.IsSet());

  release.Set();
  first_pack.join();
  EXPECT_EQ(first_result, kPackerOk);
  // The first pack reported to the callback it started with, all through.
  EXPECT_EQ(g_pack_progress.size(), 2 * first.size());
  EXPECT_EQ(host_.Browse(list), first);
  EXPECT_EQ(host_.Browse(dir_.File("other.lst")), second);
}

#ifndef _WIN32
// ---- The Linux file manager's dialogs: run on its GUI thread, for a worker that waits.

MainThread* g_main = nullptr;
std::mutex g_dialog_mutex;
std::vector<std::string> g_questions;  // the names the question was shown for
const char* g_answer = "btnNo";        // the button the user clicks

intptr_t FakeSendDlgMsg(uintptr_t, char* control, intptr_t message, intptr_t wparam, intptr_t) {
  if (message == kDmSetText && control != nullptr && std::strcmp(control, "lblName") == 0) {
    std::lock_guard<std::mutex> lock(g_dialog_mutex);
    g_questions.push_back(reinterpret_cast<const char*>(wparam));
  }
  return 0;
}

int FakeDialogBoxLfm(intptr_t, unsigned long, HostDlgProc proc) {
  return g_main->Call([proc] {
    char button[32];
    std::snprintf(button, sizeof button, "%s", g_answer);
    proc(1, nullptr, kDnInitDialog, 0, 0);
    proc(1, button, kDnClick, 0, 0);
    return 1;
  });
}

int FakeMessageBox(char*, char*, long) {
  return g_main->Call([] { return 7; });  // IDNO
}

// The scenario that hung the file manager: a pack on a worker thread reaches an archive whose
// type is to be asked about, while the GUI thread, which is to show the question, opens and
// browses another list. The GUI thread answers at once, the question is shown and answered, and
// both lists come out right.
TEST_F(ThreadsTest, TheMainThreadBrowsesWhileAPackWaitsForItsQuestion) {
  const Watchdog dog(60s, "a pack asking its question while the main thread browses");
  host_.WriteSettings("[ListingOptions]\r\nListAsk=zip\r\n");
  auto initialize =
      reinterpret_cast<ExtensionInitializeFn>(host_.module().Symbol("ExtensionInitialize"));
  auto finalize = reinterpret_cast<ExtensionFinalizeFn>(host_.module().Symbol("ExtensionFinalize"));
  ASSERT_NE(initialize, nullptr);
  ASSERT_NE(finalize, nullptr);
  MainThread main;
  g_main = &main;
  g_questions.clear();
  auto info = std::make_unique<ExtensionStartupInfo>();
  std::memset(info.get(), 0, sizeof *info);
  info->StructSize = sizeof *info;
  info->MessageBox = FakeMessageBox;
  info->DialogBoxLFM = FakeDialogBoxLfm;
  info->SendDlgMsg = FakeSendDlgMsg;
  initialize(info.get());

  // A .zip first in the selection (what it holds does not matter: the question comes first), and
  // files after it.
  WriteFile(Source("photos.zip"), "not really a zip");
  std::vector<std::string> names = {"photos.zip"};
  for (const std::string& name : MakeFiles("f", 50)) names.push_back(name);
  const SampleList other = MakeSampleList("o", 10, 100);
  WriteList(dir_.File("other.lst"), Source(), other.lines);

  // The pack's first report comes before the question; it lets the main thread get going.
  Event started;
  std::once_flag once;
  g_on_first_pack_progress = [&] {
    started.Set();
    std::this_thread::sleep_for(300ms);
  };
  g_first_pack_progress = &once;
  host_.SetProgress(kNoHandle, PackProgress);
  std::atomic<bool> packing{true};
  int packed = -1;
  std::thread worker([&] {
    packed = host_.Pack(dir_.File("new.lst"), Source(), names);
    packing = false;
  });

  ASSERT_TRUE(started.Wait(30s));
  const auto t0 = std::chrono::steady_clock::now();
  const std::vector<std::string> browsed = host_.Browse(dir_.File("other.lst"));
  const auto took = std::chrono::steady_clock::now() - t0;
  EXPECT_EQ(browsed, other.entries);
  EXPECT_LT(took, 1s) << "the main thread waited for the pack";
  while (packing) main.RunPending(50ms);
  worker.join();
  finalize(nullptr);
  g_main = nullptr;

  EXPECT_EQ(packed, kPackerOk);
  EXPECT_EQ(g_questions, (std::vector<std::string>{"photos.zip"}));
  // Answered "no": the archive is a file of the list.
  std::vector<std::string> expected = {"photos.zip"};
  expected.insert(expected.end(), names.begin() + 1, names.end());
  std::vector<std::string> listed = host_.Browse(dir_.File("new.lst"));
  std::sort(listed.begin(), listed.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(listed, expected);
}
#endif

}  // namespace
}  // namespace lumatree

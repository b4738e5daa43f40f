// Browses a list through the module while the same module packs a large tree on another thread,
// as a file manager does when the user opens a list in one panel while a pack runs: OpenArchive,
// the first 1,000 entries with ReadHeaderEx, CloseArchive. Prints how long each such browse took
// while the pack ran.
//
//   browse_during_pack_bench [--module PATH] [--samples N] TREE LIST
//
// TREE is catalogued into a temporary list beside LIST (removed afterwards); its names are handed
// over as lumatree pack hands them (files before folders at each level, names in byte order).
// Build it in release mode: the figures of a debug build mean nothing.
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "bench_module.h"
#include "lumatree/packer_api.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kEntriesPerBrowse = 1000;

// The names below folder (relative to it, with prefix), files first, then each folder and what it
// holds; a folder's name ends in '/'.
void AddNames(const fs::path& folder, const std::string& prefix, std::string* list) {
  std::vector<std::string> files, folders;
  for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
    (entry.is_directory() ? folders : files).push_back(entry.path().filename().string());
  }
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  for (const std::string& name : files) {
    *list += prefix + name;
    *list += '\0';
  }
  for (const std::string& name : folders) {
    *list += prefix + name + "/";
    *list += '\0';
    AddNames(folder / name, prefix + name + "/", list);
  }
}

std::atomic<long> g_reports{0};

int LUMATREE_CALL CountProgress(char*, int) {
  g_reports.fetch_add(1, std::memory_order_relaxed);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
#ifndef NDEBUG
  std::fprintf(stderr,
               "browse_during_pack_bench: warning: built without optimisation; figures "
               "are not representative\n");
#endif
  std::string module = lumatree::bench::DefaultModule();
  int samples = 10;
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--module") == 0 && i + 1 < argc) {
      module = argv[++i];
    } else if (std::strcmp(argv[i], "--samples") == 0 && i + 1 < argc) {
      samples = std::atoi(argv[++i]);
    } else {
      args.push_back(argv[i]);
    }
  }
  if (args.size() != 2 || samples < 1) {
    std::fprintf(stderr,
                 "usage: browse_during_pack_bench [--module PATH] [--samples N] TREE LIST\n");
    return 2;
  }
  const fs::path tree = fs::absolute(args[0]);
  const std::string list = args[1];
  std::string out_list = list + ".during-pack.lst";

  void* handle = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "browse_during_pack_bench: %s\n", dlerror());
    return 1;
  }
  auto open = reinterpret_cast<OpenArchiveFn>(dlsym(handle, "OpenArchive"));
  auto read = reinterpret_cast<ReadHeaderExFn>(dlsym(handle, "ReadHeaderEx"));
  auto close = reinterpret_cast<CloseArchiveFn>(dlsym(handle, "CloseArchive"));
  auto pack = reinterpret_cast<PackFilesFn>(dlsym(handle, "PackFiles"));
  auto set_progress = reinterpret_cast<SetProcessDataProcFn>(dlsym(handle, "SetProcessDataProc"));
  if (!open || !read || !close || !pack || !set_progress) {
    std::fprintf(stderr, "browse_during_pack_bench: the module lacks an export\n");
    return 1;
  }

  std::string names;
  AddNames(tree, "", &names);
  names += '\0';
  const long name_count = std::count(names.begin(), names.end(), '\0') - 1;
  std::string source = tree.string() + "/";
  fs::remove(out_list);

  set_progress(reinterpret_cast<ArchiveHandle>(static_cast<intptr_t>(-1)), CountProgress);
  std::atomic<bool> packing{true};
  int packed = -1;
  const Clock::time_point pack_start = Clock::now();
  std::thread packer([&] {
    packed = pack(out_list.data(), nullptr, source.data(), names.data(), 0);
    packing = false;
  });

  // Well under way first: a tenth of the progress reports (two per name).
  while (packing && g_reports.load() < name_count / 5)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  std::vector<double> during;
  static HeaderRecordEx header;
  while (packing && static_cast<int>(during.size()) < samples) {
    const Clock::time_point start = Clock::now();
    OpenArchiveRecord record = {};
    record.ArcName = list.c_str();
    ArchiveHandle archive = open(&record);
    if (archive == nullptr) {
      std::fprintf(stderr, "browse_during_pack_bench: cannot open %s (result %d)\n", list.c_str(),
                   record.OpenResult);
      packer.join();
      return 1;
    }
    int entries = 0;
    while (entries < kEntriesPerBrowse && read(archive, &header) == kPackerOk) ++entries;
    close(archive);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    // Only a browse that both began and ended while the pack ran counts.
    if (!packing) break;
    if (entries != kEntriesPerBrowse) {
      std::fprintf(stderr, "browse_during_pack_bench: %s has fewer than %d entries\n", list.c_str(),
                   kEntriesPerBrowse);
      packer.join();
      return 1;
    }
    during.push_back(ms);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  packer.join();
  const double pack_seconds = std::chrono::duration<double>(Clock::now() - pack_start).count();
  fs::remove(out_list);
  if (packed != kPackerOk) {
    std::fprintf(stderr, "browse_during_pack_bench: the pack failed (result %d)\n", packed);
    return 1;
  }
  if (static_cast<int>(during.size()) < samples) {
    std::fprintf(stderr,
                 "browse_during_pack_bench: the pack ended after %zu of %d browses; use a larger "
                 "tree\n",
                 during.size(), samples);
    return 1;
  }
  std::sort(during.begin(), during.end());
  std::printf(
      "%zu browses of %d entries while a pack of %ld names ran (%.1f s): "
      "median %.2f ms, max %.2f ms\n",
      during.size(), kEntriesPerBrowse, name_count, pack_seconds, during[during.size() / 2],
      during.back());
  return 0;
}

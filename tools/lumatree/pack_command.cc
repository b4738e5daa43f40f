// lumatree pack: catalogues files and directories into a list file, as a file manager packs a
// selection: the selection is expanded into every name below it and handed to PackFiles in one
// call, with the folder it lies in as the source path.
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "add_list.h"
#include "commands.h"
#include "file_system.h"
#include "host_callbacks.h"
#include "interrupt.h"
#include "pack_selection.h"
#include "packer_module.h"
#include "progress_bar.h"
#include "result_codes.h"
#include "terminal_prompt.h"

namespace lumatree::cli {
namespace {

constexpr std::string_view kDirectoryOption = "directory";
constexpr std::string_view kSubPathOption = "subpath";
// Flags of PackFiles as the Linux file manager passes them for a plain pack (no move).
constexpr int kPackFlags = 2;
constexpr char kSettingsFileName[] = "Lumatree.ini";
// Blocks from this size up are mapped on their own and go back to the system when freed.
constexpr int kMmapThreshold = 128 * 1024;

constexpr OptionDef kPackOptions[] = {
    {kDirectoryOption, 'C', "SRCDIR",
     "the folder the NAMEs are relative to (default: the current directory)"},
    {kSubPathOption, 0, "P", "catalogue the selection under the directory P of the list"},
};

// Counts what the module reports while it packs and feeds the progress bar. For each selected
// name the module reports (name, 0) before it and (name as catalogued, size) after it, with
// (null, 0) for every entry it lists from an archive in between; a name it cannot query gets the
// first report only.
class PackTally : public ProgressObserver {
 public:
  explicit PackTally(size_t selected) : bar_(selected) {}

  void OnProgress(const char* name, int /*size*/) override {
    if (name == nullptr) {
      ++archive_entries_;
      return;
    }
    const std::string_view reported = name;
    if (pending_ && (reported == pending_name_ ||
                     (reported.size() == pending_name_.size() + 1 && reported.back() == '/' &&
                      reported.starts_with(pending_name_)))) {
      ++packed_;
      // Selected as a file, catalogued as a directory: its contents were listed.
      if (!pending_name_.ends_with('/') && reported.ends_with('/')) ++archives_;
      pending_ = false;
      bar_.FinishFile();
      return;
    }
    if (pending_) left_out_.push_back(pending_name_);
    pending_ = true;
    pending_name_.assign(reported);
    bar_.StartFile(reported);
  }

  // Call once the module has returned.
  void Finish() {
    if (pending_) left_out_.push_back(pending_name_);
    pending_ = false;
    bar_.Clear();
  }

  uint64_t entries() const { return packed_ + archive_entries_; }
  uint64_t archives() const { return archives_; }
  const std::vector<std::string>& left_out() const { return left_out_; }

 private:
  ProgressBar bar_;
  bool pending_ = false;
  std::string pending_name_;
  uint64_t packed_ = 0;
  uint64_t archive_entries_ = 0;
  uint64_t archives_ = 0;
  std::vector<std::string> left_out_;
};

std::string Counted(uint64_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// The module tells only its result code; the system can say what stood in the way.
std::string WhyCannotRead(const std::string& list_path) {
  struct stat info;
  if (stat(list_path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return "it is a directory";
  const int fd = open(list_path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return LastErrorText();
  close(fd);
  return DescribeResult(kPackerEOpen);
}

std::string WhyCannotWrite(const std::string& list_path) {
  std::string folder = ParentOf(list_path);
  if (folder.empty()) folder = ".";
  struct stat info;
  if (stat(folder.c_str(), &info) != 0) return LastErrorText();
  if (!S_ISDIR(info.st_mode)) return ParentOf(list_path) + " is not a directory";
  // The list is replaced through a new file beside it, so its folder must take new files.
  if (access(folder.c_str(), W_OK) != 0) return LastErrorText();
  return DescribeResult(kPackerEWrite);
}

Outcome DescribePackFailure(int code, const std::string& list_path, const PackerModule& module) {
  switch (code) {
    case kPackerEOpen:
      return Outcome::Failure("cannot read the existing list " + list_path + ": " +
                              WhyCannotRead(list_path) + "; it is left as it was");
    case kPackerEWrite:
      return Outcome::Failure("cannot write " + list_path + ": " + WhyCannotWrite(list_path));
    case kPackerEAborted: {
      // The module cancels on its own only when the column-count question was answered Cancel, or
      // could not be asked: with no terminal, nobody can answer.
      if (Interrupted() || HaveTerminal()) return Outcome::Cancelled();
      std::string folder = ParentOf(module.path());
      return Outcome::Failure(
          "cannot pack into " + list_path +
          ": its number of columns differs from the settings, and there is no terminal to ask "
          "which to keep; ColumnsToList in " +
          JoinPath(folder.empty() ? "." : folder, kSettingsFileName) + " decides it");
    }
    default:
      return Outcome::Failure("cannot pack into " + list_path + ": " + DescribeResult(code));
  }
}

// Names the module left out and why, as far as the file system still tells.
void ReportLeftOut(const std::string& source, const std::vector<std::string>& names) {
  for (const std::string& name : names) {
    struct stat info;
    const std::string path = JoinPath(source, name);
    const std::string why =
        stat(path.c_str(), &info) != 0 ? LastErrorText() : std::string("it could not be read");
    std::fprintf(stderr, "lumatree: left out %s: %s\n", name.c_str(), why.c_str());
  }
}

// A pack builds a few large arrays that grow by doubling (our add list, the module's tree and
// index). glibc raises its mmap threshold each time such a block is freed, after which the next
// ones come from the heap and the freed space stays resident: a million entries then peak some
// 40 MB higher. A fixed threshold keeps every large block mapped and returned when freed.
void KeepLargeBlocksMapped() {
#ifdef __GLIBC__
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
#endif
}

Outcome RunPack(const Invocation& invocation) {
  const auto started = std::chrono::steady_clock::now();
  KeepLargeBlocksMapped();
  const std::vector<std::string>& operands = invocation.operands();
  if (operands.size() < 2) return Outcome::Usage("pack needs a LIST and at least one NAME");
  const std::string& list_path = operands[0];

  std::optional<std::string> sub_path;
  if (std::optional<std::string> given = invocation.Value(kSubPathOption)) {
    if (Outcome normal = NormalSubPath(*given, &sub_path); !normal.ok()) return normal;
  }
  PackSelection selection;
  if (Outcome resolved = ResolveSelection({operands.begin() + 1, operands.end()},
                                          invocation.Value(kDirectoryOption), &selection);
      !resolved.ok()) {
    return resolved;
  }

  std::unique_ptr<PackerModule> module;
  if (Outcome loaded = PackerModule::Load(invocation, &module); !loaded.ok()) return loaded;
  if (Outcome found = module->Require({"PackFiles"}); !found.ok()) return found;

  AddList add_list;
  WalkReport walk;
  if (Outcome expanded = ExpandSelection(selection, &add_list, &walk); !expanded.ok()) {
    return expanded;
  }
  for (const std::string& directory : walk.unreadable_directories) {
    std::fprintf(stderr, "lumatree: cannot read the directory %s; its contents are left out\n",
                 directory.c_str());
  }

  std::string source = selection.source;
  if (source.back() != '/') source += '/';  // a root ends in one already
  std::string list_argument = list_path;
  std::string sub_argument = sub_path.value_or("");

  InstallHostCallbacks(*module, kNoHandle);
  PackTally tally(add_list.count());
  AttachProgressObserver(&tally);
  const int code = module->PackFiles(list_argument.data(), sub_path ? sub_argument.data() : nullptr,
                                     source.data(), add_list.data(), kPackFlags);
  AttachProgressObserver(nullptr);
  tally.Finish();
  if (code != kPackerOk) return DescribePackFailure(code, list_path, *module);

  ReportLeftOut(selection.source, tally.left_out());
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  char elapsed[32];
  std::snprintf(elapsed, sizeof elapsed, "%.1f s", seconds);
  std::string summary = "packed " + Counted(tally.entries(), "entry", "entries");
  if (tally.archives() > 0) {
    summary += " (" + Counted(tally.archives(), "archive", "archives") + " listed)";
  }
  summary += " into " + list_path + " in " + elapsed;
  // The list is written, but it lacks what could not be read: a script must be able to tell.
  std::vector<std::string> missing;
  if (!tally.left_out().empty()) {
    missing.push_back(Counted(tally.left_out().size(), "name", "names") + " left out");
  }
  if (!walk.unreadable_directories.empty()) {
    missing.push_back(Counted(walk.unreadable_directories.size(), "directory", "directories") +
                      " not read");
  }
  if (!missing.empty()) {
    for (const std::string& what : missing) summary += "; " + what;
    return Outcome::Failure(summary);
  }
  std::fprintf(stderr, "lumatree: %s\n", summary.c_str());
  return Outcome::Ok();
}

}  // namespace

const CommandDef kPackCommand = {
    "pack",
    "LIST NAME...",
    "catalogue files and directories into a list file",
    "Adds each NAME to the list file LIST, creating it when it does not exist: a file as one\n"
    "entry with its size and time, a directory with everything below it. NAMEs are relative to\n"
    "SRCDIR (-C) or the current directory, and the list records that folder on its first line;\n"
    "an absolute NAME is taken from its parent folder. Adding to an existing list keeps its first\n"
    "line, and a directory added again replaces what was listed below it. Ctrl-C stops with the\n"
    "list unchanged. A summary goes to standard error; names that vanished or cannot be read are\n"
    "named there and left out (exit status 1).",
    kPackOptions,
    RunPack,
};

}  // namespace lumatree::cli

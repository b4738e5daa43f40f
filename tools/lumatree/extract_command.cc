// lumatree extract: copies listed files from where the list says they are, as a file manager
// extracts from an archive. The module copies the files; the host creates the directories.
#include <utility>
#include <vector>

#include "commands.h"
#include "entry_selection.h"
#include "file_system.h"
#include "host_callbacks.h"
#include "interrupt.h"
#include "list_session.h"
#include "packer_module.h"
#include "progress_bar.h"
#include "result_codes.h"

namespace lumatree::cli {
namespace {

constexpr std::string_view kDestOption = "dest";
// The module's path buffers hold 8192 bytes with the NUL.
constexpr size_t kLongestPath = 8191;

constexpr OptionDef kExtractOptions[] = {
    {kDestOption, 'd', "DIR", "extract into DIR (default: the current directory)"},
};

struct Plan {
  uint64_t bytes = 0;
  uint64_t files = 0;
};

Outcome Unsafe(const std::string& name) {
  return Outcome::Failure("refusing to extract " + name +
                          ": it leads out of the destination directory");
}

// A first pass in listing mode, as a file manager lists a list before it extracts from it: it
// checks the requested names and refuses unsafe ones before anything is written, and it sums up
// the work for the progress bar.
Outcome Survey(const PackerModule& module, const std::string& list_path, EntrySelection* selection,
               Plan* plan) {
  std::unique_ptr<ListSession> session;
  if (Outcome opened = ListSession::Open(module, list_path, kPackerOpenList, &session);
      !opened.ok()) {
    return opened;
  }
  Entry entry;
  for (;;) {
    if (Interrupted()) return Outcome::Cancelled();
    bool at_end = false;
    if (Outcome read = session->Next(&entry, &at_end); !read.ok()) return read;
    if (at_end) break;
    if (!selection->Selects(entry.name)) continue;
    if (!StaysInsideDestination(entry.name)) return Unsafe(entry.name);
    if (!entry.directory) {
      plan->bytes += entry.size;
      ++plan->files;
    }
  }
  if (const std::string* unmatched = selection->FirstUnmatched()) {
    return Outcome::Failure("no entry " + *unmatched + " in " + list_path);
  }
  return Outcome::Ok();
}

std::string DescribeCopyFailure(int code, const std::string& name, const std::string& target) {
  switch (code) {
    case kPackerEOpen:
      return "cannot extract " + name + ": cannot open its source file";
    case kPackerECreate:
      return "cannot extract " + name + ": cannot create " + target;
    case kPackerERead:
      return "cannot extract " + name + ": read error";
    case kPackerEWrite:
      return "cannot extract " + name + ": write error on " + target;
    default:
      return "cannot extract " + name + ": " + DescribeResult(code);
  }
}

// The second pass, in extraction mode: every header is read, each selected directory created and
// each selected file handed to ProcessFile; the others are skipped.
class Extraction {
 public:
  Extraction(const PackerModule& module, std::string destination, EntrySelection* selection)
      : module_(module), destination_(std::move(destination)), selection_(selection) {}

  Outcome Run(const std::string& list_path, const Plan& plan) {
    std::unique_ptr<ListSession> session;
    if (Outcome opened = ListSession::Open(module_, list_path, kPackerOpenExtract, &session);
        !opened.ok()) {
      return opened;
    }
    ProgressBar bar(plan.bytes, plan.files);
    AttachProgressBar(&bar);
    Outcome outcome = Walk(*session, &bar);
    AttachProgressBar(nullptr);
    bar.Clear();
    if (outcome.ok()) RestoreDirectoryTimes();
    return outcome;
  }

 private:
  Outcome Walk(ListSession& session, ProgressBar* bar) {
    Entry entry;
    for (;;) {
      if (Interrupted()) return Outcome::Cancelled();
      bool at_end = false;
      if (Outcome read = session.Next(&entry, &at_end); !read.ok()) return read;
      if (at_end) return Outcome::Ok();
      const bool selected = selection_->Selects(entry.name);
      // Checked in the survey already; again here, as the list may have changed since.
      if (selected && !StaysInsideDestination(entry.name)) return Unsafe(entry.name);
      // Directories never go to ProcessFile: the host makes them.
      if (entry.directory) {
        if (selected) {
          if (Outcome made = MakeDirectory(entry); !made.ok()) return made;
        }
        continue;
      }
      if (!selected) {
        const int code = module_.ProcessFile(session.handle(), kPackerSkip, nullptr, nullptr);
        if (code != kPackerOk) return Outcome::Failure(DescribeCopyFailure(code, entry.name, ""));
        continue;
      }
      if (Outcome copied = CopyFile(session, entry, bar); !copied.ok()) return copied;
    }
  }

  Outcome MakeDirectory(const Entry& entry) {
    std::string path = JoinPath(destination_, entry.name);
    while (path.size() > 1 && path.back() == '/') path.pop_back();
    if (Outcome made = MakeParentsOnce(path); !made.ok()) return made;
    if (entry.unix_time != kUnknownTime) directory_times_.emplace_back(path, entry.unix_time);
    return Outcome::Ok();
  }

  Outcome CopyFile(ListSession& session, const Entry& entry, ProgressBar* bar) {
    std::string target = JoinPath(destination_, entry.name);
    if (target.size() > kLongestPath) {
      return Outcome::Failure("cannot extract " + entry.name + ": the destination path is longer " +
                              "than " + std::to_string(kLongestPath) + " bytes");
    }
    if (Outcome made = MakeParentsOnce(ParentOf(target)); !made.ok()) return made;

    bar->StartFile(entry.name);
    BeginFileTransfer();
    const int code = module_.ProcessFile(session.handle(), kPackerExtract, nullptr, target.data());
    // The cancel shows either as the module's code or, when Ctrl-C came during a question, only in
    // our flag (the module then returns 0 as for a user who gave up).
    if (code == kPackerEAborted || Interrupted()) return Outcome::Cancelled();
    if (const std::optional<std::string>& missing = AbandonedSource()) {
      return Outcome::Failure("source file missing: " + *missing);
    }
    if (code != kPackerOk) return Outcome::Failure(DescribeCopyFailure(code, entry.name, target));
    if (kHostSetsExtractedFileTime && entry.unix_time != kUnknownTime) {
      SetModificationTime(target, entry.unix_time);
    }
    bar->FinishFile();
    return Outcome::Ok();
  }

  // mkdir -p, skipped when the directory is the one made last: files of one directory come
  // together in a list.
  Outcome MakeParentsOnce(const std::string& directory) {
    if (directory == last_made_) return Outcome::Ok();
    if (Outcome made = MakeDirectories(directory); !made.ok()) return made;
    last_made_ = directory;
    return Outcome::Ok();
  }

  // Copying files into a directory changes its time, so the times are set at the end, deepest
  // first (a list names a directory before those below it).
  void RestoreDirectoryTimes() {
    for (auto it = directory_times_.rbegin(); it != directory_times_.rend(); ++it) {
      SetModificationTime(it->first, it->second);
    }
  }

  const PackerModule& module_;
  const std::string destination_;
  EntrySelection* selection_;
  std::string last_made_;
  std::vector<std::pair<std::string, int64_t>> directory_times_;
};

Outcome RunExtract(const Invocation& invocation) {
  const std::vector<std::string>& operands = invocation.operands();
  if (operands.empty()) return Outcome::Usage("extract needs a LIST");
  const std::string& list_path = operands[0];
  const std::string destination = invocation.Value(kDestOption).value_or(".");

  std::unique_ptr<PackerModule> module;
  if (Outcome loaded = PackerModule::Load(invocation, &module); !loaded.ok()) return loaded;
  if (Outcome found = module->Require({"OpenArchive", "ReadHeader", "ProcessFile", "CloseArchive"});
      !found.ok()) {
    return found;
  }

  EntrySelection selection(std::vector<std::string>(operands.begin() + 1, operands.end()));
  Plan plan;
  if (Outcome surveyed = Survey(*module, list_path, &selection, &plan); !surveyed.ok()) {
    return surveyed;
  }
  if (Outcome made = MakeDirectories(destination); !made.ok()) return made;
  return Extraction(*module, destination, &selection).Run(list_path, plan);
}

}  // namespace

const CommandDef kExtractCommand = {
    "extract",
    "LIST [ENTRY...]",
    "copy listed files from where the list says they are",
    "Copies the files of the list file LIST, or only each ENTRY named (a directory takes\n"
    "everything below it), from the directory the list was made from into DIR, keeping their\n"
    "paths. Directories are created, empty ones too. Name entries as `lumatree list` shows\n"
    "them. When a file is not where the list says, you are asked on the terminal where it is;\n"
    "with no terminal, or on an empty answer, the command stops and names the missing file.",
    kExtractOptions,
    RunExtract,
};

}  // namespace lumatree::cli

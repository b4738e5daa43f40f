#include "listfile/pack_driver.h"

#include <cstdio>

#include "discimage/disc_image_lister.h"
#include "listers/foreign_lister.h"
#include "listers/listers.h"
#include "listfile/list_reader.h"
#include "listfile/list_tree.h"
#include "lumatree/packer_api.h"
#include "platform/dos_time.h"
#include "platform/platform.h"
#include "resources/string_table.h"
#include "settings/dialog_seam.h"
#include "settings/list_question.h"

namespace lumatree {
namespace {

// The listers by archive kind. A kind without a lister yet is catalogued as a plain file.
constexpr ListerTable kListers = {
    nullptr,             // 0 plain file
    nullptr,             // 1 directory
    ListAce,             // 2 ACE
    ListArj,             // 3 ARJ
    ListCab,             // 4 CAB
    ListZip,             // 5 JAR (the ZIP lister)
    ListRar,             // 6 RAR
    ListTar,             // 7 TAR
    ListTar,             // 8 TAR + bzip2
    ListTar,             // 9 TAR + gzip
    ListZip,             // 10 ZIP
    ListDiscImage,       // 11 disc image
    ListForeignArchive,  // 12 another plug-in's archive
    ListSevenZip,        // 13 7z
    ListCompressedTar,   // 14 TAR + xz
    ListCompressedTar,   // 15 TAR + zstd
    ListCompressedTar,   // 16 TAR + lzip
    ListCompressedTar,   // 17 TAR + lzma
    ListCompressedTar,   // 18 TAR + lz4
    ListLibarchive,      // 19 cpio
    ListLibarchive,      // 20 LHA
    ListLibarchive,      // 21 XAR
    ListDeb,             // 22 Debian package
    ListLibarchive,      // 23 RPM package
};

std::string WithTrailingBackslash(std::string_view path) {
  std::string out(path);
  if (!out.empty() && out.back() != '\\') out += '\\';
  return out;
}

class WriterSink : public LineSink {
 public:
  explicit WriterSink(AtomicFileWriter& writer) : writer_(writer) {}
  void Write(std::string_view text) override { writer_.Write(text); }

 private:
  AtomicFileWriter& writer_;
};

// Asks whether to keep the loaded file's column count. Returns false when the operation is to be
// cancelled.
bool SettleColumnCount(ModuleState& state, int file_columns) {
  Settings& settings = state.Settings;
  char text[kMaxPathLength + 1];
  std::snprintf(text, sizeof text, std::string(LoadString(kStringColumnsQuestion)).c_str(),
                settings.ColumnsToList, file_columns, file_columns);
  const int answer = platform::Seam().MessageBox(
      text, LoadString(kStringQuestionCaption),
      platform::kMbYesNoCancel | platform::kMbIconQuestion | platform::kMbTaskModal);
  if (answer == platform::kIdYes) {
    settings.ColumnsToList = file_columns >= 1 && file_columns <= 8 ? file_columns : 8;
    settings.InvalidateLineFormat();
    return true;
  }
  return answer == platform::kIdNo;
}

// The kind to catalogue a selected archive with: its contents are listed only when the options
// and the extension's list mode say so, asking the user where the mode says to ask.
int32_t ListingDecision(ModuleState& state, std::string_view name, int32_t kind) {
  Settings& settings = state.Settings;
  if (!settings.ListArchives || settings.ListOnlyDirectories) return kKindPlainFile;
  switch (settings.GetListMode(name)) {
    case ListNever:
      return kKindPlainFile;
    case ListAsk:
      return ApplyListAnswer(settings, name, kind,
                             Dialogs().AskListArchive(kListQuestionText, name));
    case ListAlways:
    default:
      return kind;
  }
}

// Whether the kind of a file can be told from the last part of its path alone, with no full path
// built: a kind key is matched against each dotted suffix of the path, cut kMaxExtensionName
// characters after its dot, and a suffix that starts in a folder's name holds that name's
// backslash, unless the cut came first. With no key that long or with a backslash, only the last
// part's dots can match, the leftmost of them first as in the full path. Asking the host's
// plug-ins about a file takes its full path. (The keys stay as they are for the whole pack: an
// answer for all archives of a type changes their list mode only.)
bool KindsByLastPart(const Settings& settings) {
  if (settings.UseCanHandleThisFileForWCXs) return false;
  for (const auto& [key, kind] : settings.KindTable) {
    if (key.size() > kMaxExtensionName || key.find('\\') != std::string::npos) return false;
  }
  return true;
}

// The kind of a file by the last part of its name (see KindsByLastPart), remembered for the
// last suffix seen: the kind table is searched by the dotted suffixes of the name, which all lie
// in the part from its first dot on, and the names of a folder mostly share theirs.
class KindsBySuffix {
 public:
  explicit KindsBySuffix(Settings& settings) : settings_(settings) {}

  int32_t Of(std::string_view last_part) {
    const size_t dot = last_part.find('.');
    if (dot == std::string_view::npos) return kKindPlainFile;  // no suffix to find
    const std::string_view suffix = last_part.substr(dot);
    if (known_ && suffix == suffix_) {
      // What the search leaves behind when it finds an entry (every entry is of an archive
      // kind): the entry's plug-in.
      if (kind_ != kKindPlainFile) settings_.CurrentPlugin = plugin_;
      return kind_;
    }
    kind_ = settings_.KindByName(last_part);
    plugin_ = settings_.CurrentPlugin;
    suffix_.assign(suffix);
    known_ = true;
    return kind_;
  }

 private:
  Settings& settings_;
  bool known_ = false;
  std::string suffix_;
  int32_t kind_ = kKindPlainFile;
  PluginTableMap::iterator plugin_;
};

// Ends an operation: the tree goes, whatever happened.
struct ActiveTreeReset {
  ModuleState& state;
  ~ActiveTreeReset() { state.ActiveTree.reset(); }
};

}  // namespace

const ListerTable& DefaultListers() {
  return kListers;
}

void WriteList(ModuleState& state, ListTree& tree, AtomicFileWriter& writer) {
  // The first line names the catalogued directory only when it ends in a backslash.
  if (!state.SourcePathLine.empty()) {
    writer.Write(WithTrailingBackslash(state.SourcePathLine));
    writer.Write("\r\n");
  }
  WriterSink sink(writer);
  state.ReaderDirectory.clear();
  tree.Write(sink, state.Settings, state.ReaderDirectory);
}

int PackFiles(ModuleState& state, std::string_view list_path, const char* sub_path,
              std::string_view source_path, NameSource& names, const ListerTable& listers,
              const NameQueryOptions& queries) {
  const auto lister_of = [&listers](int32_t kind) -> ArchiveLister {
    return kind >= 0 && kind < kKindCount ? listers[static_cast<size_t>(kind)] : nullptr;
  };
  ActiveTreeReset reset{state};
  Settings& settings = state.Settings;
  state.SourcePathLine.assign(source_path.substr(0, kMaxPathLength));

  // An existing list is loaded; one that exists but cannot be read is never overwritten. A list
  // without entries (all deleted, or only its first line written) has no column count of its own
  // to keep: it is packed into as a new list is, without the question.
  bool loaded = false;
  {
    Result<TextLineReader> lines = TextLineReader::Open(list_path);
    if (lines.ok()) {
      ListStream stream(std::move(lines).value());
      if (!LoadListFile(state, &state.ActiveTree, stream).ok()) return kPackerEOpen;
      loaded = state.ActiveTree->FirstChild() != kNoNode;
    } else if (lines.status().code() == Status::Code::kNotFound) {
      state.ActiveTree = std::make_unique<ListTree>();
    } else {
      return kPackerEOpen;
    }
  }
  ListTree& tree = *state.ActiveTree;

  const int file_columns = settings.ColumnsToList;
  settings.LoadSettings();
  if (loaded && file_columns != settings.ColumnsToList && !SettleColumnCount(state, file_columns)) {
    return kPackerEAborted;
  }

  state.ArchivePrefix.clear();
  state.ArchivePrefixLength = 0;
  state.PackSubPath.clear();
  if (sub_path != nullptr && *sub_path != '\0') state.PackSubPath = WithTrailingBackslash(sub_path);

  const bool kinds_by_last_part = KindsByLastPart(settings);
  KindsBySuffix kinds_by_suffix(settings);
  std::string source_prefix(source_path);
  if (!source_prefix.empty() && source_prefix.back() != '\\') source_prefix += '\\';
  NameQueries queried(source_prefix, names, queries);
  QueriedName entry;
  std::string full_path;
  std::string relative;
  while (queried.Next(&entry)) {
    const std::string_view name = entry.name;
    relative.assign(name.substr(0, kMaxPathLength));

    // A name that vanished or cannot be read is left out: recording it would mean inventing its
    // size and time. So is a name with a TAB or a line break, which no list line can hold: written
    // out, it would read back as other entries (such a name is never queried).
    if (!entry.found) {
      if (ReportProgress(state, relative.c_str(), 0) == 0) return kPackerEAborted;
      continue;
    }
    const platform::FileInfo* info = &entry.info;
    // The full path is built only where it is needed: for a cut path, a kind table that needs
    // it, the host's plug-ins, and an archive's lister.
    full_path.clear();
    const auto build_full_path = [&] {
      full_path.assign(source_prefix);
      full_path.append(name);
      if (full_path.size() > kMaxPathLength) full_path.resize(kMaxPathLength);
      if (info->is_directory && full_path.back() != '\\') full_path += '\\';
    };
    int32_t kind;
    if (kinds_by_last_part && source_prefix.size() + name.size() <= kMaxPathLength) {
      // What ClassifyFile of the full path gives: a directory ends in a backslash there.
      kind = info->is_directory || (!name.empty() && name.back() == '\\')
                 ? kKindDirectory
                 : kinds_by_suffix.Of(name.substr(name.rfind('\\') + 1));
    } else {
      build_full_path();
      kind = settings.ClassifyFile(full_path);
    }
    const uint32_t time = DosTimeOfFileTime(info->mtime);
    const uint32_t size_low = kind == kKindDirectory ? 0 : static_cast<uint32_t>(info->size);
    const uint32_t size_high = static_cast<uint32_t>(info->size >> 32);

    if (ReportProgress(state, relative.c_str(), 0) == 0) return kPackerEAborted;

    if (kind == kKindDirectory) {
      if (relative.empty() || relative.back() != '\\') relative += '\\';
    } else {
      // A kind without a lister (yet) is a plain file; nobody is asked about it.
      kind = lister_of(kind) == nullptr ? kKindPlainFile : ListingDecision(state, relative, kind);
    }

    if (kind == kKindPlainFile || kind == kKindDirectory) {
      if (kind == kKindDirectory || !settings.ListOnlyDirectories) {
        tree.Insert(state.PackSubPath, relative, size_low, size_high, time,
                    kind == kKindDirectory ? 1 : 0);
      }
      state.ArchivePrefixLength = 0;
    } else {
      relative += '\\';
      tree.Insert(state.PackSubPath, relative, size_low, size_high, time, 1);
      state.ArchivePrefix = relative;
      state.ArchivePrefixLength = relative.size();
      ArchiveToList archive;
      if (full_path.empty()) build_full_path();
      archive.path = full_path;
      archive.kind = kind;
      if (kind == kKindForeign && settings.CurrentPlugin != settings.PluginTable.end()) {
        archive.plugin_path = settings.CurrentPlugin->second.path;
      }
      const int listed = lister_of(kind)(state, archive);
      if (listed < 0) return kPackerEAborted;
      if (listed == 0 && !settings.ListEmptyArchives && tree.LastTouchedNode() != kNoNode) {
        tree.Node(tree.LastTouchedNode()).ListedAsFile = true;
      }
    }

    if (ReportProgress(state, relative.c_str(), static_cast<int>(size_low)) == 0) {
      return kPackerEAborted;
    }
  }

  AtomicFileWriter writer;
  if (!writer.Open(list_path).ok()) return kPackerEWrite;
  WriteList(state, tree, writer);
  if (!writer.Commit().ok()) return kPackerEWrite;
  return kPackerOk;
}

}  // namespace lumatree

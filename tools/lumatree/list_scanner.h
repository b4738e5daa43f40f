// Reading a list file straight through, for the commands that search and count catalogues
// (find, duplicates, info): the entries come out as the module reports them to a file manager on
// this system (the same names, sizes, times and directory flags that `lumatree list` prints), but
// without the module's per-entry record, so that ten lists of a million lines are searched in
// the time grep takes to read them.
//
// The file is read in blocks and never held whole: memory stays the same whatever the list's
// size. Only what a caller asks for is worked out: a name is a view into the line, and the whole
// path, the columns and the time are formed when first asked for.
#ifndef LUMATREE_TOOLS_LUMATREE_LIST_SCANNER_H_
#define LUMATREE_TOOLS_LUMATREE_LIST_SCANNER_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "lumatree/list_format.h"
#include "outcome.h"

namespace lumatree::cli {

// The Unix time a host on this system is given for a list's DOS time word, or -1 when the word
// says no time is known (as `lumatree list` turns the module's record into a time).
int64_t HostUnixTime(uint32_t dos_time);

// What a reader carries from one line to the next, as far as a piece of a list read on its own
// needs it: the current directory and whether a first line was seen. (Which archives were seen is
// not in it: a piece read on its own cannot say whether an entry lies inside one.)
struct ScanState {
  std::string directory;  // as stored
  bool directory_is_archive = false;
  bool header_seen = false;
};

// The line that says a list is damaged, given the first line holding a NUL byte and the first
// line too long to be read whole (0 for none of either); "" when it is not.
std::string DamageText(const std::string& list, uint64_t first_line_with_nul,
                       uint64_t first_overlong_line);

class ListScanner {
 public:
  // Opens path. Fails with "cannot read PATH: why".
  static Outcome Open(const std::string& path, std::unique_ptr<ListScanner>* scanner);
  // Reads bytes (whole lines of a list) that are already in memory, and stay there while the
  // scanner reads, going on from state. The name is the list's, for messages.
  ListScanner(std::string name, std::string_view bytes, const ScanState& state);
  ~ListScanner();
  ListScanner(const ListScanner&) = delete;
  ListScanner& operator=(const ListScanner&) = delete;

  // Moves to the next entry; false at the end of the list or when reading failed (error()).
  bool Next();

  // The current entry. Views stay valid until the next call of Next.
  // The last part of the path: the name a pattern is matched against (no trailing '/').
  std::string_view name() const { return name_; }
  // The whole path as the host sees it: '/' between parts, a directory's ending in '/'.
  std::string_view path();
  bool directory() const { return directory_; }
  // A directory line that carries a size: an archive whose contents were catalogued.
  bool archive() const { return archive_; }
  // Whether the entry lies inside a catalogued archive (below one listed earlier).
  bool inside_archive();
  uint64_t size();
  // Seconds since 1970 as the host is given them, or -1 when the list has no time for the entry.
  int64_t unix_time();
  // The local time the entry shows, when it is the line's own date and time (as it nearly always
  // is): then printing it needs no conversion. Null otherwise.
  const DosTimeFields* shown_time();

  // The list's first line when it names the catalogued directory, as stored ("" when none).
  const std::string& source_line() const { return source_line_; }
  // What went wrong, once Next has returned false: "" at a clean end.
  const std::string& error() const { return error_; }
  // Damage seen so far: lines holding NUL bytes (a list is text) and lines longer than a
  // reader takes whole; the line number of the first of each (from 1), 0 when there was none.
  uint64_t first_line_with_nul() const { return first_line_with_nul_; }
  uint64_t first_overlong_line() const { return first_overlong_line_; }
  // Lines read so far (pieces of a long line count once).
  uint64_t lines_read() const { return line_number_; }

  // The state to go on from after the last line read.
  ScanState state() const;
  // Skips the lines that cannot be read without the state before them: up to the first line,
  // after the first line that is not empty, that sets the current directory itself (a directory
  // line, or one that starts with a TAB). Returns how many bytes that was; the scanner then stands
  // at that line, with the directory unknown until it is read.
  size_t SkipLinesThatNeedState();
  // The one line that says what is wrong with the list (a read error, else damage), once Next
  // has returned false; "" when nothing is.
  std::string problem() const;

 private:
  ListScanner(std::string path, int fd);

  bool NextLine(std::string_view* line);
  void Fill();
  const LineFields& fields();
  void FormFileName();
  void SetDirectory(std::string_view stored, bool is_archive, bool inside_archive);
  bool UnderArchive(std::string_view stored) const;

  std::string path_;
  int fd_;

  // The bytes: [begin_, end_) are not taken yet. They are buffer_'s when the scanner reads the
  // file itself.
  std::vector<char> buffer_;
  const char* data_ = nullptr;
  size_t begin_ = 0;
  size_t end_ = 0;
  size_t next_nul_ = 0;  // offset of the first NUL at or after begin_, or end_ when none
  bool eof_ = false;
  uint64_t line_number_ = 0;
  bool at_line_start_ = true;

  bool header_seen_ = false;
  std::string source_line_;
  std::string error_;
  uint64_t first_line_with_nul_ = 0;
  uint64_t first_overlong_line_ = 0;

  // The directory of the last directory line, as stored ('\'), and what it is.
  std::string reader_directory_;
  std::string host_directory_;  // the same as the host sees it, for plain file lines
  bool directory_is_archive_ = false;
  bool directory_inside_archive_ = false;
  // Every catalogued archive seen so far, as stored: entries below one are inside an archive.
  std::unordered_set<std::string> archives_;

  // The current entry.
  std::string_view name_part_;  // the line's first column
  std::string_view columns_;    // the rest, from the first TAB
  bool plain_file_ = false;     // a file line named relative to the directory, taken whole
  std::string file_name_;       // the name the module forms, as stored (formed on demand)
  bool file_name_formed_ = false;
  std::string host_path_;
  bool host_path_formed_ = false;
  std::string_view name_;
  bool directory_ = false;
  bool archive_ = false;
  int inside_archive_ = -1;  // -1 until worked out
  LineFields fields_;
  bool fields_parsed_ = false;
  bool time_formed_ = false;
  int64_t unix_time_ = -1;
  bool time_as_written_ = false;
  DosTimeFields time_fields_ = {};
};

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_LIST_SCANNER_H_

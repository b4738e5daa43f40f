#include "list_scanner.h"

#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <limits>

#include "file_system.h"
#include "lumatree/host_time.h"

namespace lumatree::cli {
namespace {

// Large enough that a line is rarely split across refills, and at least one longest line with
// its line break.
constexpr size_t kBlockSize = 1 << 20;
constexpr size_t kLookahead = kMaxListLineLength + 2;
static_assert(kBlockSize > kLookahead);

// The bytes of word equal to byte have their high bit set in the result, and no other byte of
// the result has: a zero byte of word ^ byte*0x01..01, found without carries between bytes.
inline uint64_t HasByte(uint64_t word, unsigned char byte) {
  constexpr uint64_t kLow7 = 0x7F7F7F7F7F7F7F7Full;
  const uint64_t x = word ^ (0x0101010101010101ull * byte);
  return ~(((x & kLow7) + kLow7) | x | kLow7);
}

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "the word scan reads bytes in order");

// Where a line's name ends (its first TAB, or the line's end), and whether a separator comes
// before: a backslash, or a slash, which a host takes for one too. Eight bytes at a time while
// they are all in the line, then byte by byte.
size_t NameEnd(std::string_view line, bool* has_separator) {
  size_t at = 0;
  while (at + 8 <= line.size()) {
    uint64_t word;
    std::memcpy(&word, line.data() + at, 8);
    const uint64_t tabs = HasByte(word, '\t');
    const uint64_t separators = HasByte(word, '\\') | HasByte(word, '/');
    if (tabs != 0) {
      // The lowest flagged byte comes first in the line.
      *has_separator |= (separators & ((tabs & (0 - tabs)) - 1)) != 0;
      return at + static_cast<size_t>(__builtin_ctzll(tabs)) / 8;
    }
    *has_separator |= separators != 0;
    at += 8;
  }
  while (at < line.size() && line[at] != '\t') {
    *has_separator |= line[at] == '\\' || line[at] == '/';
    ++at;
  }
  return at;
}

// The host's form of a stored name: '/' for '\'.
void AppendHostForm(std::string_view stored, std::string* out) {
  const size_t start = out->size();
  out->append(stored);
  for (size_t i = start; i < out->size(); ++i) {
    if ((*out)[i] == '\\') (*out)[i] = '/';
  }
}

bool EndsInSeparator(std::string_view name) {
  return !name.empty() && (name.back() == '\\' || name.back() == '/');
}

// What the module reports of a stored name: a drive root at its start is left out.
std::string_view WithoutDriveRoot(std::string_view stored) {
  return StartsWithDriveRoot(stored) ? stored.substr(3) : stored;
}

}  // namespace

int64_t HostUnixTime(uint32_t dos_time) {
#if defined(_WIN32)
  // Windows modules report the time word itself, which is local time.
  if (dos_time == kUnknownDosTime) return -1;
  const DosTimeFields f = UnpackDosTime(dos_time);
  return LocalTimeToUnix(f.year, f.month, f.day, f.hour, f.minute, f.second);
#else
  return HostFileTime(dos_time);
#endif
}

Outcome ListScanner::Open(const std::string& path, std::unique_ptr<ListScanner>* scanner) {
  const int fd = open(path.c_str(), O_RDONLY | O_BINARY | O_CLOEXEC);
  if (fd < 0) return Outcome::Failure("cannot read " + path + ": " + LastErrorText());
  scanner->reset(new ListScanner(path, fd));
  return Outcome::Ok();
}

ListScanner::ListScanner(std::string path, int fd) : path_(std::move(path)), fd_(fd) {
  buffer_.resize(kBlockSize);
  data_ = buffer_.data();
}

ListScanner::ListScanner(std::string name, std::string_view bytes, const ScanState& state)
    : path_(std::move(name)), fd_(-1), data_(bytes.data()) {
  end_ = bytes.size();
  eof_ = true;
  const void* nul = std::memchr(data_, '\0', end_);
  next_nul_ = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - data_) : end_;
  header_seen_ = state.header_seen;
  SetDirectory(state.directory, state.directory_is_archive, false);
}

ListScanner::~ListScanner() {
  if (fd_ >= 0) close(fd_);
}

ScanState ListScanner::state() const {
  return ScanState{reader_directory_, directory_is_archive_, header_seen_};
}

size_t ListScanner::SkipLinesThatNeedState() {
  const size_t start = begin_;
  bool seen_one = false;
  for (;;) {
    const size_t line_start = begin_;
    const uint64_t line_number = line_number_;
    const bool at_line_start = at_line_start_;
    const size_t next_nul = next_nul_;
    std::string_view line;
    if (!NextLine(&line)) break;
    if (line.empty()) continue;
    if (seen_one && (line.front() == '\t' || line.substr(0, line.find('\t')).ends_with('\\'))) {
      begin_ = line_start;
      line_number_ = line_number;
      at_line_start_ = at_line_start;
      next_nul_ = next_nul;
      break;
    }
    seen_one = true;
  }
  header_seen_ = true;
  return begin_ - start;
}

void ListScanner::Fill() {
  if (begin_ > 0) {
    std::memmove(buffer_.data(), buffer_.data() + begin_, end_ - begin_);
    end_ -= begin_;
    next_nul_ -= begin_;
    begin_ = 0;
  }
  const size_t searched = end_;
  const bool nul_pending = next_nul_ < end_;
  while (end_ < buffer_.size() && !eof_) {
    const auto got = read(fd_, buffer_.data() + end_, static_cast<unsigned>(buffer_.size() - end_));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      error_ = "cannot read " + path_ + ": " + LastErrorText();
      eof_ = true;
    } else if (got == 0) {
      eof_ = true;
    } else {
      end_ += static_cast<size_t>(got);
    }
  }
  if (!nul_pending) {
    const void* nul = std::memchr(data_ + searched, '\0', end_ - searched);
    next_nul_ = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - data_) : end_;
  }
}

// Lines as the module's reader takes them: up to a line feed, without a carriage return before
// it; a line longer than a reader's buffer comes in pieces; a NUL ends what a line holds.
bool ListScanner::NextLine(std::string_view* line) {
  if (end_ - begin_ < kLookahead && !eof_) Fill();
  const size_t available = end_ - begin_;
  if (available == 0) return false;
  const char* start = data_ + begin_;
  const size_t window = available < kLookahead ? available : kLookahead;
  const char* lf = static_cast<const char*>(std::memchr(start, '\n', window));
  size_t length;
  size_t consumed;
  if (lf != nullptr) {
    const size_t raw_length = static_cast<size_t>(lf - start);
    length = raw_length > 0 && start[raw_length - 1] == '\r' ? raw_length - 1 : raw_length;
    consumed = length < kMaxListLineLength ? raw_length + 1 : kMaxListLineLength;
    if (length >= kMaxListLineLength) length = kMaxListLineLength;
  } else {
    length = available < kMaxListLineLength ? available : kMaxListLineLength;
    consumed = length;
  }
  if (at_line_start_) ++line_number_;
  at_line_start_ = consumed == available || start[consumed - 1] == '\n';
  if (!at_line_start_ && first_overlong_line_ == 0) {
    // A piece, unless all that follows is the line break.
    const std::string_view rest(start + consumed, available - consumed);
    if (!rest.starts_with('\n') && !rest.starts_with("\r\n")) first_overlong_line_ = line_number_;
  }
  if (next_nul_ < begin_ + length) {
    length = next_nul_ - begin_;
    if (first_line_with_nul_ == 0) first_line_with_nul_ = line_number_;
  }
  *line = std::string_view(start, length);
  begin_ += consumed;
  if (next_nul_ < begin_) {
    const void* nul = std::memchr(data_ + begin_, '\0', end_ - begin_);
    next_nul_ = nul != nullptr ? static_cast<size_t>(static_cast<const char*>(nul) - data_) : end_;
  }
  return true;
}

bool ListScanner::Next() {
  for (;;) {
    std::string_view line;
    if (!NextLine(&line)) return false;
    if (line.empty()) continue;
    if (!header_seen_) {
      header_seen_ = true;
      if (IsSourcePathLine(line)) {
        source_line_.assign(line);
        continue;
      }
    }
    // One pass over the name: where it ends, and whether it names more than one part. Names are
    // short, and a byte loop beats three library searches on them.
    bool has_separator = false;
    const size_t tab = NameEnd(line, &has_separator);
    // Kept in a local as well: copying the member just stored costs a stalled load.
    const std::string_view name_part = line.substr(0, tab);
    name_part_ = name_part;
    columns_ = line.substr(tab);
    fields_parsed_ = false;
    time_formed_ = false;
    time_as_written_ = false;
    file_name_formed_ = false;
    host_path_formed_ = false;
    inside_archive_ = -1;
    if (name_part.empty()) {
      // A line that starts with a TAB: back at the top, reporting nothing.
      SetDirectory(std::string_view(), false, false);
      continue;
    }

    const bool names_directory = name_part.back() == '\\';
    // The common line: a file named relative to the current directory, within the record's
    // length. Its name is the line's own first column; nothing else needs forming.
    plain_file_ =
        !has_separator && reader_directory_.size() + name_part.size() <= kMaxReportedNameLength;
    if (plain_file_) {
      name_ = name_part;
      directory_ = false;
      archive_ = false;
      return true;
    }

    FormFileName();
    if (names_directory) {
      const bool has_size = fields().size != 0;
      const bool inside = UnderArchive(file_name_);
      // A drive root only sets the directory, whatever its size. A folder listed again keeps
      // what it was: what lies below an archive listed earlier is inside it.
      const bool is_archive = has_size && !IsDriveRoot(file_name_);
      SetDirectory(file_name_,
                   is_archive || (!archives_.empty() && archives_.count(file_name_) != 0), inside);
      if (is_archive) archives_.insert(file_name_);
      inside_archive_ = inside ? 1 : 0;
      if (IsDriveRoot(file_name_)) continue;
      // A sized directory line (an archive) comes to the host without the directory flag, so
      // only its name says what it is; a name cut short may have lost its backslash. A host
      // takes a name that ends in either separator for a directory's.
      directory_ = EndsInSeparator(file_name_) || !has_size;
      archive_ = has_size && directory_;
    } else {
      if (IsDriveRoot(file_name_)) continue;
      directory_ = EndsInSeparator(file_name_);
      archive_ = false;
    }
    host_path_.clear();
    AppendHostForm(WithoutDriveRoot(file_name_), &host_path_);
    host_path_formed_ = true;
    std::string_view last = host_path_;
    if (last.ends_with('/')) last.remove_suffix(1);
    const size_t slash = last.rfind('/');
    name_ = slash == std::string_view::npos ? last : last.substr(slash + 1);
    return true;
  }
}

void ListScanner::SetDirectory(std::string_view stored, bool is_archive, bool inside_archive) {
  reader_directory_.assign(stored);
  directory_is_archive_ = is_archive;
  directory_inside_archive_ = inside_archive;
  // Plain file lines are reported as this followed by their name.
  host_directory_.clear();
  AppendHostForm(reader_directory_.size() >= 3 ? WithoutDriveRoot(reader_directory_)
                                               : std::string_view(reader_directory_),
                 &host_directory_);
}

// The name the module forms for the line: a directory line and an absolute name stand for
// themselves, any other name follows the current directory; cut to what the record holds.
void ListScanner::FormFileName() {
  if (file_name_formed_) return;
  const bool whole = name_part_.back() == '\\' || StartsWithDriveRoot(name_part_);
  if (whole) {
    file_name_.assign(name_part_.substr(0, kMaxReportedNameLength));
  } else {
    file_name_.assign(reader_directory_);
    file_name_.append(name_part_);
    if (file_name_.size() > kMaxReportedNameLength) file_name_.resize(kMaxReportedNameLength);
  }
  file_name_formed_ = true;
}

// Whether a directory that leads to stored (not stored itself) is a catalogued archive.
bool ListScanner::UnderArchive(std::string_view stored) const {
  if (archives_.empty()) return false;
  std::string prefix;
  for (size_t i = 0; i + 1 < stored.size(); ++i) {
    if (stored[i] != '\\') continue;
    prefix.assign(stored.substr(0, i + 1));
    if (archives_.count(prefix) != 0) return true;
  }
  return false;
}

std::string DamageText(const std::string& list, uint64_t first_line_with_nul,
                       uint64_t first_overlong_line) {
  if (first_line_with_nul != 0) {
    return list + ": not a list file or damaged: line " + std::to_string(first_line_with_nul) +
           " holds a NUL byte";
  }
  if (first_overlong_line != 0) {
    return list + ": damaged: line " + std::to_string(first_overlong_line) + " is longer than " +
           std::to_string(kMaxListLineLength) + " characters";
  }
  return std::string();
}

std::string ListScanner::problem() const {
  if (!error_.empty()) return error_;
  return DamageText(path_, first_line_with_nul_, first_overlong_line_);
}

std::string_view ListScanner::path() {
  if (!host_path_formed_) {
    host_path_.assign(host_directory_);
    AppendHostForm(name_part_, &host_path_);
    host_path_formed_ = true;
  }
  return host_path_;
}

bool ListScanner::inside_archive() {
  if (inside_archive_ < 0) {
    if (plain_file_) {
      inside_archive_ = directory_is_archive_ || directory_inside_archive_ ? 1 : 0;
    } else {
      FormFileName();
      inside_archive_ = UnderArchive(file_name_) ? 1 : 0;
    }
  }
  return inside_archive_ == 1;
}

const LineFields& ListScanner::fields() {
  if (!fields_parsed_) {
    fields_ = ParseLineFields(columns_);
    fields_parsed_ = true;
  }
  return fields_;
}

uint64_t ListScanner::size() {
  return fields().size;
}

int64_t ListScanner::unix_time() {
  if (!time_formed_) {
    const uint32_t dos_time = DosTimeOfFields(fields(), false);
#if defined(_WIN32)
    unix_time_ = HostUnixTime(dos_time);
#else
    unix_time_ = HostFileTime(dos_time, &time_as_written_);
    if (time_as_written_) time_fields_ = UnpackDosTime(dos_time);
#endif
    time_formed_ = true;
  }
  return unix_time_;
}

const DosTimeFields* ListScanner::shown_time() {
  (void)unix_time();
  return time_as_written_ ? &time_fields_ : nullptr;
}

}  // namespace lumatree::cli

// IniFile: a small read-only reader for INI-style text files (our own settings file and the
// host's).
//
// The whole file is read once into memory as a list of physical lines, each classified as a
// section line, an entry line or other text. Lookups then scan that list. Matching is literal:
// nothing is trimmed, a section header must stand alone on its line, and only the case of ASCII
// letters is ignored in section and key names. Values come back exactly as written, so 'yes ' with
// a trailing blank is not "yes". Users have edited these files by hand for years; reading them any
// more leniently would change what existing files mean.
//
//   IniFile ini;
//   if (ini.Load(path)) {
//     std::string_view v = ini.GetString("ListingOptions", "ListArchives", "yes");
//     int columns = ini.GetInt("ListingOptions", "ColumnsToList", 8);
//   }
//
// Not thread-safe; callers hold one as a local object for the duration of one read.
#ifndef LUMATREE_SETTINGS_INI_FILE_H_
#define LUMATREE_SETTINGS_INI_FILE_H_

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumatree {

class IniFile {
 public:
  enum class LineKind : uint8_t {
    kUnclassified = 0,
    kSection = 1,  // holds both '[' and ']' before any ';'
    kEntry = 2,    // otherwise holds '=' before any ';'
    kOther = 3,    // blank lines, comments, anything else
  };

  // An entry found by FindEntry. The views point into the loaded text and stay valid until the
  // next Load, AppendLine or Close.
  struct Entry {
    size_t line = 0;           // index of the entry line
    std::string_view value;    // after the first '=', up to the first ';' (or the end)
    std::string_view comment;  // from the first ';' to the end of the line, ';' included; or ""
  };

  IniFile() = default;
  IniFile(const IniFile&) = delete;
  IniFile& operator=(const IniFile&) = delete;

  // Drops any lines held, then reads the file at path (core form). True when the whole file was
  // read; false, with no lines held, when it cannot be opened or a read fails. A line longer than
  // kMaxLineLength characters becomes several lines, each classified on its own.
  bool Load(std::string_view path);
  // Drops every line.
  void Close();

  // Appends one physical line (without its line break) and classifies it. Load uses it for every
  // line it reads; tests and fuzzers may feed text without a file. Text from the first NUL on is
  // dropped, as a C string copy of the line would drop it.
  void AppendLine(std::string_view line);

  // How a line reads: see LineKind. Only the text before the first ';' counts.
  static LineKind ClassifyLine(std::string_view line);

  size_t line_count() const { return lines_.size(); }
  LineKind kind(size_t line) const { return lines_[line].kind; }
  // The whole line as read, comment included. Valid until the next Load, AppendLine or Close.
  std::string_view text(size_t line) const {
    return std::string_view(text_).substr(lines_[line].offset, lines_[line].length);
  }

  // The index of the first section line that reads exactly '[' name ']' (ASCII case ignored), or
  // nothing. A header with a blank or a comment beside it is never found, although it still ends
  // the section before it.
  std::optional<size_t> FindSection(std::string_view name) const;

  // The first entry line of the first matching section whose key (the text before its first '=',
  // not trimmed) equals key, ASCII case ignored. The search stops at the next section line.
  std::optional<Entry> FindEntry(std::string_view section, std::string_view key) const;

  // The entry's value, or default_value itself when there is none. A returned value points into
  // the loaded text (valid until the next Load, AppendLine or Close).
  std::string_view GetString(std::string_view section, std::string_view key,
                             std::string_view default_value) const;

  // The entry's value read by the C library's atoi rule (leading white space, an optional sign,
  // decimal digits; anything else gives 0), or default_value when there is none. Values beyond the
  // range of int saturate rather than overflow.
  int GetInt(std::string_view section, std::string_view key, int default_value) const;

  // Calls fn(text) with the whole text of every entry line of the first matching section, in file
  // order, up to the next section line. Other lines are skipped.
  template <typename Fn>
  void ForEachEntryLine(std::string_view section, Fn&& fn) const {
    const std::optional<size_t> start = FindSection(section);
    if (!start) return;
    for (size_t i = *start + 1; i < lines_.size(); ++i) {
      if (lines_[i].kind == LineKind::kSection) break;
      if (lines_[i].kind == LineKind::kEntry) fn(text(i));
    }
  }

 private:
  // Lines live in one buffer, so a load makes few allocations and a lookup none.
  struct LineRecord {
    size_t offset;
    size_t length;
    LineKind kind;
  };

  std::string text_;
  std::vector<LineRecord> lines_;
};

}  // namespace lumatree

#endif  // LUMATREE_SETTINGS_INI_FILE_H_

/*
 * Holds a file's lines in one buffer and answers lookups by scanning their records. Load passes
 * each line to AppendLine, which stores and classifies it once, so that FindSection and FindEntry
 * can skip lines by kind. GetString and GetInt both rest on FindEntry and differ only in how they
 * present the value.
 */
#include "settings/ini_file.h"

#include <climits>
#include <new>

#include "platform/text_file.h"
#include "settings/ascii_text.h"

namespace lumatree {
namespace {

// The part of a line that decides its meaning: everything before the first ';'.
std::string_view WithoutComment(std::string_view line) {
  return line.substr(0, line.find(';'));
}

// The C library's atoi, without its undefined behaviour on overflow: out-of-range values saturate.
int AtoiRule(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  // Accumulate towards the negative side, whose range is the larger one.
  long long value = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 - (text[i] - '0');
    // Checking after each digit keeps value far from the limits of long long, however many digits
    // follow.
    if (value < INT_MIN) return negative ? INT_MIN : INT_MAX;
  }
  if (negative) return static_cast<int>(value);
  // For "2147483648" value is -2147483648, which passes the check in the loop but has no positive
  // int, so the result is INT_MAX.
  return value < -static_cast<long long>(INT_MAX) ? INT_MAX : static_cast<int>(-value);
}

}  // namespace

IniFile::LineKind IniFile::ClassifyLine(std::string_view line) {
  const std::string_view meaning = WithoutComment(line);
  // Brackets are tested before '=' and their place does not matter, so "key=[x]" is a section line
  // and ends the section it stands in.
  if (meaning.find('[') != std::string_view::npos && meaning.find(']') != std::string_view::npos) {
    return LineKind::kSection;
  }
  if (meaning.find('=') != std::string_view::npos) return LineKind::kEntry;
  return LineKind::kOther;
}

void IniFile::Close() {
  text_.clear();
  text_.shrink_to_fit();
  lines_.clear();
  lines_.shrink_to_fit();
}

void IniFile::AppendLine(std::string_view line) {
  line = line.substr(0, line.find('\0'));
  // The offset must be taken before the append, while the buffer's size is still where this line
  // starts. Offsets survive the buffer's reallocation, which pointers would not.
  LineRecord record{text_.size(), line.size(), LineKind::kUnclassified};
  text_.append(line);
  record.kind = ClassifyLine(line);
  lines_.push_back(record);
}

bool IniFile::Load(std::string_view path) {
  Close();
  Result<TextLineReader> reader = TextLineReader::Open(path);
  if (!reader.ok()) return false;
  try {
    std::string_view line;
    while (reader->Next(&line)) AppendLine(line);
  } catch (const std::bad_alloc&) {
    Close();
    return false;
  }
  // Next stops the loop at a read error as well as at the end of the file; only the status tells
  // them apart, and a partly read file must not pass for a whole one.
  if (!reader->status().ok()) {
    Close();
    return false;
  }
  return true;
}

std::optional<size_t> IniFile::FindSection(std::string_view name) const {
  for (size_t i = 0; i < lines_.size(); ++i) {
    if (lines_[i].kind != LineKind::kSection) continue;
    const std::string_view line = text(i);
    // The length test comes first: it ensures at least two characters, so front, back and substr
    // are valid.
    if (line.size() == name.size() + 2 && line.front() == '[' && line.back() == ']' &&
        EqualsIgnoreAsciiCase(line.substr(1, name.size()), name)) {
      return i;
    }
  }
  return std::nullopt;
}

std::optional<IniFile::Entry> IniFile::FindEntry(std::string_view section,
                                                 std::string_view key) const {
  const std::optional<size_t> start = FindSection(section);
  if (!start) return std::nullopt;
  for (size_t i = *start + 1; i < lines_.size(); ++i) {
    if (lines_[i].kind == LineKind::kSection) break;
    if (lines_[i].kind != LineKind::kEntry) continue;
    const std::string_view line = text(i);
    const std::string_view meaning = WithoutComment(line);
    const size_t equals = meaning.find('=');
    if (equals == std::string_view::npos) continue;
    if (!EqualsIgnoreAsciiCase(meaning.substr(0, equals), key)) continue;
    // Because meaning is a prefix of line, its size is where the comment starts: "Key=a;b" gives
    // the value "a" and the comment ";b".
    return Entry{i, meaning.substr(equals + 1), line.substr(meaning.size())};
  }
  return std::nullopt;
}

std::string_view IniFile::GetString(std::string_view section, std::string_view key,
                                    std::string_view default_value) const {
  const std::optional<Entry> entry = FindEntry(section, key);
  return entry ? entry->value : default_value;
}

int IniFile::GetInt(std::string_view section, std::string_view key, int default_value) const {
  const std::optional<Entry> entry = FindEntry(section, key);
  // The default stands in only for a missing entry; "Key=" is found and gives 0.
  return entry ? AtoiRule(entry->value) : default_value;
}

}  // namespace lumatree

// GCC 12, optimising with the sanitizers on, reports false maybe-uninitialized warnings inside
// <regex>, as tests/CMakeLists.txt notes for the suites. The pragma reaches no other file.
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ < 13
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

#include "name_regex.h"

#include <vector>

#include "case_fold.h"
#include "char_set.h"
#include "utf8.h"

namespace lumatree::cli {
namespace {

constexpr bool kWideIsUtf16 = sizeof(wchar_t) == 2;

void AppendWide(char32_t c, std::wstring* out) {
  if (kWideIsUtf16 && c > 0xFFFF) {
    c -= 0x10000;
    out->push_back(static_cast<wchar_t>(0xD800 + (c >> 10)));
    out->push_back(static_cast<wchar_t>(0xDC00 + (c & 0x3FF)));
  } else {
    out->push_back(static_cast<wchar_t>(c));
  }
}

struct Bracket {
  CharSet set;
  std::vector<std::u32string> classes;  // the names inside "[:" and ":]", as written
  size_t end = 0;                       // just past the closing ']'
};

// Reads the bracket expression whose '[' is at p[start]. False for what is left to the library
// to accept or refuse with its own message: no closing ']', a reversed range, a collating
// element of more than one character, a '-' in a place POSIX leaves undefined.
bool ParseBracket(const std::u32string& p, size_t start, Bracket* out) {
  const size_t n = p.size();
  size_t i = start + 1;
  if (i < n && p[i] == '^') {
    out->set.Negate();
    ++i;
  }
  const size_t first_item = i;
  auto is_dash_of_range = [&](size_t at) { return at + 1 < n && p[at] == '-' && p[at + 1] != ']'; };
  // "[.x.]" and "[=x=]" of one character stand for it; in the C locale that is all they mean.
  auto read_element = [&](char32_t* c) {
    if (p[i] == '[' && i + 1 < n && (p[i + 1] == '.' || p[i + 1] == '=')) {
      const std::u32string close{p[i + 1], U']'};
      const size_t end = p.find(close, i + 2);
      if (end != i + 3) return false;
      *c = p[i + 2];
      i = end + 2;
      return true;
    }
    *c = p[i++];
    return true;
  };
  while (i < n) {
    if (p[i] == ']' && i != first_item) {
      out->end = i + 1;
      return true;
    }
    if (p[i] == '[' && i + 1 < n && p[i + 1] == ':') {
      const size_t end = p.find(U":]", i + 2);
      if (end == std::u32string::npos) return false;
      out->classes.emplace_back(p, i + 2, end - (i + 2));
      i = end + 2;
      if (is_dash_of_range(i)) return false;
      continue;
    }
    char32_t low;
    if (!read_element(&low)) return false;
    char32_t high = low;
    if (is_dash_of_range(i)) {
      ++i;
      if (p[i] == '[' && i + 1 < n && p[i + 1] == ':') return false;
      if (!read_element(&high) || high < low || is_dash_of_range(i)) return false;
    }
    out->set.AddRange(low, high);
  }
  return false;
}

// Writes the bracket again from its set, so that it holds what its characters fold to as well.
// The characters that mean something inside a bracket are placed where they cannot: ']' first,
// '^' not first, '[' where no ':', '.' or '=' follows it, '-' last.
bool AppendBracket(Bracket* bracket, bool fold, std::wstring* out, std::string* error) {
  bracket->set.Finish(fold);
  bool has_close = false;
  bool has_caret = false;
  bool has_open = false;
  bool has_dash = false;
  std::wstring body;
  auto append_plain = [&](char32_t first, char32_t last) {
    AppendWide(first, &body);
    if (last > first + 1) body.push_back(L'-');
    if (last > first) AppendWide(last, &body);
  };
  for (const CharSet::Interval& interval : bracket->set.intervals()) {
    if (kWideIsUtf16 && interval.last > 0xFFFF) {
      *error = "a bracket expression cannot hold characters past U+FFFF on Windows";
      return false;
    }
    char32_t first = interval.first;
    for (char32_t special : {U'-', U'[', U']', U'^'}) {
      if (special < first || special > interval.last) continue;
      if (special > first) append_plain(first, special - 1);
      has_dash |= special == '-';
      has_open |= special == '[';
      has_close |= special == ']';
      has_caret |= special == '^';
      first = special + 1;
    }
    if (first <= interval.last) append_plain(first, interval.last);
  }
  for (const std::u32string& name : bracket->classes) {
    // The text is folded, so a class of one case must take the other as well.
    const bool cased = name == U"upper" || name == U"lower";
    const std::u32string names = fold && cased ? U"[:lower:][:upper:]" : U"[:" + name + U":]";
    for (char32_t c : names) AppendWide(c, &body);
  }
  std::wstring result = L"[";
  if (bracket->set.negated()) result.push_back(L'^');
  if (has_close) result.push_back(L']');
  result += body;
  if (has_caret) {
    if (!bracket->set.negated() && !has_close && body.empty()) {
      if (has_dash) {
        result += L"-^";
        has_dash = false;
      } else if (has_open) {
        result += L"[^";
        has_open = false;
      } else {
        *out += L"\\^";  // nothing but a caret
        return true;
      }
    } else {
      result.push_back(L'^');
    }
  }
  if (has_open) result.push_back(L'[');
  if (has_dash) result.push_back(L'-');
  result.push_back(L']');
  *out += result;
  return true;
}

bool Translate(std::string_view pattern, bool fold, std::wstring* out, std::string* error) {
  const std::u32string p = DecodeUtf8Text(pattern);
  for (size_t i = 0; i < p.size();) {
    const char32_t c = p[i];
    if (c == '\\') {
      // The escaped character goes as it is: the library refuses any that is not special.
      out->push_back(L'\\');
      if (i + 1 < p.size()) AppendWide(p[i + 1], out);
      i += 2;
      continue;
    }
    if (c == '[') {
      Bracket bracket;
      if (ParseBracket(p, i, &bracket)) {
        if (!AppendBracket(&bracket, fold, out, error)) return false;
        i = bracket.end;
        continue;
      }
    }
    const char32_t literal = fold ? FoldCase(c) : c;
    // In UTF-16 a character past U+FFFF is two units; a group keeps a following '*' on both.
    const bool pair = kWideIsUtf16 && literal > 0xFFFF;
    if (pair) out->push_back(L'(');
    AppendWide(literal, out);
    if (pair) out->push_back(L')');
    ++i;
  }
  return true;
}

}  // namespace

std::unique_ptr<NameRegex> NameRegex::Compile(std::string_view pattern, bool fold,
                                              std::string* error) {
  std::wstring expression;
  if (!Translate(pattern, fold, &expression, error)) return nullptr;
  try {
    std::wregex regex(expression, std::regex::extended | std::regex::nosubs);
    return std::unique_ptr<NameRegex>(new NameRegex(std::move(regex), fold));
  } catch (const std::regex_error& e) {
    *error = e.what();
    return nullptr;
  }
}

bool NameRegex::Matches(std::string_view text) const {
  // One buffer per thread: the object itself is shared and never changes.
  thread_local std::wstring wide;
  wide.clear();
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    i += DecodeUtf8(bytes + i, text.size() - i, &c);
    AppendWide(fold_ ? FoldCase(c) : c, &wide);
  }
  return std::regex_search(wide, regex_);
}

}  // namespace lumatree::cli

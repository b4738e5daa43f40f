// Small text helpers for the settings code: ASCII-only case handling (the settings files and
// archive extensions are compared without regard to the case of ASCII letters, and other bytes are
// left alone whatever the locale says) and splitting a value into names the way strtok does.
#ifndef LUMATREE_SETTINGS_ASCII_TEXT_H_
#define LUMATREE_SETTINGS_ASCII_TEXT_H_

#include <string>
#include <string_view>

namespace lumatree {

constexpr char AsciiToLower(char c) {
  return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c;
}
constexpr char AsciiToUpper(char c) {
  return (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
}

inline std::string AsciiLowerCopy(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = AsciiToLower(c);
  return out;
}

constexpr bool EqualsIgnoreAsciiCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (AsciiToUpper(a[i]) != AsciiToUpper(b[i])) return false;
  }
  return true;
}

// Calls fn(name) for every maximal run of characters not in separators, in order. Runs of
// separators yield no empty names, and nothing is trimmed: "zip,, rar" gives "zip" and " rar".
template <typename Fn>
void ForEachToken(std::string_view text, std::string_view separators, Fn&& fn) {
  size_t pos = text.find_first_not_of(separators);
  while (pos != std::string_view::npos) {
    const size_t end = text.find_first_of(separators, pos);
    fn(text.substr(pos, end == std::string_view::npos ? std::string_view::npos : end - pos));
    if (end == std::string_view::npos) break;
    pos = text.find_first_not_of(separators, end);
  }
}

}  // namespace lumatree

#endif  // LUMATREE_SETTINGS_ASCII_TEXT_H_

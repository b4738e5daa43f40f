// Entry names in the list's form, shared by the listers.
#ifndef LUMATREE_LISTERS_ENTRY_NAME_H_
#define LUMATREE_LISTERS_ENTRY_NAME_H_

#include <cstddef>
#include <string>
#include <string_view>

#include "platform/platform.h"

namespace lumatree::listers {

// Turns an entry name, already in the ANSI code page, into the list's form in place: every '/'
// becomes '\'. A TAB, CR or LF becomes '?': a list line cannot hold them, and an archive's name
// written with them would read back as other entries.
inline void ToListForm(std::string& name) {
  for (char& c : name) {
    if (c == '/') {
      c = '\\';
    } else if (c == '\t' || c == '\r' || c == '\n') {
      c = '?';
    }
  }
}

inline bool IsAscii(std::string_view text) {
  unsigned char any = 0;
  for (const char c : text) any |= static_cast<unsigned char>(c);
  return any < 0x80;
}

// Well-formed UTF-8 as RFC 3629 defines it: no overlong forms, no surrogates, nothing past
// U+10FFFF.
inline bool IsValidUtf8(std::string_view text) {
  const auto* p = reinterpret_cast<const unsigned char*>(text.data());
  const auto* end = p + text.size();
  while (p < end) {
    const unsigned char c = *p;
    if (c < 0x80) {
      ++p;
      continue;
    }
    size_t length;
    unsigned char low = 0x80, high = 0xBF;  // range of the second byte
    if (c >= 0xC2 && c <= 0xDF) {
      length = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
      length = 3;
      if (c == 0xE0) low = 0xA0;
      if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
      length = 4;
      if (c == 0xF0) low = 0x90;
      if (c == 0xF4) high = 0x8F;
    } else {
      return false;
    }
    if (static_cast<size_t>(end - p) < length) return false;
    if (p[1] < low || p[1] > high) return false;
    for (size_t i = 2; i < length; ++i) {
      if (p[i] < 0x80 || p[i] > 0xBF) return false;
    }
    p += length;
  }
  return true;
}

// A name from a Unix system, which stores a name as the bytes of its user's locale: UTF-8 when it
// is valid UTF-8 (every locale of today), else 8-bit text of an older locale
// (platform::EightBitToAnsi). Either way the result is text in the ANSI code page.
inline std::string UnixNameToAnsi(std::string_view raw) {
  return IsValidUtf8(raw) ? platform::Utf8ToAnsi(raw) : platform::EightBitToAnsi(raw);
}

}  // namespace lumatree::listers

#endif  // LUMATREE_LISTERS_ENTRY_NAME_H_

// UTF-8 decoding for name matching, where a name may be UTF-8 or bytes of some other code page
// (lists written on Windows hold Windows-1252 names). A byte that does not begin a valid sequence
// is one character of its own and decodes to U+DC00 plus the byte, a lone low surrogate: valid
// UTF-8 can never yield one, so such a byte equals only itself, and the value fits one UTF-16 unit
// as well as one UTF-32 unit. Encoding turns it back into the byte.
#ifndef LUMATREE_TOOLS_LUMATREE_UTF8_H_
#define LUMATREE_TOOLS_LUMATREE_UTF8_H_

#include <cstddef>
#include <string>
#include <string_view>

namespace lumatree::cli {

inline constexpr char32_t kEscapedByteBase = 0xDC00;

inline constexpr bool IsEscapedByte(char32_t c) {
  return c >= kEscapedByteBase + 0x80 && c <= kEscapedByteBase + 0xFF;
}

// Decodes the character at text[0] (size > 0 bytes available) into *c and returns its length in
// bytes, 1 for an invalid byte. Refuses what RFC 3629 refuses: overlong forms, surrogates, code
// points past U+10FFFF and cut sequences.
inline size_t DecodeUtf8(const unsigned char* text, size_t size, char32_t* c) {
  const unsigned char lead = text[0];
  if (lead < 0x80) {
    *c = lead;
    return 1;
  }
  size_t length = 0;
  unsigned char low = 0x80;  // the bounds of the second byte, which exclude the bad forms
  unsigned char high = 0xBF;
  char32_t value = 0;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    value = lead & 0x0F;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;
  }
  if (length == 0 || size < length || text[1] < low || text[1] > high) {
    *c = kEscapedByteBase + lead;
    return 1;
  }
  for (size_t i = 1; i < length; ++i) {
    if ((text[i] & 0xC0) != 0x80) {
      *c = kEscapedByteBase + lead;
      return 1;
    }
    value = (value << 6) | (text[i] & 0x3F);
  }
  *c = value;
  return length;
}

// Appends c in UTF-8; an escaped byte becomes that byte again.
// Every character of text, invalid bytes each as one (as DecodeUtf8 reads them).
inline std::u32string DecodeUtf8Text(std::string_view text) {
  std::u32string out;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (size_t i = 0; i < text.size();) {
    char32_t c;
    i += DecodeUtf8(bytes + i, text.size() - i, &c);
    out.push_back(c);
  }
  return out;
}

inline void AppendUtf8(char32_t c, std::string* out) {
  if (c < 0x80) {
    out->push_back(static_cast<char>(c));
  } else if (IsEscapedByte(c)) {
    out->push_back(static_cast<char>(c - kEscapedByteBase));
  } else if (c < 0x800) {
    out->push_back(static_cast<char>(0xC0 | (c >> 6)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out->push_back(static_cast<char>(0xE0 | (c >> 12)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out->push_back(static_cast<char>(0xF0 | (c >> 18)));
    out->push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out->push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_UTF8_H_

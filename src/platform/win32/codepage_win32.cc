// Code pages on Windows: the system's own conversions between the OEM and ANSI code pages
// (OemToCharBuffA), and from UTF-16 and UTF-8 to ANSI (WideCharToMultiByte).
#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace lumatree::platform {
namespace {

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

// UTF-16 to the ANSI code page; characters it lacks become '?'.
std::string WideToAnsi(const wchar_t* text, size_t length) {
  if (length == 0) return std::string();
  const int n = static_cast<int>(length);
  const int size = WideCharToMultiByte(CP_ACP, 0, text, n, nullptr, 0, "?", nullptr);
  if (size <= 0) return std::string(length, '?');
  std::string out(static_cast<size_t>(size), '\0');
  WideCharToMultiByte(CP_ACP, 0, text, n, out.data(), size, "?", nullptr);
  return out;
}

// Text of code page `from` to ANSI, through UTF-16. Without MB_ERR_INVALID_CHARS an invalid
// sequence becomes U+FFFD, which ANSI writes as '?'.
std::string CodePageToAnsi(UINT from, std::string_view text) {
  const int n = static_cast<int>(text.size());
  const int size = MultiByteToWideChar(from, 0, text.data(), n, nullptr, 0);
  if (size <= 0) return std::string(text.size(), '?');
  std::vector<wchar_t> wide(static_cast<size_t>(size));
  MultiByteToWideChar(from, 0, text.data(), n, wide.data(), size);
  return WideToAnsi(wide.data(), wide.size());
}

}  // namespace

std::string AnsiCodePageName() {
  return "CP" + std::to_string(GetACP());
}

std::string OemCodePageName() {
  return "CP" + std::to_string(GetOEMCP());
}

std::string OemToAnsi(std::string_view oem) {
  if (IsAscii(oem)) return std::string(oem);
  std::string out(oem);
  // OemToCharBuffA takes a 32-bit count; names are far shorter, but convert in pieces all the same.
  constexpr size_t kPiece = 1u << 30;
  for (size_t at = 0; at < out.size(); at += kPiece) {
    const size_t n = out.size() - at < kPiece ? out.size() - at : kPiece;
    OemToCharBuffA(out.data() + at, out.data() + at, static_cast<DWORD>(n));
  }
  return out;
}

std::string Ucs2BeToAnsi(std::span<const uint8_t> ucs2) {
  std::vector<wchar_t> wide(ucs2.size() / 2);
  for (size_t i = 0; i < wide.size(); ++i) {
    wide[i] = static_cast<wchar_t>((ucs2[2 * i] << 8) | ucs2[2 * i + 1]);
  }
  return WideToAnsi(wide.data(), wide.size());
}

std::string Utf8ToAnsi(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  return CodePageToAnsi(CP_UTF8, utf8);
}

std::string Windows1252ToAnsi(std::string_view text) {
  constexpr UINT kWindows1252 = 1252;
  if (IsAscii(text) || GetACP() == kWindows1252) return std::string(text);
  return CodePageToAnsi(kWindows1252, text);
}

std::string EightBitToAnsi(std::string_view text) {
  if (IsAscii(text) || GetACP() != CP_UTF8) return std::string(text);
  return Windows1252ToAnsi(text);
}

ScopedUtf8Ctype::ScopedUtf8Ctype() = default;
ScopedUtf8Ctype::~ScopedUtf8Ctype() = default;

}  // namespace lumatree::platform

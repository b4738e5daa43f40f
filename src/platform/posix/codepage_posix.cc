// Code pages on POSIX, through iconv.
//
// ANSI is the character set of the user's locale (LC_ALL, LC_CTYPE or LANG, as setlocale would
// pick it), so list files hold names the way the file system and the terminal show them. The plain
// C locale names only ASCII; there we take UTF-8, which is what Linux file names are in practice.
//
// OEM is the DOS code page that Windows pairs with the locale's language, since archives made on
// DOS and Windows store their names in it.
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>
#include <strings.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/platform.h"

namespace lumatree::platform {
namespace {

// The first locale variable that is set and non-empty, as setlocale(LC_CTYPE, "") chooses.
std::string LocaleName() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return value;
  }
  return "C";
}

std::string CodesetOfLocale(const std::string& locale_name) {
  locale_t loc = newlocale(LC_CTYPE_MASK, locale_name.c_str(), static_cast<locale_t>(0));
  if (loc == static_cast<locale_t>(0)) {
    // A locale that is not installed: take its ".charset" part when it names one.
    const size_t dot = locale_name.find('.');
    if (dot == std::string::npos) return "UTF-8";
    std::string charset = locale_name.substr(dot + 1);
    const size_t at = charset.find('@');
    if (at != std::string::npos) charset.resize(at);
    return charset.empty() ? "UTF-8" : charset;
  }
  std::string codeset = nl_langinfo_l(CODESET, loc);
  freelocale(loc);
  if (codeset.empty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII") return "UTF-8";
  return codeset;
}

struct LanguageCodePage {
  const char* language;  // ISO 639 code, optionally with "_TERRITORY"
  int code_page;
};

// The OEM code page Windows uses for each language. Territory entries come before the language.
constexpr LanguageCodePage kOemCodePages[] = {
    {"en_GB", 850}, {"en_IE", 850}, {"en", 437}, {"fr_CA", 850}, {"de", 850}, {"fr", 850},
    {"es", 850},    {"it", 850},    {"nl", 850}, {"pt", 850},    {"da", 850}, {"sv", 850},
    {"nb", 850},    {"nn", 850},    {"no", 850}, {"fi", 850},    {"is", 850}, {"ca", 850},
    {"eu", 850},    {"gl", 850},    {"af", 850}, {"id", 850},    {"ms", 850}, {"sw", 850},
    {"ru", 866},    {"uk", 866},    {"be", 866}, {"bg", 866},    {"kk", 866}, {"tt", 866},
    {"ky", 866},    {"mn", 866},    {"pl", 852}, {"cs", 852},    {"sk", 852}, {"hu", 852},
    {"sl", 852},    {"hr", 852},    {"ro", 852}, {"sq", 852},    {"bs", 852}, {"sr", 855},
    {"mk", 866},    {"el", 737},    {"tr", 857}, {"az", 857},    {"he", 862}, {"iw", 862},
    {"ar", 864},    {"fa", 864},    {"lt", 775}, {"lv", 775},    {"et", 775}, {"ja", 932},
    {"zh_TW", 950}, {"zh_HK", 950}, {"zh", 936}, {"ko", 949},    {"th", 874}, {"vi", 1258},
};

int OemCodePageOfLocale(const std::string& locale_name) {
  for (const LanguageCodePage& entry : kOemCodePages) {
    const size_t n = std::strlen(entry.language);
    if (locale_name.compare(0, n, entry.language) != 0) continue;
    // "en" must not match "eu": the language ends at '_', '.', '@' or the end.
    if (locale_name.size() == n || locale_name[n] == '_' || locale_name[n] == '.' ||
        locale_name[n] == '@') {
      return entry.code_page;
    }
  }
  return 437;
}

std::string IconvNameOfCodePage(int code_page) {
  switch (code_page) {
    case 932:
      return "CP932";
    case 936:
      return "GBK";
    case 949:
      return "CP949";
    case 950:
      return "BIG5";
    default:
      return "CP" + std::to_string(code_page);
  }
}

// One cached conversion descriptor per direction; reset when the locale changes.
class Converter {
 public:
  ~Converter() { Reset(); }

  std::string Convert(const std::string& from, const std::string& to, const char* in,
                      size_t in_size, size_t unit) {
    if (from != from_ || to != to_) {
      Reset();
      from_ = from;
      to_ = to;
      cd_ = iconv_open(to.c_str(), from.c_str());
    }
    if (cd_ == reinterpret_cast<iconv_t>(-1)) {
      // No converter: keep ASCII, mark the rest.
      std::string out;
      for (size_t i = 0; i + unit <= in_size; i += unit) {
        const unsigned char c = static_cast<unsigned char>(in[i + unit - 1]);
        const bool ascii = unit == 1 ? c < 0x80 : (in[i] == 0 && c < 0x80);
        out += ascii ? static_cast<char>(c) : '?';
      }
      return out;
    }
    iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    std::string out;
    out.resize(in_size * 4 + 16);
    char* src = const_cast<char*>(in);
    size_t src_left = in_size - in_size % unit;
    char* dst = out.data();
    size_t dst_left = out.size();
    while (src_left > 0) {
      if (iconv(cd_, &src, &src_left, &dst, &dst_left) != static_cast<size_t>(-1)) break;
      if (errno == E2BIG) {
        const size_t used = static_cast<size_t>(dst - out.data());
        out.resize(out.size() * 2);
        dst = out.data() + used;
        dst_left = out.size() - used;
        continue;
      }
      // An invalid or incomplete unit: write '?' for it and go on after it.
      if (dst_left == 0) {
        const size_t used = static_cast<size_t>(dst - out.data());
        out.resize(out.size() * 2);
        dst = out.data() + used;
        dst_left = out.size() - used;
      }
      *dst++ = '?';
      --dst_left;
      const size_t skip = src_left < unit ? src_left : unit;
      src += skip;
      src_left -= skip;
      iconv(cd_, nullptr, nullptr, nullptr, nullptr);
    }
    out.resize(static_cast<size_t>(dst - out.data()));
    return out;
  }

 private:
  void Reset() {
    if (cd_ != reinterpret_cast<iconv_t>(-1)) iconv_close(cd_);
    cd_ = reinterpret_cast<iconv_t>(-1);
  }
  std::string from_, to_;
  iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
};

// One of each per thread: an iconv descriptor carries the state of the conversion under way.
Converter& OemConverter() {
  thread_local Converter converter;
  return converter;
}
Converter& Ucs2Converter() {
  thread_local Converter converter;
  return converter;
}
Converter& Utf8Converter() {
  thread_local Converter converter;
  return converter;
}
Converter& EightBitConverter() {
  thread_local Converter converter;
  return converter;
}

bool IsUtf8Name(const std::string& codeset) {
  return strcasecmp(codeset.c_str(), "UTF-8") == 0 || strcasecmp(codeset.c_str(), "UTF8") == 0;
}

bool IsAscii(std::string_view text) {
  for (const char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

}  // namespace

std::string AnsiCodePageName() {
  return CodesetOfLocale(LocaleName());
}

std::string OemCodePageName() {
  return IconvNameOfCodePage(OemCodePageOfLocale(LocaleName()));
}

std::string OemToAnsi(std::string_view oem) {
  if (IsAscii(oem)) return std::string(oem);
  return OemConverter().Convert(OemCodePageName(), AnsiCodePageName(), oem.data(), oem.size(), 1);
}

std::string Ucs2BeToAnsi(std::span<const uint8_t> ucs2) {
  return Ucs2Converter().Convert("UCS-2BE", AnsiCodePageName(),
                                 reinterpret_cast<const char*>(ucs2.data()), ucs2.size(), 2);
}

std::string Utf8ToAnsi(std::string_view utf8) {
  if (IsAscii(utf8)) return std::string(utf8);
  // Through iconv even when ANSI is UTF-8, so that invalid sequences become '?'.
  return Utf8Converter().Convert("UTF-8", AnsiCodePageName(), utf8.data(), utf8.size(), 1);
}

std::string Windows1252ToAnsi(std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  return EightBitConverter().Convert("WINDOWS-1252", AnsiCodePageName(), text.data(), text.size(),
                                     1);
}

std::string EightBitToAnsi(std::string_view text) {
  if (IsAscii(text)) return std::string(text);
  const std::string ansi = AnsiCodePageName();
  if (IsUtf8Name(ansi)) return Windows1252ToAnsi(text);
  // Through iconv, so that a byte the code page does not define becomes '?'.
  return EightBitConverter().Convert(ansi, ansi, text.data(), text.size(), 1);
}

namespace {

// Made once and kept until the module is unloaded: a locale object is not cheap, and threads share
// it read-only.
struct Utf8Locale {
  Utf8Locale() {
    handle = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    if (handle == static_cast<locale_t>(0)) {
      handle = newlocale(LC_CTYPE_MASK, "en_US.UTF-8", static_cast<locale_t>(0));
    }
  }
  ~Utf8Locale() {
    if (handle != static_cast<locale_t>(0)) freelocale(handle);
  }
  locale_t handle;
};

}  // namespace

ScopedUtf8Ctype::ScopedUtf8Ctype() {
  static const Utf8Locale utf8;
  if (utf8.handle != static_cast<locale_t>(0)) previous_ = uselocale(utf8.handle);
}

ScopedUtf8Ctype::~ScopedUtf8Ctype() {
  if (previous_ != nullptr) uselocale(static_cast<locale_t>(previous_));
}

}  // namespace lumatree::platform

/*
 * Scans XML text once, left to right, and records for each element the byte offsets of its tags,
 * then answers questions about one element by rereading those bytes. OutlineXml runs a Scanner,
 * which stops at the first error and otherwise leaves the elements in the order of their start
 * tags. AttributeValue and TextContent search for closing quotes and delimiters without testing
 * whether they were found, so they need the same text and an element from an outline that
 * succeeded. References go through one decoder, both when the scan checks them and when a value is
 * read.
 */
#include "xml_outline.h"

#include <charconv>
#include <cstdint>

#include "utf8.h"

namespace lumatree::cli {
namespace {

// These four are all that XML counts as white space; std::isspace would depend on the locale and
// also take form feed and vertical tab.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Names are taken loosely (any byte that cannot end one), as the editing needs only to find tags
// by name; the bytes of a UTF-8 name are all at or above 0x80.
bool IsNameChar(char c) {
  return !IsSpace(c) && c != '<' && c != '>' && c != '/' && c != '=' && c != '"' && c != '\'' &&
         c != '&' && c != '?' && c != '!';
}

// Decodes the reference at the start of text ("&amp;", "&#38;", "&#x26;") into *out (when given)
// and returns its length; 0 when it is not one a document without a DTD may hold.
size_t DecodeReference(std::string_view text, std::string* out) {
  // The longest reference that can name a character: "&#x0010FFFF;" with a few leading zeros.
  constexpr size_t kLongestReference = 16;
  // The window is cut before the search, so a stray '&' costs at most 16 bytes of looking instead
  // of a run to the end of the document. A ';' at index 0 would make the length below wrap, but
  // then text[0] is not '&' and the next line returns first.
  const size_t semicolon = text.substr(0, kLongestReference).find(';');
  if (text.empty() || text[0] != '&' || semicolon == std::string_view::npos) return 0;
  const std::string_view name = text.substr(1, semicolon - 1);
  char decoded = 0;
  if (name == "lt") decoded = '<';
  if (name == "gt") decoded = '>';
  if (name == "amp") decoded = '&';
  if (name == "quot") decoded = '"';
  if (name == "apos") decoded = '\'';
  if (decoded != 0) {
    if (out != nullptr) out->push_back(decoded);
    return semicolon + 1;
  }
  // For "&#38;" semicolon is 4, name is "#38" and digits is "38"; the code 38 yields '&' and the
  // result is 5. Only a lower-case x selects hexadecimal, as XML demands: "#X26" is read as
  // decimal and refused at the X.
  if (name.size() < 2 || name[0] != '#') return 0;
  const bool hex = name[1] == 'x';
  const std::string_view digits = name.substr(hex ? 2 : 1);
  uint32_t code = 0;
  const auto [end, error] =
      std::from_chars(digits.data(), digits.data() + digits.size(), code, hex ? 16 : 10);
  // from_chars stops quietly at the first character it cannot use, so the end must be compared
  // too, or "&#38z;" would pass as 38. A number too big for 32 bits arrives here as an error, and
  // "&#x;" as empty digits.
  if (digits.empty() || error != std::errc() || end != digits.data() + digits.size()) return 0;
  // XML's Char production: no NUL or other C0 control but tab and line ends, no surrogates.
  const bool allowed = code == 0x9 || code == 0xA || code == 0xD ||
                       (code >= 0x20 && code < 0xD800) || (code >= 0xE000 && code <= 0xFFFD) ||
                       (code >= 0x10000 && code <= 0x10FFFF);
  if (!allowed) return 0;
  // Surrogates were refused above, so AppendUtf8 cannot take the code for an escaped byte and
  // write a single raw byte.
  if (out != nullptr) AppendUtf8(static_cast<char32_t>(code), out);
  return semicolon + 1;
}

// Character data or an attribute value with its references decoded; nothing on a bad one.
std::optional<std::string> Decode(std::string_view text) {
  std::string out;
  // A reference is always longer than the UTF-8 it decodes to, so the text's own size is enough
  // room.
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    if (text[i] != '&') {
      out.push_back(text[i++]);
      continue;
    }
    const size_t length = DecodeReference(text.substr(i), &out);
    if (length == 0) return std::nullopt;
    i += length;
  }
  return out;
}

// Each step method starts with pos_ on the first byte of its construct and, on success, leaves it
// just past the last one. elements_ belongs to the caller and is filled as start tags are met, so
// after a failure it holds a partial outline with end offsets still 0.
class Scanner {
 public:
  Scanner(std::string_view text, std::vector<XmlElement>* elements)
      : text_(text), elements_(elements) {}

  Outcome Run() {
    elements_->clear();
    // The mark is stepped over, not cut off, so that offsets still count from the first byte of
    // the caller's text. Left in place, it would be refused as text before the root.
    if (text_.starts_with("\xEF\xBB\xBF")) pos_ = 3;  // a UTF-8 byte order mark
    while (pos_ < text_.size()) {
      if (text_[pos_] != '<') {
        if (Outcome text = CharacterData(); !text.ok()) return text;
        continue;
      }
      const std::string_view rest = text_.substr(pos_);
      Outcome step = Outcome::Ok();
      // Longer openings are tested before the "<!" they begin with; StartTag gets whatever is
      // left.
      if (rest.starts_with("<?")) {
        step = SkipPast("?>", "a processing instruction is not closed");
      } else if (rest.starts_with("<!--")) {
        step = SkipPast("-->", "a comment is not closed");
      } else if (rest.starts_with("<![CDATA[")) {
        step = open_.empty() ? Fail("CDATA outside the root element")
                             : SkipPast("]]>", "a CDATA section is not closed");
      } else if (rest.starts_with("<!DOCTYPE")) {
        step = DocumentType();
      } else if (rest.starts_with("<!")) {
        step = Fail("unknown markup");
      } else if (rest.starts_with("</")) {
        step = EndTag();
      } else {
        step = StartTag();
      }
      if (!step.ok()) return step;
    }
    if (!open_.empty()) {
      return Fail("<" + std::string((*elements_)[open_.back()].name) + "> is not closed");
    }
    if (elements_->empty()) return Fail("no root element");
    return Outcome::Ok();
  }

 private:
  // Lines are counted only here, so a successful scan pays nothing for them. The line is that of
  // pos_: for an unclosed comment that is where it opens, as SkipPast moves only on success, and
  // for an unclosed element it is the end of the text.
  Outcome Fail(std::string what) const {
    size_t line = 1;
    for (size_t i = 0; i < pos_ && i < text_.size(); ++i) line += text_[i] == '\n';
    return Outcome::Failure("not well-formed XML (line " + std::to_string(line) + "): " + what);
  }

  Outcome SkipPast(std::string_view close, std::string_view what) {
    const size_t at = text_.find(close, pos_);
    if (at == std::string_view::npos) return Fail(std::string(what));
    pos_ = at + close.size();
    return Outcome::Ok();
  }

  void SkipSpaces() {
    while (pos_ < text_.size() && IsSpace(text_[pos_])) ++pos_;
  }

  // May return an empty name without moving; the callers decide what that means.
  std::string_view Name() {
    const size_t start = pos_;
    while (pos_ < text_.size() && IsNameChar(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }

  // Takes one byte or one whole reference per call. Outside the root only white space is allowed,
  // so even a valid reference is refused there.
  Outcome CharacterData() {
    const char c = text_[pos_];
    if (open_.empty()) {
      if (!IsSpace(c)) return Fail("text outside the root element");
      ++pos_;
      return Outcome::Ok();
    }
    if (c == '&') {
      const size_t length = DecodeReference(text_.substr(pos_), nullptr);
      if (length == 0) return Fail("a bad entity reference");
      pos_ += length;
      return Outcome::Ok();
    }
    // Looking back at raw bytes is enough: markup before this point ends in '>', so a "]]" right
    // before pos_ can only be character data.
    if (c == '>' && text_.substr(0, pos_).ends_with("]]")) return Fail("\"]]>\" in text");
    ++pos_;
    return Outcome::Ok();
  }

  // The internal subset may hold '>' inside brackets and quotes.
  Outcome DocumentType() {
    // The root is recorded as soon as its start tag is read, so this refuses a document type
    // inside the root as well as after it.
    if (!elements_->empty()) return Fail("a document type after the root element");
    int depth = 0;
    char quote = 0;
    // In <!DOCTYPE r [<!ENTITY e "]>">]> the quoted "]>" is ignored, the next '>' is at depth 1,
    // and the last one, at depth 0, ends the declaration.
    for (size_t i = pos_ + 2; i < text_.size(); ++i) {
      const char c = text_[i];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        ++depth;
      } else if (c == ']') {
        --depth;
      } else if (c == '>' && depth <= 0) {
        pos_ = i + 1;
        return Outcome::Ok();
      }
    }
    return Fail("the document type is not closed");
  }

  Outcome StartTag() {
    const size_t begin = pos_++;
    const std::string_view name = Name();
    if (name.empty()) return Fail("a '<' that starts no tag");
    // No element is open but one was recorded, so the root has already ended.
    if (open_.empty() && !elements_->empty()) return Fail("a second root element");
    for (;;) {
      const size_t before = pos_;
      SkipSpaces();
      if (pos_ >= text_.size()) return Fail("<" + std::string(name) + " is not closed");
      if (text_[pos_] == '>' || text_.substr(pos_).starts_with("/>")) break;
      // No space was skipped and the tag does not end here, as in a="1"b="2". A '/' without '>'
      // right after it lands here too.
      if (pos_ == before) return Fail("attributes of <" + std::string(name) + "> run together");
      if (Outcome attribute = Attribute(); !attribute.ok()) return attribute;
    }
    XmlElement element;
    element.name = name;
    element.begin = begin;
    // Elements refer to each other by index because the vector may move its contents as it grows.
    element.parent = open_.empty() ? -1 : open_.back();
    element.empty_tag = text_[pos_] == '/';
    pos_ += element.empty_tag ? 2 : 1;
    element.start_tag_end = pos_;
    // An empty-element tag never reaches EndTag, so its offsets are completed here; start_tag_end
    // equals content_end, which gives it empty content.
    if (element.empty_tag) {
      element.content_end = pos_;
      element.end = pos_;
    }
    elements_->push_back(element);
    if (!element.empty_tag) open_.push_back(static_cast<int>(elements_->size() - 1));
    return Outcome::Ok();
  }

  Outcome Attribute() {
    const std::string_view name = Name();
    if (name.empty()) return Fail("a bad attribute");
    SkipSpaces();
    if (pos_ >= text_.size() || text_[pos_] != '=') {
      return Fail("the attribute " + std::string(name) + " has no value");
    }
    ++pos_;
    SkipSpaces();
    // At the end of the text the 0 fails the test below as an unquoted value would.
    const char quote = pos_ < text_.size() ? text_[pos_] : 0;
    if (quote != '"' && quote != '\'') {
      return Fail("the value of " + std::string(name) + " is not quoted");
    }
    const size_t close = text_.find(quote, pos_ + 1);
    if (close == std::string_view::npos)
      return Fail("the value of " + std::string(name) + " is not closed");
    const std::string_view value = text_.substr(pos_ + 1, close - pos_ - 1);
    // The decoded value is thrown away; the point is to refuse a bad reference now. A '>' is legal
    // in a value, which is why code that skips tags has to track quotes.
    if (value.find('<') != std::string_view::npos || !Decode(value)) {
      return Fail("a bad value of " + std::string(name));
    }
    pos_ = close + 1;
    return Outcome::Ok();
  }

  Outcome EndTag() {
    const size_t begin = pos_;
    pos_ += 2;
    const std::string_view name = Name();
    SkipSpaces();
    if (pos_ >= text_.size() || text_[pos_] != '>') return Fail("a bad end tag");
    ++pos_;
    // Must come before open_.back(), which is undefined on an empty vector.
    if (open_.empty()) return Fail("</" + std::string(name) + "> closes nothing");
    XmlElement& element = (*elements_)[open_.back()];
    if (element.name != name) {
      return Fail("</" + std::string(name) + "> closes <" + std::string(element.name) + ">");
    }
    // begin is the '<' of the end tag, so the content stops before it while end covers the whole
    // tag.
    element.content_end = begin;
    element.end = pos_;
    open_.pop_back();
    return Outcome::Ok();
  }

  std::string_view text_;
  std::vector<XmlElement>* elements_;
  std::vector<int> open_;  // the elements whose end tag is still to come, innermost last
  size_t pos_ = 0;
};

}  // namespace

Outcome OutlineXml(std::string_view text, std::vector<XmlElement>* elements) {
  return Scanner(text, elements).Run();
}

std::optional<std::string> AttributeValue(std::string_view text, const XmlElement& element,
                                          std::string_view name) {
  // The outline has checked the tag: name="value" pairs separated by spaces.
  std::string_view tag = text.substr(element.begin, element.start_tag_end - element.begin);
  // Skips '<' and the name. In <a b="c"> pos starts at 2, the name b is at 3, the quotes are at 5
  // and 7, and the value is the one byte at 6.
  size_t pos = 1 + element.name.size();
  for (;;) {
    while (pos < tag.size() && IsSpace(tag[pos])) ++pos;
    const size_t name_start = pos;
    while (pos < tag.size() && IsNameChar(tag[pos])) ++pos;
    // The '>' or '/' that ends the tag is no name character, so an empty name means the attributes
    // are used up.
    if (pos == name_start) return std::nullopt;
    const std::string_view attribute = tag.substr(name_start, pos - name_start);
    const size_t quote_at = tag.find_first_of("\"'", pos);
    // Searches for the same kind of quote that opened the value, so "it's" is not cut at the
    // apostrophe.
    const size_t close = tag.find(tag[quote_at], quote_at + 1);
    if (attribute == name) return Decode(tag.substr(quote_at + 1, close - quote_at - 1));
    pos = close + 1;
  }
}

// An element with no text gives an empty string, not nothing. Tags inside are dropped while the
// text between them is kept, so a<b>c</b> gives "ac".
std::optional<std::string> TextContent(std::string_view text, const XmlElement& element) {
  std::string out;
  const std::string_view content =
      text.substr(element.start_tag_end, element.content_end - element.start_tag_end);
  for (size_t i = 0; i < content.size();) {
    const std::string_view rest = content.substr(i);
    if (rest.starts_with("<![CDATA[")) {
      const size_t close = rest.find("]]>");
      // 9 is the length of "<![CDATA[". For <![CDATA[a&b]]> close is 12, so "a&b" is copied with
      // its '&' undecoded and i advances by 15.
      out.append(rest.substr(9, close - 9));
      i += close + 3;
    } else if (rest.starts_with("<!--")) {
      i += rest.find("-->") + 3;
    } else if (rest.starts_with("<?")) {
      i += rest.find("?>") + 2;
    } else if (rest[0] == '<') {
      // A tag: skip it, minding quoted attribute values that may hold '>'.
      size_t j = 1;
      // In <b t="x>y"> the '>' at 7 is inside quotes, so j stops at 10 and i moves on by 11.
      for (char quote = 0; j < rest.size() && (quote != 0 || rest[j] != '>'); ++j) {
        if (quote == 0 && (rest[j] == '"' || rest[j] == '\'')) {
          quote = rest[j];
        } else if (rest[j] == quote) {
          quote = 0;
        }
      }
      i += j + 1;
    } else if (rest[0] == '&') {
      const size_t length = DecodeReference(rest, &out);
      if (length == 0) return std::nullopt;
      i += length;
    } else {
      out.push_back(rest[0]);
      ++i;
    }
  }
  return out;
}

// Works in one pass over the input, so the '&' of a reference it writes is not escaped again; text
// that already holds "&lt;" becomes "&amp;lt;" and decodes back to what it was. Escaping '>' keeps
// "]]>" out of the result, which the scanner refuses in text. Quotes stay as they are, so the
// result fits between tags, not inside an attribute value.
std::string EscapeXmlText(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace lumatree::cli

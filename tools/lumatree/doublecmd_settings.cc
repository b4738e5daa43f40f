/*
 * Finds, replaces, adds and removes packer entries by cutting and splicing the original text at
 * byte offsets taken from an XML outline. Parse comes first: it stores the text, outlines it and
 * works out the line end and indentation step that added lines use. Lookups walk the outline, and
 * With and Without build on them to return a complete new text. Neither changes the stored text or
 * outline, so an edit shows up in later lookups only once its result has been parsed.
 */
#include "doublecmd_settings.h"

#include <algorithm>

namespace lumatree::cli {
namespace {

constexpr std::string_view kRootName = "doublecmd";

// Line ends are left out on purpose: LineStartBefore steps back over blanks and has to stop at the
// newline.
bool IsBlank(char c) {
  return c == ' ' || c == '\t';
}

// True for empty text too, which Without relies on when nothing stands on one side of a removed
// entry.
bool IsWhitespace(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return IsBlank(c) || c == '\n' || c == '\r'; });
}

// Where the line holding offset starts, when only blanks stand before offset on it; npos when
// something else does, or when offset is on the first line (which holds the XML declaration).
size_t LineStartBefore(std::string_view text, size_t offset) {
  size_t start = offset;
  while (start > 0 && IsBlank(text[start - 1])) --start;
  return start > 0 && text[start - 1] == '\n' ? start : std::string_view::npos;
}

char AsciiLower(char c) {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

// The size check also keeps std::equal from reading past the end of b. Bytes outside A to Z must
// match exactly, so accented letters in UTF-8 are not folded.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return AsciiLower(x) == AsciiLower(y);
         });
}

Outcome DoublecmdSettings::Parse(std::string text, DoublecmdSettings* settings) {
  // The text moves into the object before it is outlined because the outline views it; views of
  // the parameter would not do.
  settings->text_ = std::move(text);
  settings->elements_.clear();
  const std::string_view view = settings->text_;
  if (Outcome outlined = OutlineXml(view, &settings->elements_); !outlined.ok()) return outlined;
  if (settings->elements_[0].name != kRootName) {
    return Outcome::Failure("not a Double Commander settings file: its root element is <" +
                            std::string(settings->elements_[0].name) + ">, not <doublecmd>");
  }

  Layout& layout = settings->layout_;
  const size_t newline = view.find('\n');
  // The first newline decides for the whole file; testing newline > 0 keeps the look at the byte
  // before it in bounds.
  layout.line_end = newline == std::string_view::npos          ? ""
                    : newline > 0 && view[newline - 1] == '\r' ? "\r\n"
                                                               : "\n";
  // One step is how far the root's first child stands in; two spaces (the file manager's own
  // step) when that cannot be seen.
  layout.step = layout.line_end.empty() ? "" : "  ";
  // Only the root's first child is looked at, hence the break. If it starts its line with four
  // spaces, the step becomes four spaces; if it stands at the margin or shares its line, the
  // default stays.
  for (size_t i = 1; i < settings->elements_.size(); ++i) {
    if (settings->elements_[i].parent != 0) continue;
    const size_t begin = settings->elements_[i].begin;
    const size_t line_start = LineStartBefore(view, begin);
    if (line_start != std::string_view::npos && line_start < begin) {
      layout.step = view.substr(line_start, begin - line_start);
    }
    break;
  }
  return Outcome::Ok();
}

int DoublecmdSettings::FindChild(int parent, std::string_view name) const {
  // Taking -1 lets lookups be chained: a missing outer element makes the inner lookup fail as
  // well.
  if (parent < 0) return -1;
  for (size_t i = static_cast<size_t>(parent) + 1; i < elements_.size(); ++i) {
    // Elements are in document order, so the first one that begins at or after the parent's end
    // closes the search. Deeper descendants lie in that range too, which is why the parent index
    // is compared below.
    if (elements_[i].begin >= elements_[parent].end) break;
    if (elements_[i].parent == parent && elements_[i].name == name) return static_cast<int>(i);
  }
  return -1;
}

int DoublecmdSettings::FindEntry(std::string_view extension) const {
  const int list = FindChild(FindChild(0, "Plugins"), "WcxPlugins");
  if (list < 0) return -1;
  // An entry with no ArchiveExt, or one whose text cannot be had, is passed over. With duplicates
  // the first match wins, so Find, With and Without all act on the same element.
  for (size_t i = static_cast<size_t>(list) + 1; i < elements_.size(); ++i) {
    if (elements_[i].begin >= elements_[list].end) break;
    if (elements_[i].parent != list || elements_[i].name != "WcxPlugin") continue;
    const int ext = FindChild(static_cast<int>(i), "ArchiveExt");
    if (ext < 0) continue;
    const std::optional<std::string> text = TextContent(text_, elements_[ext]);
    if (text && EqualsIgnoringAsciiCase(*text, extension)) return static_cast<int>(i);
  }
  return -1;
}

std::optional<PackerEntry> DoublecmdSettings::Find(std::string_view extension) const {
  const int found = FindEntry(extension);
  if (found < 0) return std::nullopt;
  // A missing child and one without usable text both come back as an empty string.
  const auto child_text = [&](std::string_view name) {
    const int child = FindChild(found, name);
    if (child < 0) return std::string();
    return TextContent(text_, elements_[child]).value_or(std::string());
  };
  PackerEntry entry;
  entry.extension = child_text("ArchiveExt");
  entry.path = child_text("Path");
  entry.flags = child_text("Flags");
  const std::optional<std::string> enabled = AttributeValue(text_, elements_[found], "Enabled");
  // An entry without the Enabled attribute counts as disabled.
  entry.enabled = enabled && EqualsIgnoringAsciiCase(*enabled, "true");
  return entry;
}

std::string DoublecmdSettings::IndentOf(int element) const {
  const size_t begin = elements_[element].begin;
  const size_t line_start = LineStartBefore(text_, begin);
  if (line_start != std::string_view::npos) return text_.substr(line_start, begin - line_start);
  std::string indent;
  // Counts ancestors: a list inside <Plugins> inside the root has two, so with a step of two
  // spaces it gets four.
  for (int up = elements_[element].parent; up >= 0; up = elements_[up].parent)
    indent += layout_.step;
  return indent;
}

// The first line carries no indentation, since the caller places it; indent applies to the lines
// after it. With indent of four spaces and a step of two, children stand at six and the end tag at
// four.
std::string DoublecmdSettings::ElementText(std::string_view name, std::string_view attributes,
                                           const std::vector<std::string>& children,
                                           const std::string& indent) const {
  std::string out = "<" + std::string(name) + std::string(attributes);
  if (children.empty()) return out + "/>";
  out += ">";
  for (const std::string& child : children) out += layout_.line_end + indent + layout_.step + child;
  return out + layout_.line_end + indent + "</" + std::string(name) + ">";
}

// With puts this in place of the whole old element, so the result holds just Enabled and these
// three children, written even when their values are empty.
std::string DoublecmdSettings::EntryText(const PackerEntry& entry,
                                         const std::string& indent) const {
  return ElementText("WcxPlugin", entry.enabled ? " Enabled=\"True\"" : " Enabled=\"False\"",
                     {"<ArchiveExt>" + EscapeXmlText(entry.extension) + "</ArchiveExt>",
                      "<Path>" + EscapeXmlText(entry.path) + "</Path>",
                      "<Flags>" + EscapeXmlText(entry.flags) + "</Flags>"},
                     indent);
}

std::string DoublecmdSettings::Appended(int parent, const std::string& child) const {
  const XmlElement& element = elements_[parent];
  const std::string indent = IndentOf(parent);
  const std::string_view text = text_;
  if (element.empty_tag) {
    // <WcxPlugins/> opens up into a start tag, the child and an end tag.
    std::string_view start_tag = text.substr(element.begin, element.end - 2 - element.begin);
    // Dropping the space before the slash turns <WcxPlugins /> into <WcxPlugins> rather than
    // <WcxPlugins >.
    while (!start_tag.empty() &&
           (IsBlank(start_tag.back()) || start_tag.back() == '\n' || start_tag.back() == '\r')) {
      start_tag.remove_suffix(1);
    }
    return std::string(text.substr(0, element.begin)) + std::string(start_tag) + ">" +
           layout_.line_end + indent + layout_.step + child + layout_.line_end + indent + "</" +
           std::string(element.name) + ">" + std::string(text.substr(element.end));
  }
  // After the last child, on a line of its own before the line of the end tag.
  const size_t line_start = LineStartBefore(text, element.content_end);
  if (line_start != std::string_view::npos && line_start >= element.start_tag_end &&
      !layout_.line_end.empty()) {
    return std::string(text.substr(0, line_start)) + indent + layout_.step + child +
           layout_.line_end + std::string(text.substr(line_start));
  }
  // The end tag shares its line with other content, as in <WcxPlugins></WcxPlugins>, so it is
  // moved to a line of its own. In a one-line file the line end and step are both empty, and the
  // child simply goes in before the end tag.
  return std::string(text.substr(0, element.content_end)) + layout_.line_end + indent +
         layout_.step + child + layout_.line_end + indent +
         std::string(text.substr(element.content_end));
}

std::string DoublecmdSettings::With(const PackerEntry& entry) const {
  if (const int found = FindEntry(entry.extension); found >= 0) {
    const XmlElement& old = elements_[found];
    // The indentation before the old element lies outside the replaced range and stays, so only
    // the later lines of the new text need it.
    return text_.substr(0, old.begin) + EntryText(entry, IndentOf(found)) + text_.substr(old.end);
  }
  const int plugins = FindChild(0, "Plugins");
  const int list = FindChild(plugins, "WcxPlugins");
  if (list >= 0) return Appended(list, EntryText(entry, IndentOf(list) + layout_.step));
  if (plugins >= 0) {
    const std::string indent = IndentOf(plugins) + layout_.step;
    return Appended(
        plugins, ElementText("WcxPlugins", "", {EntryText(entry, indent + layout_.step)}, indent));
  }
  // Built from the inside out, each level laid out for its final depth. With a root at the margin
  // and a step of two spaces, Plugins stands at 2, WcxPlugins at 4, the entry at 6 and its
  // children at 8.
  const std::string indent = IndentOf(0) + layout_.step;
  const std::string step = layout_.step;
  const std::string list_text =
      ElementText("WcxPlugins", "", {EntryText(entry, indent + step + step)}, indent + step);
  return Appended(0, ElementText("Plugins", "", {list_text}, indent));
}

std::string DoublecmdSettings::Without(std::string_view extension) const {
  const int found = FindEntry(extension);
  if (found < 0) return text_;
  const std::string_view text = text_;
  size_t begin = elements_[found].begin;
  size_t end = elements_[found].end;
  // The element's own lines go with it when nothing else stands on them.
  const size_t line_start = LineStartBefore(text, begin);
  size_t after = end;
  while (after < text.size() && IsBlank(text[after])) ++after;
  size_t eol = 0;
  if (text.substr(after).starts_with("\r\n")) eol = 2;
  if (text.substr(after).starts_with('\n')) eol = 1;
  // Whole lines go only if blanks alone surround the element and a line end follows; otherwise
  // just its own bytes are cut. The widened range crosses nothing but blanks and one line end, so
  // it stays inside the list's content and the length subtractions below cannot wrap.
  if (line_start != std::string_view::npos && eol > 0) {
    begin = line_start;
    end = after + eol;
  }

  const XmlElement& list = elements_[elements_[found].parent];
  const std::string_view left_before = text.substr(list.start_tag_end, begin - list.start_tag_end);
  const std::string_view left_after = text.substr(end, list.content_end - end);
  // Anything else in the list, even a comment, keeps it open. Otherwise its leftover whitespace
  // goes as well.
  if (IsWhitespace(left_before) && IsWhitespace(left_after)) {
    // The -1 drops the closing > so that /> can follow, and attributes of the list survive.
    const std::string_view start_tag = text.substr(list.begin, list.start_tag_end - 1 - list.begin);
    return std::string(text.substr(0, list.begin)) + std::string(start_tag) + "/>" +
           std::string(text.substr(list.end));
  }
  return std::string(text.substr(0, begin)) + std::string(text.substr(end));
}

}  // namespace lumatree::cli

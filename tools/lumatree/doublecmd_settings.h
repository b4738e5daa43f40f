// The packer entries of Double Commander's settings file (doublecmd.xml), read and edited as
// text. The file manager keeps one <WcxPlugin> element per extension under
// <doublecmd><Plugins><WcxPlugins> and writes each one as
//
//       <WcxPlugin Enabled="True">
//         <ArchiveExt>lst</ArchiveExt>
//         <Path>/usr/lib/lumatree/lumatree.wcx</Path>
//         <Flags>31</Flags>
//       </WcxPlugin>
//
// one child per line, indented one step deeper than its parent, a plug-in added through its
// options after the others. An edit here changes that one element (or the list that holds it) in
// the file's own indentation and line ends and leaves every other byte alone: the file holds all
// of the user's settings, and its DCVersion attribute tells the file manager how to read them.
#ifndef LUMATREE_TOOLS_LUMATREE_DOUBLECMD_SETTINGS_H_
#define LUMATREE_TOOLS_LUMATREE_DOUBLECMD_SETTINGS_H_

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outcome.h"
#include "xml_outline.h"

namespace lumatree::cli {

// One <WcxPlugin> element as the file manager reads it.
struct PackerEntry {
  std::string extension;  // ArchiveExt
  std::string path;       // Path, as written (it may hold %commander_path% and the like)
  std::string flags;      // Flags, as written
  bool enabled = false;   // Enabled="True" (any case, as the file manager reads a boolean)
};

// The file manager's way of comparing names in its settings (extensions, module file names):
// ignoring ASCII case.
bool EqualsIgnoringAsciiCase(std::string_view a, std::string_view b);

class DoublecmdSettings {
 public:
  DoublecmdSettings() = default;
  // The outline views the text held here.
  DoublecmdSettings(const DoublecmdSettings&) = delete;
  DoublecmdSettings& operator=(const DoublecmdSettings&) = delete;

  // Reads text (which the object keeps). Fails when it is not well-formed XML, or when its root
  // element is not <doublecmd>: then it is some other file, and not ours to edit.
  static Outcome Parse(std::string text, DoublecmdSettings* settings);

  const std::string& text() const { return text_; }

  // The first packer entry for extension (compared ignoring ASCII case, as the file manager
  // matches extensions), which is the one the file manager uses.
  std::optional<PackerEntry> Find(std::string_view extension) const;

  // The text with entry in place of the one for its extension, or with entry added after the
  // last packer entry; the <WcxPlugins> and <Plugins> elements are made when there are none.
  std::string With(const PackerEntry& entry) const;

  // The text without the entry for extension, its lines and all (the text itself when there is
  // none). A list left empty is written <WcxPlugins/>, as the file manager writes an empty list,
  // so that adding an entry and taking it out again gives back the bytes of before.
  std::string Without(std::string_view extension) const;

 private:
  // How the file lays out its lines, for the lines an edit adds.
  struct Layout {
    std::string line_end;  // "\n", "\r\n", or "" for a file written on one line
    std::string step;      // one level of indentation
  };

  int FindChild(int parent, std::string_view name) const;
  int FindEntry(std::string_view extension) const;
  // The indentation of element's line, when element starts it; else its depth in steps.
  std::string IndentOf(int element) const;
  // The text of an element named name holding children (each already laid out at the
  // indentation indent + step), itself at indentation indent.
  std::string ElementText(std::string_view name, std::string_view attributes,
                          const std::vector<std::string>& children,
                          const std::string& indent) const;
  std::string EntryText(const PackerEntry& entry, const std::string& indent) const;
  // The text with child (laid out for the indentation IndentOf(parent) + step) added as the last
  // child of parent.
  std::string Appended(int parent, const std::string& child) const;

  std::string text_;
  std::vector<XmlElement> elements_;
  Layout layout_;
};

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_DOUBLECMD_SETTINGS_H_

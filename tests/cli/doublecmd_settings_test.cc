// The text edits of Double Commander's settings on the shapes its real file (tests/e2e) does not
// show: an empty or missing list of packers, other line ends and indentation, a file on one line,
// an entry to replace among others, escaped text, and files that are not for editing.
#include "doublecmd_settings.h"

#include <gtest/gtest.h>

#include <string>

namespace lumatree::cli {
namespace {

// Leaves the root element open, so each text built on it has to end with </doublecmd>. It ends in
// a line break, so what follows starts with its own indentation.
constexpr char kHead[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<doublecmd DCVersion=\"1.0.10\" "
    "ConfigVersion=\"13\">\n";

// None of these values holds a markup character, so EntryLines can use them as they are for the
// expected text.
PackerEntry Lumatree() {
  return {"lst", "/opt/lumatree/lumatree.wcx", "31", true};
}

// An entry as the file manager writes it, at the depth of a packer under <Plugins>.
std::string EntryLines(const PackerEntry& entry, const std::string& eol = "\n",
                       const std::string& step = "  ") {
  // The entry sits three levels down, in <doublecmd>, <Plugins> and <WcxPlugins>: 6 spaces with
  // the default step, and 8 for its fields. Values go in unescaped, so a caller that needs
  // references in the text passes them already written, such as "&amp;".
  const std::string in = step + step + step;
  return in + "<WcxPlugin Enabled=\"" + (entry.enabled ? "True" : "False") + "\">" + eol + in +
         step + "<ArchiveExt>" + entry.extension + "</ArchiveExt>" + eol + in + step + "<Path>" +
         entry.path + "</Path>" + eol + in + step + "<Flags>" + entry.flags + "</Flags>" + eol +
         in + "</WcxPlugin>" + eol;
}

std::string Parsed(const std::string& text, DoublecmdSettings* settings) {
  const Outcome parsed = DoublecmdSettings::Parse(text, settings);
  // EXPECT and not ASSERT, which can only be used in a function returning void. After a failed
  // parse the caller therefore runs on with whatever settings holds.
  EXPECT_TRUE(parsed.ok()) << parsed.message();
  return parsed.message();
}

// Each case goes round once: parse, add, parse the result, remove. Both texts are compared byte
// for byte, so a changed line end or indentation anywhere in the file fails.
TEST(DoublecmdSettingsTest, AddsInTheFilesOwnLayoutAndTakesOutAgain) {
  const PackerEntry zip = {"zip", "%commander_path%/plugins/wcx/zip/zip.wcx", "735", true};
  struct Case {
    std::string what;
    std::string before;
    std::string added;    // the text With(Lumatree()) gives
    std::string removed;  // what Without("lst") gives of that
  };
  const std::string head = kHead;
  // The sibling after the list shows that the entry goes inside <WcxPlugins> and that what follows
  // is left in place.
  const std::string tail = "    <WlxPlugins/>\n  </Plugins>\n</doublecmd>\n";
  const std::string crlf_head =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<doublecmd DCVersion=\"1.0.10\">\r\n";
  // Adding opens <WcxPlugins/> into a pair of tags, and removing the last entry folds the pair
  // back. That is why the file on one line, which starts with <WcxPlugins></WcxPlugins>, does not
  // return to its first form, while the list that still holds zip keeps both tags.
  const Case cases[] = {
      {"an empty list, as the file manager writes it",
       head + "  <Plugins>\n    <WcxPlugins/>\n" + tail,
       head + "  <Plugins>\n    <WcxPlugins>\n" + EntryLines(Lumatree()) + "    </WcxPlugins>\n" +
           tail,
       head + "  <Plugins>\n    <WcxPlugins/>\n" + tail},
      {"Windows line ends and tabs",
       crlf_head + "\t<Plugins>\r\n\t\t<WcxPlugins>\r\n" + EntryLines(zip, "\r\n", "\t") +
           "\t\t</WcxPlugins>\r\n\t</Plugins>\r\n</doublecmd>\r\n",
       crlf_head + "\t<Plugins>\r\n\t\t<WcxPlugins>\r\n" + EntryLines(zip, "\r\n", "\t") +
           EntryLines(Lumatree(), "\r\n", "\t") +
           "\t\t</WcxPlugins>\r\n\t</Plugins>\r\n</doublecmd>\r\n",
       crlf_head + "\t<Plugins>\r\n\t\t<WcxPlugins>\r\n" + EntryLines(zip, "\r\n", "\t") +
           "\t\t</WcxPlugins>\r\n\t</Plugins>\r\n</doublecmd>\r\n"},
      {"no list of packers", head + "  <Plugins>\n    <DsxPlugins/>\n  </Plugins>\n</doublecmd>\n",
       head + "  <Plugins>\n    <DsxPlugins/>\n    <WcxPlugins>\n" + EntryLines(Lumatree()) +
           "    </WcxPlugins>\n  </Plugins>\n</doublecmd>\n",
       // The empty list stays, as the file manager would write it anyway.
       head + "  <Plugins>\n    <DsxPlugins/>\n    <WcxPlugins/>\n  </Plugins>\n</doublecmd>\n"},
      {"no plug-ins at all", head + "  <Configuration/>\n</doublecmd>\n",
       head + "  <Configuration/>\n  <Plugins>\n    <WcxPlugins>\n" + EntryLines(Lumatree()) +
           "    </WcxPlugins>\n  </Plugins>\n</doublecmd>\n",
       head + "  <Configuration/>\n  <Plugins>\n    <WcxPlugins/>\n  </Plugins>\n</doublecmd>\n"},
      {"a file on one line", "<doublecmd><Plugins><WcxPlugins></WcxPlugins></Plugins></doublecmd>",
       "<doublecmd><Plugins><WcxPlugins><WcxPlugin Enabled=\"True\"><ArchiveExt>lst</ArchiveExt>"
       "<Path>/opt/lumatree/lumatree.wcx</Path><Flags>31</Flags></WcxPlugin></WcxPlugins>"
       "</Plugins></doublecmd>",
       "<doublecmd><Plugins><WcxPlugins/></Plugins></doublecmd>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DoublecmdSettings settings;
    Parsed(c.before, &settings);
    // Makes sure that With has to add here; replacing an entry is the next test's subject.
    EXPECT_FALSE(settings.Find("lst"));
    const std::string added = settings.With(Lumatree());
    EXPECT_EQ(added, c.added);

    // With returns text, so a second object reads it back. This shows that the result is well
    // formed and that Find gets the values that were put in.
    DoublecmdSettings installed;
    Parsed(added, &installed);
    const std::optional<PackerEntry> found = installed.Find("lst");
    // Guards the dereferences below; a failure ends the whole test, with the remaining cases not
    // run.
    ASSERT_TRUE(found);
    EXPECT_EQ(found->path, Lumatree().path);
    EXPECT_EQ(found->flags, "31");
    EXPECT_TRUE(found->enabled);
    EXPECT_EQ(installed.Without("lst"), c.removed);
  }
}

TEST(DoublecmdSettingsTest, ReplacesTheEntryForTheExtensionInPlace) {
  // Entries on both sides of the stale one show that the new entry takes its position and is not
  // moved to the end of the list.
  const PackerEntry zip = {"zip", "/z/zip.wcx", "735", true};
  const PackerEntry rar = {"rar", "/r/unrar.wcx", "68", true};
  // Extensions match ignoring case; the text is read with its references decoded.
  const PackerEntry stale = {"LST", "/old/A&amp;B/lumatree.wcx", "7", false};
  const std::string head = std::string(kHead) + "  <Plugins>\n    <WcxPlugins>\n";
  const std::string tail = "    </WcxPlugins>\n  </Plugins>\n</doublecmd>\n";
  DoublecmdSettings settings;
  Parsed(head + EntryLines(zip) + EntryLines(stale) + EntryLines(rar) + tail, &settings);
  const std::optional<PackerEntry> found = settings.Find("lst");
  ASSERT_TRUE(found);
  // Find returns the extension as the file spells it, not as it was asked for.
  EXPECT_EQ(found->extension, "LST");
  EXPECT_EQ(found->path, "/old/A&B/lumatree.wcx");
  EXPECT_FALSE(found->enabled);

  // A path with markup characters in it is escaped.
  PackerEntry odd = Lumatree();
  odd.path = "/opt/<R&D>/lumatree.wcx";
  // EntryLines does not escape, so the expected entry carries the path in its escaped form, while
  // odd keeps the plain one that With is given.
  PackerEntry written = odd;
  written.path = "/opt/&lt;R&amp;D&gt;/lumatree.wcx";
  const std::string replaced = settings.With(odd);
  // The whole entry is rewritten, not just its path: LST becomes lst, flags 7 become 31 and
  // Enabled turns from False to True.
  EXPECT_EQ(replaced, head + EntryLines(zip) + EntryLines(written) + EntryLines(rar) + tail);
  DoublecmdSettings again;
  Parsed(replaced, &again);
  EXPECT_EQ(again.Find("lst")->path, odd.path);
  // The entry's lines go completely, with no blank line or stray indentation left between zip and
  // rar.
  EXPECT_EQ(again.Without("lst"), head + EntryLines(zip) + EntryLines(rar) + tail);
  // An extension that is not listed gives the text back unchanged. It also shows that the call
  // before, which removed lst, left the object itself as it was.
  EXPECT_EQ(again.Without("tar"), replaced);
}

TEST(DoublecmdSettingsTest, RefusesWhatIsNotASettingsFile) {
  struct Case {
    std::string text;
    std::string message_start;
  };
  const Case cases[] = {
      {"<?xml version=\"1.0\"?>\n<config><Plugins/></config>\n",
       "not a Double Commander settings file: its root element is <config>"},
      {"", "not well-formed XML (line 1): no root element"},
      {"<doublecmd>\n  <Plugins>\n</doublecmd>\n",
       "not well-formed XML (line 3): </doublecmd> closes <Plugins>"},
      {"<doublecmd>\n  <Plugins>\n", "not well-formed XML (line 3): <Plugins> is not closed"},
      {"<doublecmd/>\n<doublecmd/>\n", "not well-formed XML (line 2): a second root element"},
      {"<doublecmd/>\ntrailing words\n", "not well-formed XML (line 2): text outside the root"},
      {"<doublecmd a=1/>", "not well-formed XML (line 1): the value of a is not quoted"},
      {"<doublecmd a=\"1\"b=\"2\"/>", "not well-formed XML (line 1): attributes of <doublecmd>"},
      {"<doublecmd>&nbsp;</doublecmd>", "not well-formed XML (line 1): a bad entity reference"},
      {"<doublecmd>&#0;</doublecmd>", "not well-formed XML (line 1): a bad entity reference"},
      {"<doublecmd><!-- open </doublecmd>", "not well-formed XML (line 1): a comment is not"},
      {"<doublecmd>x ]]> y</doublecmd>", "not well-formed XML (line 1): \"]]>\" in text"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    DoublecmdSettings settings;
    const Outcome parsed = DoublecmdSettings::Parse(c.text, &settings);
    EXPECT_FALSE(parsed.ok());
    // Only the start is compared, so several expected messages break off in mid-sentence; the full
    // message is printed on failure.
    EXPECT_TRUE(parsed.message().starts_with(c.message_start)) << parsed.message();
  }

  // What a strict reader accepts, the editing reads too: a byte order mark, a document type,
  // comments, CDATA and a '>' inside an attribute value.
  DoublecmdSettings settings;
  // Each piece would mislead a plain text search: the comment holds a <Plugins> before the real
  // one, the document type has a '>' inside its brackets, and the root tag has one inside its
  // attribute.
  Parsed(
      "\xEF\xBB\xBF<?xml version=\"1.0\"?><!DOCTYPE doublecmd [<!ENTITY x \"y\">]>"
      "<doublecmd note=\"a > b\"><!-- <Plugins> --><Plugins><WcxPlugins><WcxPlugin>"
      "<ArchiveExt><![CDATA[lst]]></ArchiveExt><Path>/p/<!-- c -->x.wcx</Path>"
      "</WcxPlugin></WcxPlugins></Plugins></doublecmd>",
      &settings);
  const std::optional<PackerEntry> found = settings.Find("lst");
  ASSERT_TRUE(found);
  // The text on both sides of the comment is joined, "/p/" and "x.wcx".
  EXPECT_EQ(found->path, "/p/x.wcx");
  // A missing <Flags> reads as empty and does not make the entry invalid.
  EXPECT_EQ(found->flags, "");
  EXPECT_FALSE(found->enabled);  // no Enabled attribute
}

}  // namespace
}  // namespace lumatree::cli

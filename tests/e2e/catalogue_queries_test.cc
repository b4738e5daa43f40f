// `lumatree find`, `duplicates`, `info` and `list --csv`: searching catalogues. The searches read
// list files themselves, so `lumatree list` (the module's reading) is their reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "e2e/lumatree_runner.h"

namespace lumatree::testing {
namespace {

// Every line of text with prefix before it.
std::string Prefixed(const std::string& prefix, const std::string& text) {
  // The text must be empty or end in LF, since each line is cut at the next LF. With the prefix
  // "p: ", a text of two lines "a" and "b" becomes "p: a" and "p: b", each keeping its LF, and
  // nothing follows the last one.
  std::string out;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    out += prefix + text.substr(start, end - start + 1);
    start = end + 1;
  }
  return out;
}

// A small drive: files, folders, a catalogued archive with a folder inside, a drive root, a line
// that starts with a TAB, and an entry without a date.
std::vector<std::string> SmallDrive() {
  // A line ending in a backslash names the folder of the lines below it until the next such line,
  // so a.JPG is Photos/a.JPG and readme.txt lies in Photos/pack.zip. "D:\" leads back to the top,
  // which is why the last file is found without a folder. The tests below spell out names, sums
  // and dates taken from these rows, so a changed row changes their expected values too.
  return {
      "notes.txt\t120\t2013.9.18\t22:49.16",
      "Photos\\\t0\t2013.9.1\t10:5.0",
      "a.JPG\t34567\t2013.9.1\t10:5.2",
      "b.jpg\t2000000\t2014.6.2\t18:0.10",
      "Photos\\pack.zip\\\t5000\t2013.8.30\t9:0.0",
      "readme.txt\t10\t2013.8.30\t8:59.58",
      "Photos\\pack.zip\\docs\\\t0",
      "x.jpg\t99",
      "D:\\",
      "\xC3\x84rger.txt\t7\t2001.1.1\t0:0.0",
  };
}

// A list of more than a few megabytes, so that a search cuts it into many pieces: long runs of
// files, archives, lines that start with a TAB, drive roots, CR LF and LF ends, and lines longer
// than a reader takes whole that cross the pieces' bounds.
std::string LargeList() {
  // The 120 folders of 900 files give 108000 ordinary lines. The extras at the end of each round
  // depend on the folder's number, and their order matters: a file added after in.jpg, with no
  // folder line between, would count as inside the archive.
  std::string text = "C:\\Big\\\r\n";
  for (int d = 0; d < 120; ++d) {
    // The day runs from 1 to 28, so the date exists in September for every d.
    text +=
        "dir" + std::to_string(d) + "\\\t0\t2013.9." + std::to_string(1 + d % 28) + "\t10:5.0\r\n";
    for (int f = 0; f < 900; ++f) {
      // 2020 is a leap year, so days 1 to 29 all exist in February. Even f ends its line in CR LF
      // and odd f in LF alone, so both kinds alternate through the whole run.
      text += "f" + std::to_string(f) + (f % 3 == 0 ? ".jpg" : ".txt") + "\t" +
              std::to_string(f * 7) + "\t2020.2." + std::to_string(1 + f % 29) + "\t23:59.58" +
              (f % 2 == 0 ? "\r\n" : "\n");
    }
    // Over two pieces long: one piece holds no line that starts in it.
    if (d % 17 == 0) text += std::string(1100 * 1024, 'L') + "\t5\r\nafter.txt\t1\r\n";
    // This holds for d = 0, 13, ..., 117, which makes 10 archives with in.jpg as the one entry of
    // each. The count of 10 in the test below rests on this step.
    if (d % 13 == 0)
      text += "dir" + std::to_string(d) + "\\pack.zip\\\t123\t2013.1.1\t0:0.0\r\nin.jpg\t1\r\n";
    // The line with an empty name ends the folder before it. For d = 0 it comes right after
    // pack.zip, and top0.jpg must not count as an entry of that archive.
    if (d % 29 == 0) text += "\t\r\ntop" + std::to_string(d) + ".jpg\t3\r\n";
    if (d % 31 == 0) text += "E:\\\r\nonE.jpg\t4\r\n";
  }
  // No folder line comes before or between these files after the last round, so they all belong to
  // dir119. The run is about a megabyte long, so a piece that begins within it has to learn its
  // folder from text further up.
  for (int f = 0; f < 60000; ++f) text += "flat" + std::to_string(f) + ".jpg\t1\r\n";
  return text;
}

// Two paths through the search are held against the same output of list: printed entries must
// agree byte for byte, counted ones in number. The large list brings in the bounds between pieces
// and the damaged lines, the small one the plain case.
TEST(FindCommand, PrintsWhatListPrintsForEveryEntryOfLargeLists) {
  TempDir dir;
  const std::string large = dir.File("large.lst");
  const std::string small = dir.File("small.lst");
  WriteFile(large, LargeList());
  WriteFile(small, ListText(dir.File("src"), SmallDrive()));

  for (const std::string& list : {large, small}) {
    SCOPED_TRACE(list);
    const RunResult listed = RunLumatree(dir, "list " + ShellQuote(list));
    ASSERT_EQ(listed.status, 0) << listed.err;
    // Searched in pieces, and (asking about archives) each list in one go.
    for (const std::string options : {"--path", "--path --type f", "--path --no-archives"}) {
      SCOPED_TRACE(options);
      const RunResult found = RunLumatree(dir, "find " + options + " '*' " + ShellQuote(list));
      // Only this option set leaves nothing out, so only its output can equal the whole listing.
      // The two others are checked for their exit status alone.
      if (options == std::string("--path")) {
        // Megabytes of output: say where they part, not all of them.
        const std::string expected = Prefixed(list + ": ", listed.out);
        // The form with both ends stops at the shorter string, so an output that was cut off is
        // reported at its end instead of being read past it.
        const auto parted =
            std::mismatch(found.out.begin(), found.out.end(), expected.begin(), expected.end());
        // This position is at most the length of either string, so both excerpts below start
        // within their text, 80 bytes before the difference or at byte 0.
        const size_t at = static_cast<size_t>(parted.first - found.out.begin());
        EXPECT_TRUE(found.out == expected)
            << "first difference at byte " << at << " of " << found.out.size() << ": "
            << found.out.substr(at < 80 ? 0 : at - 80, 160)
            << "\nexpected: " << expected.substr(at < 80 ? 0 : at - 80, 160);
      }
      // The overlong lines make the large list count as damaged, which gives status 1 although its
      // entries are still printed.
      EXPECT_EQ(found.status, list == large ? 1 : 0);
    }
    const RunResult counted = RunLumatree(dir, "find --count '*' " + ShellQuote(list));
    size_t lines = 0;
    // One LF stands for one entry, as list prints an entry per line.
    for (const char c : listed.out) lines += c == '\n';
    EXPECT_EQ(counted.out, list + ": " + std::to_string(lines) + "\n");
  }
  // The long lines are read as the module reads them, and named.
  const RunResult found = RunLumatree(dir, "find --count '*' " + ShellQuote(large));
  EXPECT_NE(found.err.find("large.lst: damaged: line "), std::string::npos) << found.err;
  EXPECT_NE(found.err.find(" is longer than 8191 characters"), std::string::npos) << found.err;

  // The entries inside archives and the others make up the whole.
  const RunResult inside = RunLumatree(dir, "find --count --in-archives '*' " + ShellQuote(large));
  const RunResult outside = RunLumatree(dir, "find --count --no-archives '*' " + ShellQuote(large));
  const RunResult all = RunLumatree(dir, "find --count '*' " + ShellQuote(large));
  // The number follows the last space, so a path with spaces does no harm, and stoull stops at the
  // LF after the digits.
  const auto count = [](const std::string& out) {
    return std::stoull(out.substr(out.rfind(' ') + 1));
  };
  EXPECT_EQ(count(inside.out), 10u);  // 10 archives, one entry each
  // The archive's own line counts as outside. If it counted on both sides or on neither, the sum
  // would miss the total by 10.
  EXPECT_EQ(count(inside.out) + count(outside.out), count(all.out));
}

// Each case runs one set of options against the small drive and compares the names in the order of
// the list, so a wrong order fails as well as a missing entry.
TEST(FindCommand, FiltersAndPatterns) {
  TempDir dir;
  const std::string list = dir.File("d.lst");
  WriteFile(list, ListText(dir.File("src"), SmallDrive()));
  // Without --path the pattern meets the last part of a name; with it, the whole path, where *
  // also crosses a slash and so reaches docs/x.jpg. Archives count as directories, hence no file
  // matches *.zip. 2M is not 2000000 bytes, so b.jpg is not found by it. --newer with 10:05:01
  // leaves out Photos at 10:05:00 and keeps a.JPG at 10:05:02. x.jpg has no date and passes
  // neither --newer nor --older.
  const struct {
    // The text goes to the shell as it stands, so the inner quotes keep the shell from expanding
    // the patterns.
    const char* args;
    const char* names;  // the entries found, each followed by a space
  } cases[] = {
      {"'*.jpg'", "Photos/a.JPG Photos/b.jpg Photos/pack.zip/docs/x.jpg "},
      {"--case '*.jpg'", "Photos/b.jpg Photos/pack.zip/docs/x.jpg "},
      {"'\xC3\xA4RGER*'", "\xC3\x84rger.txt "},
      {"'[ab].*'", "Photos/a.JPG Photos/b.jpg "},
      {"'?.jpg'", "Photos/a.JPG Photos/b.jpg Photos/pack.zip/docs/x.jpg "},
      {"--path 'photos/*.jpg'", "Photos/a.JPG Photos/b.jpg Photos/pack.zip/docs/x.jpg "},
      {"--path 'photos'", "Photos/ "},
      {"--regex '^(a|x)\\.'", "Photos/a.JPG Photos/pack.zip/docs/x.jpg "},
      {"--regex --case 'JPG$'", "Photos/a.JPG "},
      {"--type d '*'", "Photos/ Photos/pack.zip/ Photos/pack.zip/docs/ "},
      {"--type f '*.zip'", ""},
      {"--size +1000 '*'", "Photos/a.JPG Photos/b.jpg Photos/pack.zip/ "},
      {"--size -100 --type f '*'",
       "Photos/pack.zip/readme.txt Photos/pack.zip/docs/x.jpg \xC3\x84rger.txt "},
      {"--size 2M '*'", ""},
      {"--size 2000000 '*'", "Photos/b.jpg "},
      {"--newer 2013-09-01T10:05:01 '*'", "notes.txt Photos/a.JPG Photos/b.jpg "},
      {"--older 2013-09-01 --type f '*'", "Photos/pack.zip/readme.txt \xC3\x84rger.txt "},
      {"--newer 2013-01-01 --older 2014-01-01 '*.txt'", "notes.txt Photos/pack.zip/readme.txt "},
      {"--in-archives '*'",
       "Photos/pack.zip/readme.txt Photos/pack.zip/docs/ Photos/pack.zip/docs/x.jpg "},
      {"--no-archives --type f '*'", "notes.txt Photos/a.JPG Photos/b.jpg \xC3\x84rger.txt "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.args);
    const RunResult run = RunLumatree(dir, std::string("find ") + c.args + " " + ShellQuote(list));
    // Finding nothing is a success too: the case with *.zip expects status 0 and no names.
    EXPECT_EQ(run.status, 0) << run.err;
    std::string names;
    size_t start = 0;
    while (start < run.out.size()) {
      const size_t end = run.out.find('\n', start);
      // The columns keep their width for x.jpg, which has no date, so each name starts 2 + 19 + 2
      // + 14 + 2 = 39 characters after the list's path.
      const std::string line = run.out.substr(start, end - start);
      // After "LIST: ", the time, the size and the two spaces after each.
      names += line.substr(list.size() + 2 + 19 + 2 + 14 + 2) + " ";
      start = end + 1;
    }
    EXPECT_EQ(names, c.names);
  }
}

TEST(FindCommand, FormatsForPrograms) {
  TempDir dir;
  // The comma in the file name forces quotes around the list's path in CSV, while JSON takes it as
  // it is.
  const std::string list = dir.File("d,1.lst");
  WriteFile(list, ListText(dir.File("src"), SmallDrive()));
  const std::string quoted_list = "\"" + list + "\"";

  RunResult run = RunLumatree(dir, "find --json 'b.jpg' " + ShellQuote(list));
  // The expected unix_time takes the list's time as local time two hours ahead of UTC: 18:00:10 is
  // 16:00:10 UTC, or 1401724810. The other seconds in this test are worked out in the same way, so
  // they hold only in such a time zone.
  EXPECT_EQ(run.out,
            "{\"list\":\"" + list +
                "\",\"name\":\"Photos/b.jpg\",\"size\":2000000,\"time\":\"2014-06-02T18:00:10\","
                "\"unix_time\":1401724810,\"directory\":false}\n");
  run = RunLumatree(dir, "find --csv '*.zip' " + ShellQuote(list));
  EXPECT_EQ(run.out, "list,name,size,time,unix_time,directory\r\n" + quoted_list +
                         ",Photos/pack.zip/,5000,2013-08-30T09:00:00,1377846000,true\r\n");
  run = RunLumatree(dir, "find --csv 'x.jpg' " + ShellQuote(list));
  // An entry without a date leaves both time fields empty but keeps their commas, so the columns
  // stay in place.
  EXPECT_EQ(run.out, "list,name,size,time,unix_time,directory\r\n" + quoted_list +
                         ",Photos/pack.zip/docs/x.jpg,99,,,false\r\n");
  run = RunLumatree(dir, "find --count '*.jpg' " + ShellQuote(list) + " " + ShellQuote(list));
  // A list named twice is searched twice here, unlike in duplicates, which counts its places once.
  EXPECT_EQ(run.out, list + ": 3\n" + list + ": 3\n");
  run = RunLumatree(dir, "find --count --json 'nothing' " + ShellQuote(list));
  EXPECT_EQ(run.out, "{\"list\":\"" + list + "\",\"count\":0}\n");
  EXPECT_EQ(run.status, 0);

  run = RunLumatree(dir, "list --csv " + ShellQuote(list));
  // There is no list column here, as the command reads a single list.
  EXPECT_TRUE(
      run.out.starts_with("name,size,time,unix_time,directory\r\n"
                          "notes.txt,120,2013-09-18T22:49:16,1379537356,false\r\n"))
      << run.out;
}

TEST(FindCommand, DirectoriesOfListsAndListsThatCannotBeRead) {
  TempDir dir;
  const std::vector<std::string> drive = {"a.jpg\t1", "b.txt\t2"};
  WriteFile(dir.File("shelf/b.lst"), ListText("", drive));
  // The extension counts in either case, so this list is searched. notes.txt below holds a valid
  // line but is passed over because of its extension.
  WriteFile(dir.File("shelf/A.LST"), ListText("", drive));
  WriteFile(dir.File("shelf/sub/c.lst"), ListText("", drive));
  WriteFile(dir.File("shelf/notes.txt"), "a.jpg\t1\r\n");
  // The length is given because a plain literal would end at the NUL. Each of the two lines takes
  // 9 bytes, 18 in all.
  WriteFile(dir.File("shelf/z.lst"), std::string("a.jpg\t1\r\n\0binary\r\n", 18));
  const std::string shelf = dir.File("shelf");

  RunResult run = RunLumatree(
      dir, "find --count '*.jpg' " + ShellQuote(shelf) + " " + ShellQuote(dir.File("missing.lst")));
  // Byte order of the paths below the folder; the damaged list is still searched and named, the
  // missing one named; the others are searched all the same.
  EXPECT_EQ(run.out, shelf + "/A.LST: 1\n" + shelf + "/b.lst: 1\n" + shelf + "/sub/c.lst: 1\n" +
                         shelf + "/z.lst: 1\n");
  // Status 1 means that something could not be read in full, though results were printed; the
  // wrong arguments further down give 2.
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("z.lst: not a list file or damaged: line 2 holds a NUL byte"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.err.find("cannot read " + dir.File("missing.lst") + ": No such file or directory"),
            std::string::npos)
      << run.err;

  // No operand: the current directory.
  run = RunLumatree(dir, "find --count 'b.*'", "cd " + ShellQuote(shelf + "/sub") + " &&");
  EXPECT_EQ(run.out, "c.lst: 1\n");

  run = RunLumatree(dir, "find --type x '*' " + ShellQuote(shelf));
  EXPECT_EQ(run.status, 2);
  // The date is well formed, but February has no day 30, so it must be refused and not moved into
  // March.
  run = RunLumatree(dir, "find --newer 2013-02-30 '*' " + ShellQuote(shelf));
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("--newer wants a date"), std::string::npos) << run.err;
  run = RunLumatree(dir, "find '[z-a]' " + ShellQuote(shelf));
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("bad pattern"), std::string::npos) << run.err;
}

TEST(DuplicatesCommand, GroupsByNameAndSizeLargestWasteFirst) {
  TempDir dir;
  // The zero-byte empty.txt stands in both lists and must still form no group, as it wastes
  // nothing. The two spellings of IMG_1.jpg join unless --case is given.
  WriteFile(dir.File("one.lst"),
            ListText("", {"photos\\\t0", "IMG_1.jpg\t1000", "notes.txt\t10", "empty.txt\t0",
                          "photos\\old\\", "img_1.JPG\t1000"}));
  WriteFile(dir.File("two.lst"),
            ListText("", {"backup\\\t0", "IMG_1.jpg\t1000", "notes.txt\t10", "other.txt\t10",
                          "empty.txt\t0", "backup\\pack.zip\\\t1000", "in.txt\t10"}));
  const std::string lists = ShellQuote(dir.File("one.lst")) + " " + ShellQuote(dir.File("two.lst"));
  const std::string one = dir.File("one.lst") + ": ";
  const std::string two = dir.File("two.lst") + ": ";

  RunResult run = RunLumatree(dir, "duplicates " + lists);
  EXPECT_EQ(run.status, 0) << run.err;
  // The waste is the size times the places beyond the first: 2 x 1000 and 1 x 10, together the
  // 2010 bytes of the summary. A group bears the spelling of its first place, and places follow
  // the order of the lists given.
  EXPECT_EQ(run.out,
            "IMG_1.jpg  1000 bytes  3 places  2000 bytes wasted\n"
            "  " +
                one +
                "photos/IMG_1.jpg\n"
                "  " +
                one +
                "photos/old/img_1.JPG\n"
                "  " +
                two +
                "backup/IMG_1.jpg\n"
                "\n"
                "notes.txt  10 bytes  2 places  10 bytes wasted\n"
                "  " +
                one +
                "photos/notes.txt\n"
                "  " +
                two + "backup/notes.txt\n");
  EXPECT_NE(run.err.find("2 groups of duplicates, 2010 bytes"), std::string::npos) << run.err;

  // Size alone: the archive and the text files of 10 bytes join in; --min-size leaves out.
  run = RunLumatree(dir, "duplicates --by size --json " + lists);
  EXPECT_EQ(run.out.substr(0, run.out.find('\n')),
            "{\"name\":null,\"size\":1000,\"count\":4,\"wasted\":3000,\"places\":[{\"list\":\"" +
                dir.File("one.lst") + "\",\"path\":\"photos/IMG_1.jpg\"},{\"list\":\"" +
                dir.File("one.lst") + "\",\"path\":\"photos/old/img_1.JPG\"},{\"list\":\"" +
                dir.File("two.lst") + "\",\"path\":\"backup/IMG_1.jpg\"},{\"list\":\"" +
                dir.File("two.lst") + "\",\"path\":\"backup/pack.zip/\"}]}");
  // The four are notes.txt from both lists, other.txt, and in.txt inside the archive: 3 x 10 bytes
  // wasted.
  EXPECT_NE(run.out.find("\"size\":10,\"count\":4,\"wasted\":30"), std::string::npos) << run.out;
  // --case parts img_1.JPG from the other two, and 11 is just above the 10 bytes of notes.txt, so
  // one group is left.
  run = RunLumatree(dir, "duplicates --case --min-size 11 " + lists);
  EXPECT_EQ(run.out,
            "IMG_1.jpg  1000 bytes  2 places  1000 bytes wasted\n"
            "  " +
                one +
                "photos/IMG_1.jpg\n"
                "  " +
                two + "backup/IMG_1.jpg\n");
  // One list given twice holds each place once.
  run = RunLumatree(
      dir, "duplicates " + ShellQuote(dir.File("one.lst")) + " " + ShellQuote(dir.File("one.lst")));
  // notes.txt has a single place in this list, so it forms no group; counting the list twice would
  // have made one.
  EXPECT_EQ(run.out,
            "IMG_1.jpg  1000 bytes  2 places  1000 bytes wasted\n"
            "  " +
                one +
                "photos/IMG_1.jpg\n"
                "  " +
                one + "photos/old/img_1.JPG\n");
  run = RunLumatree(dir, "duplicates --by colour " + lists);
  EXPECT_EQ(run.status, 2);
}

TEST(InfoCommand, FiguresOfAList) {
  TempDir dir;
  const std::string list = dir.File("d.lst");
  WriteFile(list, ListText(dir.File("src"), SmallDrive()));
  // Written without ListText, this list has no source line, and its one file has no date, which
  // leads to "none" and "unknown" below.
  WriteFile(dir.File("bare.lst"), "x.txt\t5\r\n");

  RunResult run =
      RunLumatree(dir, "info " + ShellQuote(list) + " " + ShellQuote(dir.File("bare.lst")));
  EXPECT_EQ(run.status, 0) << run.err;
  // The bytes are 120 + 34567 + 2000000 + 5000 + 7 = 2039694. The archive counts with its own
  // size, and the 10 + 99 bytes of the files in it stand apart, so nothing is counted twice. The 6
  // files do include those two, and the directories are Photos and docs.
  EXPECT_EQ(run.out, list +
                         ":\n"
                         "  source       " +
                         dir.File("src") +
                         "/\n"
                         "  files        6\n"
                         "  directories  2\n"
                         "  archives     1\n"
                         "  bytes        2039694\n"
                         "  in archives  2 files, 109 bytes\n"
                         "  oldest       2001-01-01 00:00:00\n"
                         "  newest       2014-06-02 18:00:10\n"
                         "\n" +
                         dir.File("bare.lst") +
                         ":\n"
                         "  source       none\n"
                         "  files        1\n"
                         "  directories  0\n"
                         "  archives     0\n"
                         "  bytes        5\n"
                         "  in archives  0 files, 0 bytes\n"
                         "  oldest       unknown\n"
                         "  newest       unknown\n");
  run = RunLumatree(dir, "info --json " + ShellQuote(dir.File("bare.lst")));
  // What the text form calls none or unknown is null here, so a program can tell it from a real
  // value.
  EXPECT_EQ(run.out, "{\"list\":\"" + dir.File("bare.lst") +
                         "\",\"source\":null,\"files\":1,\"directories\":0,\"archives\":0,"
                         "\"bytes\":5,\"files_in_archives\":0,\"bytes_in_archives\":0,"
                         "\"oldest\":null,\"newest\":null}\n");
}

}  // namespace
}  // namespace lumatree::testing

// What the reference tools list of an archive, in the form FullPathLines gives our list: each
// entry as "ARCHIVE\path\tSIZE" (a directory's path ending in a backslash, with size 0), sorted.
// Times are left out: the fixtures give every entry one time, which the tests check on our side.
#ifndef LUMATREE_TESTS_LISTERS_REFERENCE_LISTING_H_
#define LUMATREE_TESTS_LISTERS_REFERENCE_LISTING_H_

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "lister_test_util.h"

namespace lumatree::testing {

// A tool's entry as a list line without its time.
struct ReferenceEntry {
  std::string path;  // with '/' separators, as the tool prints it
  uint64_t size = 0;
  bool is_directory = false;
};

// The folders a path lies in are listed too, as the list tree makes them.
inline std::vector<std::string> AsListLines(const std::string& archive,
                                            const std::vector<ReferenceEntry>& entries) {
  std::vector<std::string> lines;
  const auto add = [&](std::string line) {
    if (std::find(lines.begin(), lines.end(), line) == lines.end()) lines.push_back(line);
  };
  for (const ReferenceEntry& e : entries) {
    std::string path = e.path;
    while (path.starts_with("/")) path.erase(0, 1);
    while (!path.empty() && path.back() == '/') path.pop_back();
    if (path.empty()) continue;
    std::replace(path.begin(), path.end(), '/', '\\');
    for (size_t slash = path.find('\\'); slash != std::string::npos;
         slash = path.find('\\', slash + 1)) {
      add(archive + "\\" + path.substr(0, slash + 1) + "\t0");
    }
    if (e.is_directory) path += '\\';
    add(archive + "\\" + path + "\t" + std::to_string(e.is_directory ? 0 : e.size));
  }
  std::sort(lines.begin(), lines.end());
  return lines;
}

// Our list's lines without their date and time columns.
inline std::vector<std::string> WithoutTimes(const std::vector<std::string>& lines) {
  std::vector<std::string> out;
  for (const std::string& line : lines) {
    const size_t size_end = line.find('\t', line.find('\t') + 1);
    out.push_back(line.substr(0, size_end));
  }
  std::sort(out.begin(), out.end());
  return out;
}

// `7z l -slt`: blocks of "Key = value" lines, one block per entry after the archive's own. A
// symbolic link is listed by 7-Zip with its target's length; bsdtar and our listers give 0.
inline std::vector<ReferenceEntry> SevenZipListing(const std::string& archive_path,
                                                   std::string* modified = nullptr) {
  std::string out;
  EXPECT_EQ(RunCommand("7z l -slt " + ShellQuote(archive_path), &out), 0) << out;
  std::vector<ReferenceEntry> entries;
  const size_t start = out.find("----------");
  if (start == std::string::npos) return entries;
  std::istringstream in(out.substr(start));
  std::string line;
  ReferenceEntry current;
  bool have = false, symlink = false;
  const auto flush = [&] {
    if (have) {
      if (symlink) current.size = 0;
      entries.push_back(current);
    }
    current = {};
    have = symlink = false;
  };
  while (std::getline(in, line)) {
    if (line.starts_with("Path = ")) {
      flush();
      current.path = line.substr(7);
      have = true;
    } else if (line.starts_with("Size = ")) {
      current.size = std::stoull("0" + line.substr(7));
    } else if (line.starts_with("Folder = +")) {
      current.is_directory = true;
    } else if (line.starts_with("Attributes = ")) {
      const std::string attributes = line.substr(13);
      if (attributes.starts_with("D")) current.is_directory = true;
      if (attributes.find(" l") != std::string::npos) symlink = true;
    } else if (line.starts_with("Modified = ") && modified != nullptr && modified->empty()) {
      *modified = line.substr(11);
    }
  }
  flush();
  return entries;
}

// `bsdtar -tvf`: "MODE LINKS OWNER GROUP SIZE MONTH DAY YEAR-OR-TIME NAME", a symbolic link's name
// followed by " -> TARGET", a hard link's by " link to TARGET". A hard link stored without data is
// given its target's size, as our listers give it (what it extracts to). strip_dot drops the "./"
// in front of the paths of a package's files.
inline std::vector<ReferenceEntry> BsdtarListing(const std::string& command_or_path,
                                                 bool strip_dot = false, bool is_command = false) {
  std::string out;
  const std::string command =
      is_command ? command_or_path : "bsdtar -tvf " + ShellQuote(command_or_path);
  EXPECT_EQ(RunCommand(command + " 2>/dev/null", &out), 0) << out;
  std::vector<ReferenceEntry> entries;
  std::map<std::string, uint64_t> sizes;
  std::istringstream in(out);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string mode, links, owner, group, size, month, day, year;
    if (!(fields >> mode >> links >> owner >> group >> size >> month >> day >> year)) continue;
    std::string name;
    std::getline(fields, name);
    name.erase(0, name.find_first_not_of(' '));
    ReferenceEntry e;
    e.is_directory = mode.starts_with("d");
    e.size = std::stoull(size);
    std::string target;
    if (mode.starts_with("l")) {
      name = name.substr(0, name.find(" -> "));
    } else if (const size_t link = name.find(" link to "); link != std::string::npos) {
      target = name.substr(link + 9);
      name.resize(link);
    }
    if (strip_dot) {
      while (name.starts_with("./")) name.erase(0, 2);
      while (target.starts_with("./")) target.erase(0, 2);
      if (name == ".") continue;
    }
    if (!target.empty() && sizes.count(target) != 0) e.size = std::max(e.size, sizes[target]);
    sizes[name] = e.size;
    e.path = name;
    entries.push_back(e);
  }
  return entries;
}

}  // namespace lumatree::testing

#endif  // LUMATREE_TESTS_LISTERS_REFERENCE_LISTING_H_

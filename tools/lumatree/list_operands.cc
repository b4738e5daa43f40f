/*
 * Turns command-line operands into one flat vector of paths. ExpandListOperands passes plain
 * operands through and hands directories to Collect, which recurses and appends to a shared
 * vector. Unreadable directories add a message next to the results instead of stopping the walk,
 * and ListsToRead prints those messages and reduces them to a flag.
 */
#include "list_operands.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "file_system.h"

namespace lumatree::cli {
namespace {

namespace fs = std::filesystem;

// The length check keeps the substr start from wrapping below zero; a file named just ".lst"
// passes.
bool IsListName(const std::string& name) {
  if (name.size() < 4) return false;
  std::string extension = name.substr(name.size() - 4);
  for (char& c : extension) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  return extension == ".lst";
}

// Collects the lists below dir (relative paths with '/', from prefix) into found.
void Collect(const fs::path& dir, const std::string& prefix, const std::string& shown,
             std::vector<std::string>* found, std::vector<std::string>* problems) {
  std::error_code error;
  fs::directory_iterator it(dir, error);
  if (error) {
    problems->push_back("cannot read directory " + shown + ": " + error.message());
    return;
  }
  for (; it != fs::directory_iterator(); it.increment(error)) {
    if (error) break;
    const std::string name = it->path().filename().string();
    const std::string relative = prefix.empty() ? name : prefix + "/" + name;
    std::error_code kind_error;
    // Asked before is_directory, which follows links and would send the walk into a linked
    // directory.
    if (it->is_symlink(kind_error)) {
      // A link to a list is read; a link to a directory is not walked (it may lead in a loop).
      if (IsListName(name) && !it->is_directory(kind_error)) found->push_back(relative);
    } else if (it->is_directory(kind_error)) {
      Collect(it->path(), relative, JoinPath(shown, name), found, problems);
    } else if (IsListName(name)) {
      found->push_back(relative);
    }
  }
  // A failed increment also ends the loop, so it is reported here; entries found before it stay in
  // found.
  if (error) problems->push_back("cannot read directory " + shown + ": " + error.message());
}

}  // namespace

std::vector<std::string> ExpandListOperands(const std::vector<std::string>& operands,
                                            std::vector<std::string>* problems) {
  // The empty string stands for the current directory, so results read "a/x.lst", not "./a/x.lst".
  const std::vector<std::string> given = operands.empty() ? std::vector<std::string>{""} : operands;
  std::vector<std::string> lists;
  for (const std::string& operand : given) {
    std::error_code error;
    const fs::path path = operand.empty() ? fs::path(".") : fs::path(operand);
    // A path that does not exist also passes as a list, leaving the failure to whoever opens it.
    if (!operand.empty() && !fs::is_directory(path, error)) {
      lists.push_back(operand);
      continue;
    }
    std::vector<std::string> found;
    Collect(path, "", operand.empty() ? "." : operand, &found, problems);
    // Directory iteration order is unspecified. Sorting per operand keeps the operands' own order,
    // and a list reached twice stays twice.
    std::sort(found.begin(), found.end());
    for (const std::string& relative : found) {
      lists.push_back(operand.empty() ? relative : JoinPath(operand, relative));
    }
  }
  return lists;
}

std::vector<std::string> ListsToRead(const std::vector<std::string>& operands, bool* problems) {
  std::vector<std::string> unreadable;
  std::vector<std::string> lists = ExpandListOperands(operands, &unreadable);
  for (const std::string& problem : unreadable) {
    std::fprintf(stderr, "lumatree: %s\n", problem.c_str());
  }
  // Never reset to false, so the caller must initialise it.
  if (!unreadable.empty()) *problems = true;
  return lists;
}

}  // namespace lumatree::cli

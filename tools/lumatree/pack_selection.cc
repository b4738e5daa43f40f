#include "pack_selection.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "file_system.h"

namespace lumatree::cli {
namespace {

// The parts of a '/'-separated path, "." and empty ones dropped.
std::vector<std::string_view> PartsOf(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

Outcome CurrentDirectory(std::string* directory) {
  std::string buffer(4096, '\0');
  while (getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) {
      return Outcome::Failure("cannot find the current directory: " + LastErrorText());
    }
    buffer.resize(buffer.size() * 2);
  }
  buffer.resize(buffer.find('\0'));
  *directory = NormalAbsolutePath(WithSlashes(buffer));
  return Outcome::Ok();
}

std::string Absolute(const std::string& base, std::string_view path) {
  if (RootLength(path) > 0) return NormalAbsolutePath(path);
  return NormalAbsolutePath(JoinPath(base, path));
}

// The root of a normal absolute path ("/", or on Windows "C:/" and "//server/share/").
std::string_view RootOf(std::string_view path) {
  return path.substr(0, RootLength(path));
}

// True when path is directory or lies below it; *relative gets the rest ("" for the directory).
bool Below(std::string_view directory, std::string_view path, std::string* relative) {
  if (directory.size() == RootLength(directory)) {
    if (RootOf(path) != directory) return false;
    relative->assign(path.substr(directory.size()));
    return true;
  }
  if (!path.starts_with(directory)) return false;
  if (path.size() == directory.size()) {
    relative->clear();
    return true;
  }
  if (path[directory.size()] != '/') return false;
  relative->assign(path.substr(directory.size() + 1));
  return true;
}

// The deepest directory that holds the parent folder of every path.
std::string CommonParent(const std::vector<std::string>& paths) {
  std::vector<std::string_view> common;
  bool first = true;
  const std::string_view root = paths.empty() ? std::string_view("/") : RootOf(paths.front());
  for (const std::string& path : paths) {
    // Paths on different drives share nothing: the first one's root is then as far as we go.
    if (RootOf(path) != root) return std::string(root);
    std::vector<std::string_view> parts = PartsOf(std::string_view(path).substr(root.size()));
    if (!parts.empty()) parts.pop_back();  // its parent folder
    if (first) {
      common = parts;
      first = false;
      continue;
    }
    const auto [mismatch, ignored] =
        std::mismatch(common.begin(), common.end(), parts.begin(), parts.end());
    common.erase(mismatch, common.end());
  }
  std::string joined(root);
  for (std::string_view part : common) {
    if (joined.back() != '/') joined += '/';
    joined += part;
  }
  return joined;
}

}  // namespace

std::string NormalAbsolutePath(std::string_view path) {
  std::string root(RootOf(path));
  if (root.empty()) root = "/";
  if (root.back() != '/') root += '/';  // "C:" alone names the drive's root here
  std::vector<std::string_view> kept;
  for (std::string_view part : PartsOf(path.substr(RootLength(path)))) {
    if (part == "..") {
      if (!kept.empty()) kept.pop_back();
    } else {
      kept.push_back(part);
    }
  }
  std::string normal = root;
  for (std::string_view part : kept) {
    if (normal.back() != '/') normal += '/';
    normal += part;
  }
  return normal;
}

Outcome NormalSubPath(std::string_view given, std::optional<std::string>* sub_path) {
  std::string joined;
  for (std::string_view part : PartsOf(given)) {
    if (part == "..")
      return Outcome::Usage("--subpath may not hold a '..' part: " + std::string(given));
    if (!joined.empty()) joined += '/';
    joined += part;
  }
  if (joined.empty()) {
    sub_path->reset();
  } else {
    *sub_path = std::move(joined);
  }
  return Outcome::Ok();
}

Outcome ResolveSelection(const std::vector<std::string>& operands,
                         const std::optional<std::string>& source_dir, PackSelection* selection) {
  std::string current;
  if (Outcome found = CurrentDirectory(&current); !found.ok()) return found;

  std::string base = current;
  if (source_dir) {
    base = Absolute(current, *source_dir);
    struct stat info;
    if (stat(base.c_str(), &info) != 0) {
      return Outcome::Failure("cannot pack from " + *source_dir + ": " + LastErrorText());
    }
    if (!S_ISDIR(info.st_mode)) {
      return Outcome::Failure("cannot pack from " + *source_dir + ": it is not a directory");
    }
  }

  // Without -C, names that are all inside the current directory are taken from it; an absolute
  // one, or one that leads out ("../x"), is taken from its parent folder like a file manager's.
  std::vector<std::string> paths;
  bool from_parents = false;
  std::string ignored;
  for (const std::string& name : operands) {
    paths.push_back(Absolute(base, name));
    from_parents = from_parents || RootLength(name) > 0 || !Below(base, paths.back(), &ignored);
  }
  selection->source = source_dir || !from_parents ? base : CommonParent(paths);

  selection->names.clear();
  for (size_t i = 0; i < operands.size(); ++i) {
    std::string relative;
    if (!Below(selection->source, paths[i], &relative)) {
      return Outcome::Failure("cannot pack " + operands[i] + ": it is not inside " +
                              (source_dir ? *source_dir : selection->source));
    }
    selection->names.push_back({std::move(relative), operands[i]});
  }
  return Outcome::Ok();
}

}  // namespace lumatree::cli

#include "host/deletion.h"

#include "listfile/list_reader.h"
#include "listfile/list_tree.h"
#include "listfile/pack_driver.h"
#include "lumatree/packer_api.h"
#include "platform/text_file.h"

namespace lumatree {
namespace {

// The node a whole path names, or kNoNode.
NodeIndex FindPath(const ListTree& tree, std::string_view path) {
  NodeIndex node = 0;
  while (!path.empty()) {
    const size_t slash = path.find('\\');
    const size_t length =
        slash == std::string_view::npos || slash + 1 >= path.size() ? path.size() : slash + 1;
    node = tree.FindChild(node, path.substr(0, length));
    if (node == kNoNode) return kNoNode;
    path.remove_prefix(length);
  }
  return node == 0 ? kNoNode : node;
}

// Removes the entry the host named. The reader reports absolute entries (of a list without a
// source path line) without their drive root, so a name that matches no relative entry is looked
// for below each drive root of the list.
void RemoveEntry(ListTree& tree, std::string_view name) {
  if (FindPath(tree, name) != kNoNode) {
    tree.Remove(name);
    return;
  }
  std::string absolute;
  for (NodeIndex root = tree.FirstChild(); root != kNoNode; root = tree.Node(root).Next) {
    if (!IsDriveRoot(tree.Name(root))) continue;
    absolute.assign(tree.Name(root));
    absolute.append(name);
    if (FindPath(tree, absolute) != kNoNode) {
      tree.Remove(absolute);
      return;
    }
  }
}

}  // namespace

int DeleteFiles(ModuleState& state, std::string_view list_path, NameSource& names) {
  std::unique_ptr<ListTree> tree;
  {
    Result<TextLineReader> lines = TextLineReader::Open(list_path);
    if (!lines.ok()) return kPackerEOpen;
    ListStream stream(std::move(lines).value());
    if (!LoadListFile(state, &tree, stream).ok()) return kPackerEOpen;
  }
  AtomicFileWriter writer;
  if (!writer.Open(list_path).ok()) return kPackerEOpen;

  std::string name;
  while (names.Next(&name)) {
    if (name.size() > kMaxPathLength) name.resize(kMaxPathLength);
    // "photos\*.*" names the directory photos\ .
    if (name.size() > 4 && name.compare(name.size() - 3, 3, "*.*") == 0) {
      name.resize(name.size() - 3);
    }
    RemoveEntry(*tree, name);
  }

  WriteList(state, *tree, writer);
  if (!writer.Commit().ok()) return kPackerEOpen;
  return kPackerOk;
}

}  // namespace lumatree

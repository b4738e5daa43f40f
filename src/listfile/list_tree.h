// The list tree: the entries of one list file in memory while the list is built or changed.
//
// Entries are keyed by their backslash-separated path. An insert creates the missing parent
// directories on its own ("implicit" nodes), a later insert of the same path replaces the earlier
// one (and what was catalogued below it), and the tree is written in the order the list format
// wants: at each level the file lines first, then each directory with its own contents.
//
// Storage. A catalogue may hold millions of entries, all in memory while it is written, so a node
// takes 32 bytes: nodes live in blocks and refer to each other by index, names live in a shared
// arena that a node addresses by offset, and children are found through one hash index keyed by
// (parent, name) instead of a walk along the siblings. Siblings keep their order of creation in a
// doubly linked chain whose first link points back to the last, so a chain is appended to and
// unlinked from in constant time without fields for its end or for the parent. Removed nodes are
// unlinked and dropped from the index; their storage is reclaimed when the tree goes.
#ifndef LUMATREE_LISTFILE_LIST_TREE_H_
#define LUMATREE_LISTFILE_LIST_TREE_H_

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/status.h"

namespace lumatree {

class Settings;
class ListStream;
struct ModuleState;

using NodeIndex = uint32_t;
inline constexpr NodeIndex kNoNode = 0;  // index 0 is the tree's root, never a child

struct ListNode {
  uint32_t SizeLow = 0;
  uint32_t SizeHigh = 0;
  uint32_t Time = 0;         // DOS time word
  NodeIndex Next = kNoNode;  // next sibling, in order of creation
  // The sibling before; the first child's is the last child.
  NodeIndex previous = kNoNode;
  NodeIndex FirstChild = kNoNode;
  // The node's own path component, in the tree's name arena (ListTree::Name reads it). Its offset
  // there takes 40 bits, low 32 first: 32 alone would end at 4 GB of names, which a list of half
  // a million names of 8,000 characters reaches.
  uint32_t name_offset = 0;
  uint16_t name_length = 0;  // a component is cut to kMaxPathLength
  uint8_t name_offset_high = 0;
  bool IsDirectory : 1 = false;  // as given to Insert (true for implicit parents); never read back
  bool Implicit : 1 = false;     // created only as the parent of a deeper entry
  // An archive from which nothing was listed: written as a file line.
  bool ListedAsFile : 1 = false;

  uint64_t NameOffset() const { return uint64_t{name_offset_high} << 32 | name_offset; }
};
// A million entries take 32 MB of nodes; every byte more is another megabyte.
static_assert(sizeof(ListNode) == 32);

// Receives the lines of a written list.
class LineSink {
 public:
  virtual ~LineSink() = default;
  virtual void Write(std::string_view text) = 0;
};

// The nodes of a tree, in blocks that never move once allocated: growing copies nothing, and each
// page is touched once, when the first node in it is written (blocks are not zero-filled).
class NodeStore {
 public:
  NodeStore() = default;
  NodeStore(const NodeStore&) = delete;
  NodeStore& operator=(const NodeStore&) = delete;

  ListNode& operator[](NodeIndex index) { return Block(index)[index & kBlockMask]; }
  const ListNode& operator[](NodeIndex index) const { return const_cast<NodeStore&>(*this)[index]; }
  size_t size() const { return size_; }
  void push_back(const ListNode& node);
  void clear() {
    blocks_.clear();
    size_ = 0;
  }

 private:
  static constexpr size_t kBlockBits = 14;  // 16,384 nodes, 512 KiB of address space a block
  static constexpr size_t kBlockNodes = size_t{1} << kBlockBits;
  static constexpr size_t kBlockMask = kBlockNodes - 1;
  static_assert(std::is_trivially_destructible_v<ListNode>);

  ListNode* Block(NodeIndex index) {
    return reinterpret_cast<ListNode*>(blocks_[index >> kBlockBits].get());
  }

  std::vector<std::unique_ptr<std::byte[]>> blocks_;
  size_t size_ = 0;
};

class ListTree {
 public:
  ListTree();
  ~ListTree();
  ListTree(const ListTree&) = delete;
  ListTree& operator=(const ListTree&) = delete;

  // Inserts or updates the entry named prefix + path (cut to 8191 characters). Returns the node
  // touched: the entry itself, also after parents were created for it.
  NodeIndex Insert(std::string_view prefix, std::string_view path, uint32_t size_low,
                   uint32_t size_high, uint32_t time, int is_directory);

  // Removes the node that path names, with everything below it. A directory must be named with
  // its trailing backslash. Returns true when the top-level component matched.
  bool Remove(std::string_view path);

  // Writes every node as list lines. path_buffer must be empty; it holds the enclosing directory's
  // path while a level is written and is empty again afterwards.
  void Write(LineSink& out, Settings& settings, std::string& path_buffer);

  // Makes room in the index for this many more entries.
  void Reserve(size_t more);

  // Frees every node.
  void Clear();

  // The node most recently created or updated by Insert, or kNoNode.
  NodeIndex LastTouchedNode() const { return last_touched_; }
  ListNode& Node(NodeIndex index) { return nodes_[index]; }
  const ListNode& Node(NodeIndex index) const { return nodes_[index]; }
  // The node's own path component: "c.txt", or "b\" for a directory.
  std::string_view Name(NodeIndex index) const { return NameOf(nodes_[index]); }
  std::string_view NameOf(const ListNode& node) const {
    if (node.name_length == 0) return {};
    const uint64_t offset = node.NameOffset();
    return std::string_view(
        name_blocks_[offset >> kNameBlockBits].get() + (offset & kNameBlockMask), node.name_length);
  }
  // Whether the node is a directory is decided by the trailing backslash of its name alone.
  bool NameIsDirectory(const ListNode& node) const {
    const std::string_view name = NameOf(node);
    return !name.empty() && name.back() == '\\';
  }
  NodeIndex FirstChild() const { return nodes_[0].FirstChild; }
  // Finds the child of parent named exactly name, or kNoNode.
  NodeIndex FindChild(NodeIndex parent, std::string_view name) const;
  // Finds the entry at prefix + path (in the form Insert takes), or kNoNode.
  NodeIndex Find(std::string_view prefix, std::string_view path) const;
  // Live nodes, the root not counted.
  size_t size() const { return live_nodes_; }

 private:
  struct Slot {
    uint32_t hash = 0;
    NodeIndex node = kNoNode;  // kNoNode: empty; kTombstone: removed
  };
  static constexpr NodeIndex kTombstone = 0xFFFFFFFFu;

  // Names are copied into blocks of this size; a name never straddles two.
  static constexpr size_t kNameBlockBits = 20;
  static constexpr size_t kNameBlockSize = size_t{1} << kNameBlockBits;
  static constexpr uint64_t kNameBlockMask = kNameBlockSize - 1;
  static constexpr uint64_t kNameOffsetLimit = uint64_t{1} << 40;

  NodeIndex CreateChild(NodeIndex parent, std::string_view name, uint32_t size_low,
                        uint32_t size_high, uint32_t time, int is_directory);
  void Update(NodeIndex node, std::string_view rest, uint32_t size_low, uint32_t size_high,
              uint32_t time, int is_directory);
  void RemoveChildren(NodeIndex node);
  void Append(NodeIndex parent, NodeIndex child);
  // Records that the insert under way passed through (or created) directory node, whose component
  // lies in path_buffer_.
  void NoteWalked(std::string_view component, NodeIndex node);
  void ForgetWalk() {
    walked_.clear();
    walked_path_.clear();
  }
  void Unlink(NodeIndex parent, NodeIndex node);
  // Copies name into the arena; its offset there.
  uint64_t StoreName(std::string_view name);

  static uint32_t Hash(NodeIndex parent, std::string_view name);
  void IndexInsert(NodeIndex node, uint32_t hash);
  void IndexErase(NodeIndex parent, NodeIndex node);
  void GrowIndex();
  void Rehash(size_t size);

  void WriteLevel(NodeIndex first, LineSink& out, Settings& settings, std::string& path_buffer);

  NodeStore nodes_;
  std::vector<Slot> slots_;
  size_t used_slots_ = 0;  // live entries and tombstones
  size_t live_nodes_ = 0;
  std::vector<std::unique_ptr<char[]>> name_blocks_;
  size_t block_used_ = kNameBlockSize;  // in the last block: none yet, so the first name opens one
  std::string path_buffer_;
  NodeIndex last_touched_ = kNoNode;
  // The directories the last insert passed through, each with the offset just past its backslash
  // in walked_path_ (that insert's path). Consecutive lines of a list mostly share their leading
  // directories, so the next insert starts below them instead of at the root. Forgotten whenever a
  // node may have gone.
  struct Walked {
    size_t end;
    NodeIndex node;
  };
  std::vector<Walked> walked_;
  std::string walked_path_;
};

// Reads a whole list file into a new tree stored in *slot (replacing what was there), through the
// list reader with LoadingList set. Afterwards ColumnsToList holds the widest line's column count
// and SourcePathLine the file's source path line. Fails only when the file could not be read to
// its end (a read error): a caller must then not write the tree over the file.
Status LoadListFile(ModuleState& state, std::unique_ptr<ListTree>* slot, ListStream& stream);

}  // namespace lumatree

#endif  // LUMATREE_LISTFILE_LIST_TREE_H_

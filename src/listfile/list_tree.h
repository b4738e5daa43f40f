// The list tree: the entries of one list file in memory while the list is built or changed.
//
// Entries are keyed by their backslash-separated path. An insert creates the missing parent
// directories on its own ("implicit" nodes), a later insert of the same path replaces the earlier
// one (and what was catalogued below it), and the tree is written in the order the list format
// wants: at each level the file lines first, then each directory with its own contents.
//
// Storage. A catalogue may hold millions of entries, so nodes live in one vector and refer to each
// other by index, names live in a shared arena, and children are found through one hash index
// keyed by (parent, name) instead of a walk along the siblings. Siblings keep their order of
// creation in a doubly linked chain. Removed nodes are unlinked and dropped from the index; their
// storage is reclaimed when the tree goes.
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
  const char* name = nullptr;  // the node's own path component, in the tree's name arena
  uint32_t name_length = 0;
  uint32_t SizeLow = 0;
  uint32_t SizeHigh = 0;
  uint32_t Time = 0;  // DOS time word
  NodeIndex parent = kNoNode;
  NodeIndex Next = kNoNode;  // next sibling, in order of creation
  NodeIndex previous = kNoNode;
  NodeIndex FirstChild = kNoNode;
  NodeIndex last_child = kNoNode;
  uint8_t IsDirectory = 0;    // as given to Insert (1 for implicit parents); kept, never read back
  bool Implicit = false;      // created only as the parent of a deeper entry
  bool ListedAsFile = false;  // an archive from which nothing was listed: written as a file line

  std::string_view Name() const { return std::string_view(name, name_length); }
  // Whether the node is a directory is decided by the trailing backslash of its name alone.
  bool NameIsDirectory() const { return name_length > 0 && name[name_length - 1] == '\\'; }
};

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
  static constexpr size_t kBlockBits = 14;  // 16,384 nodes, 768 KiB of address space a block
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

  NodeIndex CreateChild(NodeIndex parent, std::string_view name, uint32_t size_low,
                        uint32_t size_high, uint32_t time, int is_directory);
  void Update(NodeIndex node, std::string_view rest, uint32_t size_low, uint32_t size_high,
              uint32_t time, int is_directory);
  void RemoveChildren(NodeIndex node);
  // Records that the insert under way passed through (or created) directory node, whose component
  // lies in path_buffer_.
  void NoteWalked(std::string_view component, NodeIndex node);
  void ForgetWalk() {
    walked_.clear();
    walked_path_.clear();
  }
  void Unlink(NodeIndex node);
  const char* StoreName(std::string_view name);

  static uint32_t Hash(NodeIndex parent, std::string_view name);
  void IndexInsert(NodeIndex node, uint32_t hash);
  void IndexErase(NodeIndex node);
  void GrowIndex();
  void Rehash(size_t size);

  void WriteLevel(NodeIndex first, LineSink& out, Settings& settings, std::string& path_buffer);

  NodeStore nodes_;
  std::vector<Slot> slots_;
  size_t used_slots_ = 0;  // live entries and tombstones
  size_t live_nodes_ = 0;
  std::vector<std::unique_ptr<char[]>> name_blocks_;
  size_t block_left_ = 0;
  char* block_next_ = nullptr;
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

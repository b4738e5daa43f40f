#include "listfile/list_tree.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

#include "listfile/list_line.h"
#include "listfile/list_reader.h"
#include "listfile/module_state.h"
#include "settings/settings.h"

namespace lumatree {
namespace {

// The index grows when live entries and tombstones fill this share of it...
constexpr size_t kMaxLoadPercent = 60;
// ...to the smallest size that live entries fill to at most this share. Without tombstones that is
// twice the size; with many, it may be the same size, but always leaves a fifth of it free for
// inserts before the next rehash, so rehashing stays in proportion to the inserts.
constexpr size_t kRehashedLoadPercent = 40;
// The most entries a Reserve call makes room for.
constexpr size_t kMaxReserve = size_t{1} << 24;

// The first component of a path and what follows it: "a\b\c.txt" gives "a\" and "b\c.txt";
// "a\b\" gives "a\" and "b\"; "b\" and "c.txt" are single components.
struct Split {
  std::string_view component;
  std::string_view rest;
};

Split SplitPath(std::string_view path) {
  const size_t slash = path.find('\\');
  if (slash == std::string_view::npos || slash + 1 >= path.size()) return {path, {}};
  return {path.substr(0, slash + 1), path.substr(slash + 1)};
}

}  // namespace

void NodeStore::push_back(const ListNode& node) {
  if ((size_ & kBlockMask) == 0) {
    // Not value-initialised: a fresh block of this size is mapped on demand, page by page.
    blocks_.push_back(std::unique_ptr<std::byte[]>(new std::byte[kBlockNodes * sizeof(ListNode)]));
  }
  new (&Block(static_cast<NodeIndex>(size_))[size_ & kBlockMask]) ListNode(node);
  ++size_;
}

ListTree::ListTree() {
  nodes_.push_back(ListNode());  // the root
  slots_.resize(64);
}

ListTree::~ListTree() = default;

void ListTree::Clear() {
  nodes_.clear();
  nodes_.push_back(ListNode());
  slots_.assign(64, Slot());
  used_slots_ = 0;
  live_nodes_ = 0;
  name_blocks_.clear();
  block_used_ = kNameBlockSize;
  last_touched_ = kNoNode;
  ForgetWalk();
}

uint64_t ListTree::StoreName(std::string_view name) {
  static_assert(kMaxPathLength < kNameBlockSize, "a component must fit a block");
  if (name.empty()) return 0;
  if (name.size() > kNameBlockSize - block_used_) {
    if (uint64_t{name_blocks_.size() + 1} << kNameBlockBits > kNameOffsetLimit) {
      throw std::length_error("list tree: more names than a node can address");
    }
    // Not zero-filled: every byte handed out is written first. The end of the block before, too
    // short for this name, stays unused.
    name_blocks_.push_back(std::unique_ptr<char[]>(new char[kNameBlockSize]));
    block_used_ = 0;
  }
  const uint64_t offset = (uint64_t{name_blocks_.size() - 1} << kNameBlockBits) | block_used_;
  std::memcpy(name_blocks_.back().get() + block_used_, name.data(), name.size());
  block_used_ += name.size();
  return offset;
}

uint32_t ListTree::Hash(NodeIndex parent, std::string_view name) {
  // FNV-1a over the parent's index and the name's bytes. Each step (xor, multiplication by an odd
  // number) is a one-to-one map of 32-bit values, so children of the same name under different
  // parents never share a hash: FindChild relies on it, since nodes do not record their parent.
  uint32_t h = 2166136261u ^ parent;
  h *= 16777619u;
  for (const char c : name) {
    h ^= static_cast<unsigned char>(c);
    h *= 16777619u;
  }
  return h;
}

NodeIndex ListTree::FindChild(NodeIndex parent, std::string_view name) const {
  const uint32_t hash = Hash(parent, name);
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    const Slot& slot = slots_[i];
    if (slot.node == kNoNode) return kNoNode;
    if (slot.node == kTombstone || slot.hash != hash) continue;
    if (Name(slot.node) == name) return slot.node;
  }
}

NodeIndex ListTree::Find(std::string_view prefix, std::string_view path) const {
  std::string full(prefix);
  full.append(path);
  if (full.size() > kMaxPathLength) full.resize(kMaxPathLength);
  std::string_view rest = full;
  NodeIndex node = 0;
  while (!rest.empty()) {
    const Split split = SplitPath(rest);
    node = FindChild(node, split.component);
    if (node == kNoNode) return kNoNode;
    rest = split.rest;
  }
  return node;
}

void ListTree::IndexInsert(NodeIndex node, uint32_t hash) {
  if ((used_slots_ + 1) * 100 > slots_.size() * kMaxLoadPercent) GrowIndex();
  const size_t mask = slots_.size() - 1;
  size_t i = hash & mask;
  while (slots_[i].node != kNoNode && slots_[i].node != kTombstone) i = (i + 1) & mask;
  if (slots_[i].node == kNoNode) ++used_slots_;
  slots_[i] = Slot{hash, node};
}

void ListTree::IndexErase(NodeIndex parent, NodeIndex node) {
  const uint32_t hash = Hash(parent, Name(node));
  const size_t mask = slots_.size() - 1;
  for (size_t i = hash & mask; slots_[i].node != kNoNode; i = (i + 1) & mask) {
    if (slots_[i].node == node) {
      slots_[i].node = kTombstone;
      return;
    }
  }
}

void ListTree::GrowIndex() {
  // Live entries decide the new size; tombstones are dropped on the way. Growing further than
  // one doubling would leave most of a big index empty: for a million entries, 32 MB where 16 MB
  // hold them at under half load.
  size_t size = slots_.size();
  while ((live_nodes_ + 1) * 100 > size * kRehashedLoadPercent) size *= 2;
  Rehash(size);
}

void ListTree::Reserve(size_t more) {
  // A hint from a lister; bounded so that a wrong one costs little.
  more = more < kMaxReserve ? more : kMaxReserve;
  size_t size = slots_.size();
  while ((live_nodes_ + more + 1) * 100 > size * kMaxLoadPercent) size *= 2;
  if (size > slots_.size()) Rehash(size);
}

void ListTree::Rehash(size_t size) {
  std::vector<Slot> old(size);
  old.swap(slots_);
  used_slots_ = 0;
  const size_t mask = slots_.size() - 1;
  for (const Slot& slot : old) {
    if (slot.node == kNoNode || slot.node == kTombstone) continue;
    size_t i = slot.hash & mask;
    while (slots_[i].node != kNoNode) i = (i + 1) & mask;
    slots_[i] = slot;
    ++used_slots_;
  }
}

NodeIndex ListTree::CreateChild(NodeIndex parent, std::string_view name, uint32_t size_low,
                                uint32_t size_high, uint32_t time, int is_directory) {
  const NodeIndex index = static_cast<NodeIndex>(nodes_.size());
  const uint64_t offset = StoreName(name);
  ListNode node;
  node.name_offset = static_cast<uint32_t>(offset);
  node.name_offset_high = static_cast<uint8_t>(offset >> 32);
  node.name_length = static_cast<uint16_t>(name.size());
  node.SizeLow = size_low;
  node.SizeHigh = size_high;
  node.Time = time;
  node.IsDirectory = is_directory != 0;
  nodes_.push_back(node);
  Append(parent, index);
  ++live_nodes_;
  IndexInsert(index, Hash(parent, name));
  last_touched_ = index;
  return index;
}

void ListTree::Append(NodeIndex parent, NodeIndex child) {
  ListNode& p = nodes_[parent];
  ListNode& c = nodes_[child];
  if (p.FirstChild == kNoNode) {
    p.FirstChild = child;
    c.previous = child;
    return;
  }
  ListNode& first = nodes_[p.FirstChild];
  c.previous = first.previous;
  nodes_[first.previous].Next = child;
  first.previous = child;
}

NodeIndex ListTree::Insert(std::string_view prefix, std::string_view path, uint32_t size_low,
                           uint32_t size_high, uint32_t time, int is_directory) {
  path_buffer_.assign(prefix);
  path_buffer_.append(path);
  if (path_buffer_.size() > kMaxPathLength) path_buffer_.resize(kMaxPathLength);
  // Resume below the deepest directory that the previous insert passed through and that this path
  // names too: the same bytes up to that directory's backslash are the same components.
  const std::string_view path_now = path_buffer_;
  const size_t common = static_cast<size_t>(
      std::mismatch(path_now.begin(), path_now.end(), walked_path_.begin(), walked_path_.end())
          .first -
      path_now.begin());
  size_t kept = 0;
  while (kept < walked_.size() && walked_[kept].end <= common) ++kept;
  walked_.resize(kept);
  const NodeIndex start = kept == 0 ? 0 : walked_.back().node;
  const size_t start_at = kept == 0 ? 0 : walked_.back().end;
  Update(start, path_now.substr(start_at), size_low, size_high, time, is_directory);
  walked_path_.assign(path_buffer_);
  return last_touched_;
}

void ListTree::Update(NodeIndex node, std::string_view rest, uint32_t size_low, uint32_t size_high,
                      uint32_t time, int is_directory) {
  // The root stands for the top level: it is never the entry itself.
  for (;;) {
    if (node != 0 && rest.empty()) {
      // Inserting an entry again replaces it with everything catalogued under it before; an
      // implicit parent keeps the children that created it.
      ListNode& n = nodes_[node];
      if (!n.Implicit) RemoveChildren(node);
      ListNode& entry = nodes_[node];
      entry.SizeLow = size_low;
      entry.SizeHigh = size_high;
      entry.Time = time;
      entry.IsDirectory = is_directory != 0;
      entry.Implicit = false;
      last_touched_ = node;
      return;
    }
    const Split split = SplitPath(rest);
    const NodeIndex child = FindChild(node, split.component);
    if (child != kNoNode) {
      node = child;
    } else if (split.rest.empty()) {
      node = CreateChild(node, split.component, size_low, size_high, time, is_directory);
      NoteWalked(split.component, node);
      return;
    } else {
      // A missing parent: created with size 0 and the entry's time until it is inserted itself.
      node = CreateChild(node, split.component, 0, 0, time, 1);
      nodes_[node].Implicit = true;
    }
    NoteWalked(split.component, node);
    rest = split.rest;
  }
}

void ListTree::NoteWalked(std::string_view component, NodeIndex node) {
  // Only directories: a file name that is a prefix of a longer name is not that name's parent.
  if (component.empty() || component.back() != '\\') return;
  const size_t end = static_cast<size_t>(component.data() + component.size() - path_buffer_.data());
  walked_.push_back({end, node});
}

void ListTree::Unlink(NodeIndex parent, NodeIndex index) {
  ListNode& n = nodes_[index];
  ListNode& p = nodes_[parent];
  if (index == p.FirstChild) {
    // The next one becomes the first and takes over the link to the last.
    p.FirstChild = n.Next;
    if (n.Next != kNoNode) nodes_[n.Next].previous = n.previous;
  } else {
    nodes_[n.previous].Next = n.Next;
    nodes_[n.Next != kNoNode ? n.Next : p.FirstChild].previous = n.previous;
  }
  n.Next = n.previous = kNoNode;
}

void ListTree::RemoveChildren(NodeIndex node) {
  struct Pending {
    NodeIndex parent;
    NodeIndex node;
  };
  std::vector<Pending> pending;
  for (NodeIndex c = nodes_[node].FirstChild; c != kNoNode; c = nodes_[c].Next) {
    pending.push_back({node, c});
  }
  while (!pending.empty()) {
    const Pending n = pending.back();
    pending.pop_back();
    for (NodeIndex c = nodes_[n.node].FirstChild; c != kNoNode; c = nodes_[c].Next) {
      pending.push_back({n.node, c});
    }
    IndexErase(n.parent, n.node);
    --live_nodes_;
    if (last_touched_ == n.node) last_touched_ = kNoNode;
  }
  nodes_[node].FirstChild = kNoNode;
}

bool ListTree::Remove(std::string_view path) {
  ForgetWalk();
  Split split = SplitPath(path);
  NodeIndex parent = 0;
  NodeIndex node = FindChild(0, split.component);
  if (node == kNoNode) return false;
  while (!split.rest.empty()) {
    split = SplitPath(split.rest);
    parent = node;
    node = FindChild(node, split.component);
    if (node == kNoNode) return true;  // a component that matches nothing changes nothing
  }
  RemoveChildren(node);
  Unlink(parent, node);
  IndexErase(parent, node);
  --live_nodes_;
  if (last_touched_ == node) last_touched_ = kNoNode;
  return true;
}

void ListTree::Write(LineSink& out, Settings& settings, std::string& path_buffer) {
  ForgetWalk();
  WriteLevel(nodes_[0].FirstChild, out, settings, path_buffer);
}

void ListTree::WriteLevel(NodeIndex first, LineSink& out, Settings& settings,
                          std::string& path_buffer) {
  // Each level is written in two passes over its chain: the file lines, then each directory with
  // what lies below it. An explicit stack instead of recursion, since a hostile list may nest
  // thousands of levels deep and hosts run us on threads with small stacks.
  struct Frame {
    NodeIndex first;
    NodeIndex cursor;
    bool directory_pass;
    size_t saved_length;
  };
  const std::string& format = settings.GetLineFormat();
  std::vector<Frame> stack;
  stack.push_back({first, first, false, path_buffer.size()});
  std::string line;
  while (!stack.empty()) {
    Frame& frame = stack.back();
    if (frame.cursor == kNoNode) {
      if (!frame.directory_pass) {
        frame.directory_pass = true;
        frame.cursor = frame.first;
        continue;
      }
      path_buffer.resize(frame.saved_length);
      stack.pop_back();
      continue;
    }
    const NodeIndex index = frame.cursor;
    frame.cursor = nodes_[index].Next;
    const ListNode& node = nodes_[index];
    std::string_view name = NameOf(node);
    const bool directory_name = !name.empty() && name.back() == '\\';
    const bool file_line = node.ListedAsFile || !directory_name;
    if (file_line == frame.directory_pass) continue;
    // An archive that listed nothing is a plain file line: its name without the backslash. The
    // node keeps its name, under which the index finds it.
    if (node.ListedAsFile && directory_name) name.remove_suffix(1);
    const bool directory = directory_name && !node.ListedAsFile;

    const uint64_t size = (uint64_t{node.SizeHigh} << 32) | node.SizeLow;
    line.clear();
    if (!IsDriveRoot(name)) {
      AppendListLine(&line, format, directory ? std::string_view(path_buffer) : "", name, size,
                     node.Time);
    } else {
      // A drive root writes no entry of its own; but the file lines directly below it need a
      // line naming it (with a TAB, so it never reads as a source path line), or a reader would
      // put them in the directory written before.
      bool has_file_children = false;
      for (NodeIndex c = node.FirstChild; c != kNoNode && !has_file_children; c = nodes_[c].Next) {
        has_file_children = nodes_[c].ListedAsFile || !NameIsDirectory(nodes_[c]);
      }
      if (has_file_children) AppendListLine(&line, "%s\t\n", path_buffer, name, 0, 0);
    }
    if (!line.empty()) out.Write(line);
    if (node.FirstChild != kNoNode) {
      const size_t saved = path_buffer.size();
      path_buffer.append(name);
      stack.push_back({node.FirstChild, node.FirstChild, false, saved});
    }
  }
}

Status LoadListFile(ModuleState& state, std::unique_ptr<ListTree>* slot, ListStream& stream) {
  if (*slot) {
    (*slot)->Clear();
  } else {
    *slot = std::make_unique<ListTree>();
  }
  state.ReaderDirectory.clear();
  state.SourcePathLine.clear();
  state.PackSubPath.clear();
  state.HeaderLineSeen = false;
  state.LoadingList = true;
  state.Settings.ColumnsToList = 1;
  state.Settings.InvalidateLineFormat();
  HeaderRecordEx header;
  while (ReadHeaderEx(state, stream, &header) == kPackerOk) {
    (*slot)->Insert(state.PackSubPath, header.FileName, header.UnpSize, header.UnpSizeHigh,
                    static_cast<uint32_t>(header.FileTime), (header.FileAttr >> 4) & 1);
  }
  state.LoadingList = false;
  return stream.lines().status();
}

}  // namespace lumatree

// The command's own reading of list files, as `lumatree find` searches them: cut into pieces that
// are searched on several threads, each from its first directory line on, the lines before read
// in its turn. Whatever the bytes and wherever the cuts fall, the pieces must give the entries of
// one reading straight through, in the same order; and every name goes through a shell pattern
// made of the input's first bytes.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "fuzz/fuzz_support.h"
#include "list_scanner.h"
#include "name_pattern.h"
#include "piece_search.h"

namespace {

constexpr size_t kMaxInput = 1 << 20;

void AppendEntry(lumatree::cli::ListScanner& entry, std::string* out) {
  out->append(entry.path());
  out->push_back('\t');
  out->append(std::to_string(entry.size()));
  out->push_back('\t');
  out->append(std::to_string(entry.unix_time()));
  out->append(entry.directory() ? "\td" : "\tf");
  out->append(entry.archive() ? "a\n" : "\n");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static lumatree::fuzz::FuzzSeam seam;
  if (size > kMaxInput || size == 0) return -1;
  const std::string_view bytes = lumatree::fuzz::AsText(data, size);
  const std::string path = lumatree::fuzz::WriteScratchFile("search.lst", bytes);

  std::unique_ptr<lumatree::cli::NamePattern> pattern;
  (void)lumatree::cli::NamePattern::Compile(bytes.substr(0, std::min<size_t>(size, 12)),
                                            lumatree::cli::PatternSyntax::kGlob, data[0] & 1,
                                            &pattern);

  std::string whole;
  {
    lumatree::cli::ListScanner scanner(path, bytes, lumatree::cli::ScanState());
    while (scanner.Next()) {
      AppendEntry(scanner, &whole);
      if (pattern) (void)pattern->Matches(scanner.name());
    }
  }

  lumatree::cli::PieceSearch search;
  std::string pieces;
  search.search = [](size_t, lumatree::cli::ListScanner& entry, std::string* out, uint64_t* found) {
    while (entry.Next()) {
      AppendEntry(entry, out);
      ++*found;
    }
  };
  search.finish = [](size_t, uint64_t found, std::string* out) {
    out->append("found " + std::to_string(found) + "\n");
  };
  search.write = [&pieces](std::string_view text) {
    pieces.append(text);
    return true;
  };
  // From a handful of bytes a piece to the whole input in one.
  search.piece_size = 1 + (static_cast<uint64_t>(data[size - 1]) * 2654435761u) % size;
  search.threads = 1 + data[size / 2] % 3;
  bool problems = false;
  const lumatree::cli::Outcome outcome = SearchInPieces({path}, search, &problems);
  LUMATREE_FUZZ_CHECK(outcome.ok());

  size_t entries = 0;
  for (const char c : whole) entries += c == '\n';
  LUMATREE_FUZZ_CHECK(pieces == whole + "found " + std::to_string(entries) + "\n");
  return 0;
}

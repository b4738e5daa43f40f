// Debian packages: the files the package installs, which are the members of its data.tar member.
//
// A .deb is an ar archive: "!<arch>\n", then per member a 60-byte header (name 16, modification
// time 12, owner 6, group 6, mode 8, size 10 as decimal text, "`\n") and the member's bytes,
// padded to an even length. dpkg writes debian-binary, control.tar.* and data.tar.*, in that
// order; data.tar may be plain or compressed with gzip, bzip2, xz, zstd or lzma, found from its
// bytes. Its members are listed by the TAR walk as installed paths ("./usr/bin/x" is usr\bin\x).
//
// The walk over the ar headers goes forward only, each step by at least one header, so it ends
// within the package's length; a member that claims more than the package holds is cut to it.
#include <array>
#include <charconv>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "listers/libarchive_reader.h"
#include "listers/listers.h"

namespace lumatree {
namespace {

constexpr std::string_view kArMagic = "!<arch>\n";
constexpr size_t kArHeaderSize = 60;
constexpr size_t kArNameSize = 16;
constexpr size_t kArSizeOffset = 48, kArSizeSize = 10;
// dpkg writes two members before data.tar (and may skip a few more, named with a leading '_');
// a package with this many before it is damaged, and its walk ends there.
constexpr int kMaxMembersBeforeData = 64;

struct ArMember {
  uint64_t start;
  uint64_t size;
};

// Where the package's data.tar member lies, if it has one.
std::optional<ArMember> FindDataMember(io::RandomAccessSource& source) {
  std::array<std::byte, kArHeaderSize> header{};
  if (!io::ReadExactly(source, 0, std::span(header).first(kArMagic.size())) ||
      std::memcmp(header.data(), kArMagic.data(), kArMagic.size()) != 0) {
    return std::nullopt;
  }
  uint64_t pos = kArMagic.size();
  for (int member = 0; member < kMaxMembersBeforeData; ++member) {
    if (!io::ReadExactly(source, pos, header)) return std::nullopt;
    const auto* bytes = reinterpret_cast<const char*>(header.data());
    if (bytes[58] != '`' || bytes[59] != '\n') return std::nullopt;
    std::string_view size_text(bytes + kArSizeOffset, kArSizeSize);
    size_text = size_text.substr(0, size_text.find(' '));
    uint64_t size = 0;
    const auto [end, error] =
        std::from_chars(size_text.data(), size_text.data() + size_text.size(), size);
    if (error != std::errc() || end != size_text.data() + size_text.size()) return std::nullopt;
    const uint64_t start = pos + kArHeaderSize;
    // GNU ar ends names with '/'; dpkg pads them with blanks.
    const std::string_view name(bytes, kArNameSize);
    if (name.starts_with("data.tar")) return ArMember{start, size};
    if (size > source.Size() - std::min(source.Size(), start)) return std::nullopt;
    pos = start + size + (size & 1);
  }
  return std::nullopt;
}

}  // namespace

int ListDebSource(ModuleState& state, io::RandomAccessSource& source) {
  const std::optional<ArMember> data = FindDataMember(source);
  if (!data) return 0;
  io::SliceSource member(source, data->start, data->size);
  const std::unique_ptr<listers::DecompressedStream> stream =
      listers::DecompressedStream::Open(member);
  return stream ? ListTarStream(state, *stream, TarNames::kInstalledPaths) : 0;
}

int ListDeb(ModuleState& state, const ArchiveToList& archive) {
  return ListFileWith(state, archive, ListDebSource);
}

}  // namespace lumatree

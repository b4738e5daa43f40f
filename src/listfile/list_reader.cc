#include "listfile/list_reader.h"

#include <cstring>
#include <limits>

#include "listfile/list_line.h"
#include "platform/dos_time.h"

namespace lumatree {
namespace {

constexpr int kDosDirectory = 0x10;

static_assert(kMaxLineLength == kMaxListLineLength && kMaxNameLengthEx == kMaxReportedNameLength);

enum class Record { kEx, kClassic };

// One entry as the reader reports it, before it goes into a record.
struct ReportedEntry {
  std::string_view name;  // into state.LastEntryName
  LineFields fields;
  uint32_t time = kUnknownDosTime;
  enum class Attributes { kFile, kDirectory, kAsGiven } attributes = Attributes::kFile;
};

int ReadEntry(ModuleState& state, ListStream& stream, Record record, ReportedEntry* out) {
  const size_t name_limit = record == Record::kEx ? kMaxNameLengthEx : kMaxNameLength;
  const bool loading = state.LoadingList && record == Record::kEx;
  for (;;) {
    if (stream.at_end) return kPackerEndArchive;
    std::string_view line;
    // A line is a C string: whatever follows a NUL is not part of it.
    if (!stream.lines().NextUpToNul(&line)) {
      stream.at_end = true;
      return kPackerEndArchive;
    }
    if (line.empty()) continue;

    if (!state.HeaderLineSeen && IsSourcePathLine(line)) {
      state.SourcePathLine.assign(line);
      state.HeaderLineSeen = true;
      continue;
    }
    state.HeaderLineSeen = true;

    const size_t tab = line.find('\t');
    const std::string_view name_part = line.substr(0, tab);
    const std::string_view rest =
        tab == std::string_view::npos ? std::string_view() : line.substr(tab);

    out->fields = ParseLineFields(rest);
    const int n = out->fields.count;
    out->time = DosTimeOfFields(out->fields, loading);

    if (loading && n + 1 > state.Settings.ColumnsToList) {
      state.Settings.ColumnsToList = n + 1;
      state.Settings.InvalidateLineFormat();
    }

    // A line that starts with a TAB empties the current directory and is no entry.
    if (name_part.empty()) {
      state.ReaderDirectory.clear();
      continue;
    }

    // The name is formed where it is kept for extraction: one copy, not two.
    std::string& name = state.LastEntryName;
    const bool names_directory = name_part.back() == '\\';
    if (names_directory || StartsWithDriveRoot(name_part)) {
      name.assign(name_part.substr(0, name_limit));
    } else {
      name.assign(state.ReaderDirectory);
      name.append(name_part);
      if (name.size() > name_limit) name.resize(name_limit);
    }

    if (!names_directory) {
      out->attributes = ReportedEntry::Attributes::kFile;
    } else {
      state.ReaderDirectory.assign(name);
      const bool zero_size =
          record == Record::kEx ? out->fields.size == 0 : out->fields.signed_size == 0;
      // A directory line with a size is a catalogued archive; its attributes stay as given.
      out->attributes =
          zero_size ? ReportedEntry::Attributes::kDirectory : ReportedEntry::Attributes::kAsGiven;
    }

    if (IsDriveRoot(name)) continue;
    out->name = name;
    if (StartsWithDriveRoot(name) && !loading) out->name.remove_prefix(3);
    return kPackerOk;
  }
}

// GCC expands a copy of at most a kilobyte, and a fill of one, into `rep movs` and `rep stos`,
// which take about three times as long as the C library's vector loops for the tens of bytes of
// a name and the kilobyte of Reserved: a million entries spent a quarter of their browse there.
// The length is read through a volatile so that the compiler calls the library.
void CopyBytes(void* out, const void* in, size_t n) {
  volatile size_t length = n;
  std::memcpy(out, in, length);
}

void ClearBytes(void* out, size_t n) {
  volatile size_t length = n;
  std::memset(out, 0, length);
}

void CopyName(std::string_view name, char* out, size_t capacity) {
  const size_t n = name.size() < capacity - 1 ? name.size() : capacity - 1;
  CopyBytes(out, name.data(), n);
  out[n] = '\0';
}

template <typename HeaderT>
void FillCommon(const ReportedEntry& entry, HeaderT* header) {
  header->HostOS = 0;
  header->FileCRC = 0;
  header->FileTime = static_cast<int>(entry.time);
  switch (entry.attributes) {
    case ReportedEntry::Attributes::kFile:
      header->FileAttr = 0;
      break;
    case ReportedEntry::Attributes::kDirectory:
      header->FileAttr = kDosDirectory;
      break;
    case ReportedEntry::Attributes::kAsGiven:
      break;
  }
  header->CmtBuf = nullptr;
  header->CmtBufSize = 0;
  header->CmtSize = 0;
  header->CmtState = 0;
}

}  // namespace

std::unique_ptr<ListStream> OpenListFile(ModuleState& state, std::string_view path, int mode,
                                         int* open_result) {
  // The unsigned cast turns a negative mode into a huge value, so one comparison rejects it as
  // well.
  if (static_cast<unsigned>(mode) > static_cast<unsigned>(kPackerOpenExtract)) {
    *open_result = kPackerNotSupported;
    return nullptr;
  }
  Result<TextLineReader> lines = TextLineReader::Open(path);
  if (!lines.ok()) {
    *open_result = kPackerEOpen;
    return nullptr;
  }
  state.ReaderDirectory.clear();
  state.SourcePathLine.clear();
  state.HeaderLineSeen = false;
  // LoadListFile takes a stream that is already open and sets this flag afterwards.
  state.LoadingList = false;
  state.Settings.LoadSettings();
  return std::make_unique<ListStream>(std::move(lines).value());
}

int ReadHeaderEx(ModuleState& state, ListStream& stream, HeaderRecordEx* header) {
  ReportedEntry entry;
  const int result = ReadEntry(state, stream, Record::kEx, &entry);
  if (result != kPackerOk) return result;
  CopyName(entry.name, header->FileName, sizeof header->FileName);
  header->UnpSize = static_cast<unsigned>(entry.fields.size & 0xFFFFFFFFu);
  header->UnpSizeHigh = static_cast<unsigned>(entry.fields.size >> 32);
  FillCommon(entry, header);
  ClearBytes(header->Reserved, sizeof header->Reserved);
  return kPackerOk;
}

int ReadHeader(ModuleState& state, ListStream& stream, HeaderRecord* header) {
  ReportedEntry entry;
  const int result = ReadEntry(state, stream, Record::kClassic, &entry);
  if (result != kPackerOk) return result;
  CopyName(entry.name, header->FileName, sizeof header->FileName);
  // The 32-bit record cannot hold a larger size; the largest it can hold says "at least this".
  const int64_t size = entry.fields.signed_size;
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  constexpr int64_t kMin = std::numeric_limits<int32_t>::min();
  // 3000000000 becomes 2147483647, and -3000000000 becomes -2147483648, where a plain cast would
  // keep just the low 32 bits.
  header->UnpSize = static_cast<int>(size > kMax ? kMax : (size < kMin ? kMin : size));
  FillCommon(entry, header);
  return kPackerOk;
}

}  // namespace lumatree

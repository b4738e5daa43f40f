#include "platform/text_file.h"

#include <cstring>

namespace lumatree {
namespace {

// Large enough that a line is rarely split across refills; at least one longest line plus its
// line break. A smaller file gets a buffer of its size: settings files are read at every open of
// a list, and a megabyte set aside and cleared for each was a quarter of the time of opening one.
constexpr size_t kReadBufferSize = 1 << 20;
constexpr size_t kSmallestReadBuffer = 16 << 10;
static_assert(kSmallestReadBuffer > kMaxLineLength + 2);

// The writer hands the kernel this much at a time.
constexpr size_t kWriteChunk = 256 * 1024;

}  // namespace

TextLineReader::TextLineReader(platform::File file) : file_(std::move(file)) {
  Result<uint64_t> size = file_.Size();
  // Room for the whole file and one more byte, so that its end is seen in the first read.
  capacity_ =
      size.ok() && *size < kReadBufferSize - 1 ? static_cast<size_t>(*size) + 1 : kReadBufferSize;
  if (capacity_ < kSmallestReadBuffer) capacity_ = kSmallestReadBuffer;
  // Not cleared: what read() fills is all that is ever looked at.
  buffer_.reset(new char[capacity_]);
}

Result<TextLineReader> TextLineReader::Open(std::string_view path) {
  Result<platform::File> file = platform::File::Open(path, platform::FileAccess::kRead);
  if (!file.ok()) return file.status();
  return TextLineReader(std::move(file).value());
}

void TextLineReader::Close() {
  (void)file_.Close();
  eof_ = true;
  begin_ = end_ = nul_ = 0;
}

void TextLineReader::Fill(size_t want) {
  if (end_ - begin_ >= want || eof_) return;
  if (begin_ > 0) {
    std::memmove(buffer_.get(), buffer_.get() + begin_, end_ - begin_);
    nul_ -= begin_;
    end_ -= begin_;
    begin_ = 0;
  }
  while (end_ < want && !eof_) {
    Result<size_t> got = file_.Read(buffer_.get() + end_, capacity_ - end_);
    if (!got.ok()) {
      status_ = got.status();
      eof_ = true;
    } else if (*got == 0) {
      eof_ = true;
    } else {
      const size_t from = end_;
      end_ += *got;
      if (nul_ == from) nul_ = FindNul(from);
    }
  }
}

size_t TextLineReader::FindNul(size_t from) const {
  const void* nul = std::memchr(buffer_.get() + from, '\0', end_ - from);
  return nul == nullptr ? end_ : static_cast<size_t>(static_cast<const char*>(nul) - buffer_.get());
}

bool TextLineReader::Next(std::string_view* line) {
  if (!NextLine(line)) return false;
  if (nul_ < begin_) nul_ = FindNul(begin_);
  return true;
}

bool TextLineReader::NextUpToNul(std::string_view* line) {
  if (!NextLine(line)) return false;
  const size_t start = static_cast<size_t>(line->data() - buffer_.get());
  if (nul_ - start < line->size()) *line = line->substr(0, nul_ - start);
  if (nul_ < begin_) nul_ = FindNul(begin_);
  return true;
}

bool TextLineReader::NextLine(std::string_view* line) {
  if (!file_.is_open() && !buffer_) return false;
  // Enough bytes to hold a longest line, a carriage return and the line feed after it.
  constexpr size_t kLookahead = kMaxLineLength + 2;
  Fill(kLookahead);
  const size_t available = end_ - begin_;
  if (available == 0) return false;
  const char* start = buffer_.get() + begin_;
  const size_t window = available < kLookahead ? available : kLookahead;
  const char* lf = static_cast<const char*>(std::memchr(start, '\n', window));
  if (lf != nullptr) {
    size_t length = static_cast<size_t>(lf - start);
    const size_t raw_length = length;
    if (length > 0 && start[length - 1] == '\r') --length;
    // A piece holds at most kMaxLineLength characters counting the line feed, as a text stream
    // read into a fixed buffer gives them.
    if (length < kMaxLineLength) {
      *line = std::string_view(start, length);
      begin_ += raw_length + 1;
      return true;
    }
    *line = std::string_view(start, kMaxLineLength);
    begin_ += kMaxLineLength;
    return true;
  }
  // No line feed in reach: a piece of a long line, or the last line of the file.
  const size_t length = available < kMaxLineLength ? available : kMaxLineLength;
  *line = std::string_view(start, length);
  begin_ += length;
  return true;
}

AtomicFileWriter::~AtomicFileWriter() {
  Abandon();
}

Status AtomicFileWriter::Open(std::string_view target) {
  Abandon();
  target_ = std::string(target);
  status_ = Status::Ok();
  pending_.clear();
  // The rename that puts the new version in place asks only the folder for leave; the file's own
  // protection is asked here. A file that may not be written stays as it is, as it would for a
  // rewrite in place.
  bool replacing = false;
  {
    Result<platform::File> existing =
        platform::File::Open(target_, platform::FileAccess::kWriteExisting);
    if (existing.ok()) {
      replacing = true;
    } else if (existing.status().code() != Status::Code::kNotFound) {
      return existing.status();
    }
  }
  // Room for a chunk and the line that fills it, set aside once: growing the buffer by doubling
  // would touch twice the memory, page by page.
  pending_.reserve(kWriteChunk + 16 * 1024);
  // A name of our own beside the target, so that the rename stays on one file system.
  for (int attempt = 0; attempt < 100; ++attempt) {
    temp_path_ = target_ + ".tmp~" + std::to_string(attempt);
    Result<platform::File> file =
        platform::File::Open(temp_path_, platform::FileAccess::kWriteExclusive);
    if (file.ok()) {
      file_ = std::move(file).value();
      active_ = true;
      // The new version keeps who may read and write the file. Best effort: some file systems
      // (FAT, for one) have no permissions to set, and the file is written all the same.
      if (replacing) (void)platform::CopyPermissions(target_, temp_path_);
      return Status::Ok();
    }
    if (file.status().code() != Status::Code::kIoError) return file.status();
    // The name may be taken by a leftover of an interrupted run; try the next one. Any other
    // failure (no permission, no space) repeats on every name, so stop early.
    if (!platform::QueryFile(temp_path_).ok()) return file.status();
  }
  return Status::IoError("cannot create a temporary file beside " + target_);
}

void AtomicFileWriter::Flush() {
  if (!status_.ok() || pending_.empty()) {
    pending_.clear();
    return;
  }
  status_ = file_.Write(pending_.data(), pending_.size());
  pending_.clear();
}

void AtomicFileWriter::Write(std::string_view text) {
  if (!active_ || !status_.ok()) return;
  pending_.append(text);
  if (pending_.size() >= kWriteChunk) Flush();
}

Status AtomicFileWriter::Commit() {
  if (!active_) return Status::Invalid("no file is being written");
  Flush();
  if (status_.ok()) status_ = file_.Sync();
  Status closed = file_.Close();
  if (status_.ok()) status_ = std::move(closed);
  if (status_.ok()) status_ = platform::ReplaceFile(temp_path_, target_);
  if (!status_.ok()) {
    Status failure = status_;
    Abandon();
    return failure;
  }
  active_ = false;
  return Status::Ok();
}

void AtomicFileWriter::Abandon() {
  if (!active_) return;
  (void)file_.Close();
  (void)platform::RemoveFile(temp_path_);
  active_ = false;
  pending_.clear();
}

Result<std::string> ReadWholeFile(std::string_view path) {
  Result<platform::File> file = platform::File::Open(path, platform::FileAccess::kRead);
  if (!file.ok()) return file.status();
  std::string data;
  char chunk[65536];
  for (;;) {
    Result<size_t> got = file->Read(chunk, sizeof chunk);
    if (!got.ok()) return got.status();
    if (*got == 0) break;
    data.append(chunk, *got);
  }
  return data;
}

}  // namespace lumatree

// Text files above the platform layer: reading lines the way a text-mode stream with a fixed line
// buffer reads them, and writing a file so that it replaces the old one only once it is complete.
//
// Text files (list files and both settings files) are opened in binary mode on every system. The
// reader accepts "\r\n" and "\n"; the writer's callers put "\r\n" themselves. So the bytes are the
// same on Linux and Windows.
#ifndef LUMATREE_PLATFORM_TEXT_FILE_H_
#define LUMATREE_PLATFORM_TEXT_FILE_H_

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace lumatree {

// The longest line a reader hands out, in characters: lines live in buffers of 8192 characters
// including the terminating NUL.
inline constexpr size_t kMaxLineLength = 8191;

// Reads a file line by line. A line ends at a line feed; a carriage return right before it is
// dropped (as a text-mode stream does). A line longer than kMaxLineLength is handed out as several
// pieces of at most that length, the last of which ends the line.
class TextLineReader {
 public:
  TextLineReader() = default;
  explicit TextLineReader(platform::File file);
  TextLineReader(TextLineReader&&) noexcept = default;
  TextLineReader& operator=(TextLineReader&&) noexcept = default;

  static Result<TextLineReader> Open(std::string_view path);

  // The next line without its line break. The view is valid until the next call. Returns false at
  // the end of the file, and after a read error (see status()).
  bool Next(std::string_view* line);
  // The same line up to its first NUL, as a C string reads it. The bytes are searched for NULs
  // once, as they are read, rather than line by line.
  bool NextUpToNul(std::string_view* line);
  // The read error that ended the reading, if any.
  const Status& status() const { return status_; }
  bool is_open() const { return file_.is_open(); }
  void Close();

 private:
  // Makes at least `want` bytes available from begin_, or as many as remain in the file.
  void Fill(size_t want);
  // The offset of the first NUL in [from, end_), or end_.
  size_t FindNul(size_t from) const;
  // Next without keeping nul_ past begin_.
  bool NextLine(std::string_view* line);

  platform::File file_;
  std::unique_ptr<char[]> buffer_;
  size_t capacity_ = 0;
  size_t begin_ = 0;
  size_t end_ = 0;
  size_t nul_ = 0;  // the first NUL in [begin_, end_), or end_
  bool eof_ = false;
  Status status_;
};

// Writes a new version of a file beside it ("NAME.tmp~" and a number) and puts it in the file's
// place in one rename on Commit. Until then the file stays as it was; a writer destroyed without a
// successful Commit deletes its temporary file. Every write and the close are checked.
class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  ~AtomicFileWriter();
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;

  // Creates the temporary file beside target, with target's permissions when it exists. Fails,
  // and target stays as it is, when target exists but may not be written.
  Status Open(std::string_view target);
  // Buffers text; the first failure is kept and reported by Commit.
  void Write(std::string_view text);
  // Flushes, syncs and closes the temporary file, then renames it over the target.
  Status Commit();
  // Deletes the temporary file; the target stays as it was.
  void Abandon();

 private:
  void Flush();

  std::string target_;
  std::string temp_path_;
  platform::File file_;
  std::string pending_;
  Status status_;
  bool active_ = false;
};

// Reads a whole file into memory.
Result<std::string> ReadWholeFile(std::string_view path);

}  // namespace lumatree

#endif  // LUMATREE_PLATFORM_TEXT_FILE_H_

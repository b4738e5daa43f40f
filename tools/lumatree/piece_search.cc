#include "piece_search.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#if defined(__linux__)
#include <signal.h>
#include <sys/mman.h>
#endif
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <mutex>
#include <string_view>
#include <thread>

#include "file_system.h"
#include "interrupt.h"
#include "list_pool.h"
#include "output_buffer.h"

namespace lumatree::cli {
namespace {

constexpr uint64_t kPieceSize = 512 << 10;
// Read past a piece's range at first: most lines end within it.
constexpr size_t kLookBeyond = 16 << 10;
// Pieces searched ahead of the one being printed, per thread.
constexpr size_t kAheadPerThread = 2;

// A growing byte buffer that, unlike a string, does not clear what read() is about to fill.
class Bytes {
 public:
  char* data() { return data_.get(); }
  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  std::string_view view() const { return std::string_view(data_.get(), size_); }
  void clear() { size_ = 0; }
  // Room for more bytes after the end.
  char* Grow(size_t more) {
    if (size_ + more > capacity_) {
      const size_t capacity = std::max(size_ + more, capacity_ * 2);
      std::unique_ptr<char[]> bigger(new char[capacity]);
      if (size_ > 0) std::memcpy(bigger.get(), data_.get(), size_);
      data_ = std::move(bigger);
      capacity_ = capacity;
    }
    return data_.get() + size_;
  }
  void Added(size_t n) { size_ += n; }
  void Resize(size_t n) { size_ = n; }
  void Assign(std::string_view bytes) {
    size_ = 0;
    std::memcpy(Grow(bytes.size()), bytes.data(), bytes.size());
    size_ = bytes.size();
  }

 private:
  std::unique_ptr<char[]> data_;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

// A list being searched: its pieces share it.
struct ListFile {
  int fd = -1;
  uint64_t size = 0;
  std::string error;  // why it cannot be read, when fd < 0
#if defined(_WIN32)
  std::mutex seek;
#endif
  ~ListFile() {
    if (fd >= 0) close(fd);
  }
  // pread where there is one; elsewhere a seek and a read, one reader at a time.
  long long ReadAt(char* buffer, size_t size, uint64_t offset) {
#if defined(_WIN32)
    std::lock_guard lock(seek);
    if (_lseeki64(fd, static_cast<long long>(offset), SEEK_SET) < 0) return -1;
    for (;;) {
      const int got = _read(fd, buffer, static_cast<unsigned>(size));
      if (got < 0 && errno == EINTR) continue;
      return got;
    }
#else
    for (;;) {
      const ssize_t got = pread(fd, buffer, size, static_cast<off_t>(offset));
      if (got < 0 && errno == EINTR) continue;
      return got;
    }
#endif
  }
};

#if defined(__linux__)
// A read-only view of part of a list file, unmapped when it goes. Reading a list through the
// page cache's own pages saves copying every byte (a fifth of a search's time); a list made
// shorter while it is searched would fault, which the search catches and names (see
// SearchInPieces).
class Mapping {
 public:
  Mapping() = default;
  Mapping(void* data, size_t size) : data_(data), size_(size) {}
  Mapping(Mapping&& other) noexcept : data_(other.data_), size_(other.size_) {
    other.data_ = nullptr;
  }
  Mapping& operator=(Mapping&& other) noexcept {
    if (this != &other) {
      Release();
      data_ = other.data_;
      size_ = other.size_;
      other.data_ = nullptr;
    }
    return *this;
  }
  ~Mapping() { Release(); }
  const char* data() const { return static_cast<const char*>(data_); }

 private:
  void Release() {
    if (data_ != nullptr) munmap(data_, size_);
    data_ = nullptr;
  }
  void* data_ = nullptr;
  size_t size_ = 0;
};
#endif

struct Piece {
  size_t list = 0;
  std::shared_ptr<ListFile> file;
  uint64_t index = 0;       // within the list
  bool first = false;       // the list's first piece: read from the start, nothing to skip
  bool last = false;        // the list's last piece
  bool unreadable = false;  // the list could not be opened
  Bytes bytes;              // what was read, when the list is read rather than mapped
#if defined(__linux__)
  Mapping mapping;
#endif
  std::string_view data;  // the bytes from just before the piece: its lines are
  size_t offset = 0;      // [offset, offset + length) of them
  size_t length = 0;
  std::string_view lines() const {
    return data.substr(offset, length);
  }
  std::string problem;  // why the list could not be read (on its last piece)

  // Filled by the search of the piece.
  bool searched = false;
  size_t skipped = 0;  // bytes at the start read in the piece's turn
  std::string output;
  uint64_t found = 0;
  uint64_t line_count = 0;
  uint64_t first_nul = 0, first_overlong = 0;  // lines within the piece, 0 for none
  bool has_state = false;                      // whether end_state is the piece's own
  ScanState end_state;
};

// What carries over from one piece of a list to the next while the pieces are printed.
struct ListProgress {
  ScanState state;
  uint64_t lines = 0;
  uint64_t found = 0;
  uint64_t first_nul = 0, first_overlong = 0;
  bool problem_told = false;
};

void NoteDamage(uint64_t base, uint64_t first_nul, uint64_t first_overlong, ListProgress* list) {
  if (first_nul != 0 && list->first_nul == 0) list->first_nul = base + first_nul;
  if (first_overlong != 0 && list->first_overlong == 0) {
    list->first_overlong = base + first_overlong;
  }
}

class Search {
 public:
  Search(const std::vector<std::string>& lists, const PieceSearch& search, size_t threads)
      : lists_(lists),
        search_(search),
        ahead_(threads * kAheadPerThread),
        piece_size_(search.piece_size != 0 ? search.piece_size : kPieceSize) {}

  void Work() {
    for (;;) {
      Piece* piece = Claim();
      if (piece == nullptr) return;
      SearchPiece(piece);
      PrintSearched(piece);
    }
  }

  bool problems() const { return problems_; }
  const std::string& write_error() const { return write_error_; }

 private:
  // The next piece to search; null when every list is cut. Pieces are ranges of their list: the
  // reading is the searcher's, so that it runs on every core.
  Piece* Claim() {
    std::unique_lock lock(mutex_);
    room_.wait(lock, [&] { return pieces_.size() < ahead_ || stopped_; });
    if (stopped_ || Interrupted()) return nullptr;
    while (file_ == nullptr || next_piece_ == piece_count_) {
      if (next_list_ == lists_.size()) return nullptr;
      list_ = next_list_++;
      next_piece_ = 0;
      file_ = OpenList(lists_[list_]);
      piece_count_ =
          file_->fd < 0 ? 1 : std::max<uint64_t>(1, (file_->size + piece_size_ - 1) / piece_size_);
    }
    // Pieces are used again: memory once touched costs nothing to write again, new memory a
    // page fault every 4 KiB.
    std::unique_ptr<Piece> piece;
    if (spare_.empty()) {
      piece = std::make_unique<Piece>();
    } else {
      piece = std::move(spare_.back());
      spare_.pop_back();
      Bytes bytes = std::move(piece->bytes);
      std::string output = std::move(piece->output);
      *piece = Piece();
      bytes.clear();
      output.clear();
      piece->bytes = std::move(bytes);
      piece->output = std::move(output);
    }
    piece->list = list_;
    piece->file = file_;
    piece->index = next_piece_++;
    piece->first = piece->index == 0;
    piece->last = next_piece_ == piece_count_;
    if (file_->fd < 0) {
      piece->unreadable = true;
      piece->problem = file_->error;
    }
    if (piece->last) file_.reset();
    pieces_.push_back(std::move(piece));
    return pieces_.back().get();
  }

  static std::shared_ptr<ListFile> OpenList(const std::string& path) {
    auto file = std::make_shared<ListFile>();
    file->fd = open(path.c_str(), O_RDONLY | O_BINARY | O_CLOEXEC);
    struct stat info;
    const bool opened = file->fd >= 0 && fstat(file->fd, &info) == 0;
    if (opened && !S_ISDIR(info.st_mode)) {
      file->size = static_cast<uint64_t>(info.st_size);
    } else {
      if (opened) errno = EISDIR;
      file->error = "cannot read " + path + ": " + LastErrorText();
      if (file->fd >= 0) close(file->fd);
      file->fd = -1;
    }
    return file;
  }

  // Reads the piece's lines: those that start within its range of the list. The line before the
  // range is read up to its end, to see where the first of them starts; the last one is read to
  // its end, past the range.
  void ReadPiece(Piece* piece) {
    ListFile& file = *piece->file;
    const uint64_t begin = piece->index * piece_size_;
    const uint64_t end = std::min<uint64_t>(begin + piece_size_, file.size);
    if (begin >= end) return;
    const uint64_t from = begin == 0 ? 0 : begin - 1;
    if (!MapPiece(piece, from, end) && !ReadPieceBytes(piece, from, end)) return;
    const std::string_view bytes = piece->data;
    size_t first = 0;
    if (begin > 0) {
      // The first line starts after the line feed at or after begin - 1.
      const size_t lf = bytes.find('\n');
      first = lf == std::string_view::npos ? bytes.size() : lf + 1;
      if (from + first >= end) first = bytes.size();  // no line starts in the range
    }
    size_t stop = bytes.size();
    if (from + stop > end) {
      const size_t lf = bytes.find('\n', static_cast<size_t>(end - 1 - from));
      if (lf != std::string_view::npos) stop = lf + 1;
    }
    if (first >= stop) return;
    piece->offset = first;
    piece->length = stop - first;
  }

  // The list's bytes from from on, through the line feed at or after end - 1 (or the list's
  // end), mapped. False where the system will not map them.
  bool MapPiece(Piece* piece, uint64_t from, uint64_t end) {
#if defined(__linux__)
    ListFile& file = *piece->file;
    static const uint64_t page = static_cast<uint64_t>(sysconf(_SC_PAGESIZE));
    const uint64_t aligned = from - from % page;
    for (uint64_t beyond = kLookBeyond;; beyond *= 4) {
      const uint64_t map_end = std::min<uint64_t>(end + beyond, file.size);
      void* mapped = mmap(nullptr, static_cast<size_t>(map_end - aligned), PROT_READ, MAP_PRIVATE,
                          file.fd, static_cast<off_t>(aligned));
      if (mapped == MAP_FAILED) return false;
      piece->mapping = Mapping(mapped, static_cast<size_t>(map_end - aligned));
      piece->data = std::string_view(piece->mapping.data() + (from - aligned),
                                     static_cast<size_t>(map_end - from));
      if (map_end == file.size ||
          piece->data.find('\n', static_cast<size_t>(end - 1 - from)) != std::string_view::npos) {
        return true;
      }
    }
#else
    (void)piece, (void)from, (void)end;
    return false;
#endif
  }

  // The same, read. False (and the problem said) when reading fails.
  bool ReadPieceBytes(Piece* piece, uint64_t from, uint64_t end) {
    ListFile& file = *piece->file;
    uint64_t at = from;
    for (;;) {
      const size_t want = static_cast<size_t>(at < end ? end - at : 0) + kLookBeyond;
      const auto got = file.ReadAt(piece->bytes.Grow(want), want, at);
      if (got < 0) {
        piece->problem = "cannot read " + lists_[piece->list] + ": " + LastErrorText();
        piece->bytes.clear();
        return false;
      }
      piece->bytes.Added(static_cast<size_t>(got));
      at += static_cast<uint64_t>(got);
      const std::string_view bytes = piece->bytes.view();
      const size_t last_start = static_cast<size_t>(end - 1 - from);
      if (got == 0 || at >= file.size) break;
      if (bytes.size() > last_start && bytes.find('\n', last_start) != std::string_view::npos) {
        break;
      }
    }
    piece->data = piece->bytes.view();
    return true;
  }

  void SearchPiece(Piece* piece) {
    if (piece->unreadable) return;
    ReadPiece(piece);
    if (piece->length == 0) return;
    ListScanner scanner(lists_[piece->list], piece->lines(), ScanState());
    if (!piece->first) piece->skipped = scanner.SkipLinesThatNeedState();
    search_.search(piece->list, scanner, &piece->output, &piece->found);
    piece->line_count = scanner.lines_read();
    piece->first_nul = scanner.first_line_with_nul();
    piece->first_overlong = scanner.first_overlong_line();
    piece->has_state = piece->first || piece->skipped < piece->length;
    piece->end_state = scanner.state();
  }

  // Marks piece searched, and prints every searched piece in order from the first waiting. One
  // thread prints at a time, without the lock: writing waits for the reader of the output, and
  // the others go on searching meanwhile.
  void PrintSearched(Piece* piece) {
    std::unique_lock lock(mutex_);
    piece->searched = true;
    if (printing_) return;  // the printer takes it in its turn
    printing_ = true;
    while (!pieces_.empty() && pieces_.front()->searched) {
      std::unique_ptr<Piece> head = std::move(pieces_.front());
      pieces_.pop_front();
      lock.unlock();
      Print(*head);
#if defined(__linux__)
      head->mapping = Mapping();
#endif
      head->data = std::string_view();
      lock.lock();
      spare_.push_back(std::move(head));
      room_.notify_all();
    }
    printing_ = false;
  }

  // By one thread at a time, in order.
  void Print(Piece& piece) {
    if (piece.first) progress_ = ListProgress();
    piece.file.reset();
    if (piece.skipped > 0) {
      // The lines before the piece's first directory, with the directory the last piece left.
      std::string text;
      ListScanner scanner(lists_[piece.list], piece.lines().substr(0, piece.skipped),
                          progress_.state);
      search_.search(piece.list, scanner, &text, &piece.found);
      NoteDamage(progress_.lines, scanner.first_line_with_nul(), scanner.first_overlong_line(),
                 &progress_);
      if (!piece.has_state) piece.end_state = scanner.state();
      Write(text);
    }
    NoteDamage(progress_.lines, piece.first_nul, piece.first_overlong, &progress_);
    // A piece in which no line starts (a long line goes through it) leaves the state as it was.
    if (piece.has_state || piece.skipped > 0) progress_.state = std::move(piece.end_state);
    progress_.lines += piece.line_count;
    progress_.found += piece.found;
    Write(piece.output);
    // A list that cannot be read says so once.
    std::string problem = progress_.problem_told ? std::string() : piece.problem;
    if (!problem.empty()) progress_.problem_told = true;
    if (piece.last && !piece.unreadable) {
      std::string text;
      search_.finish(piece.list, progress_.found, &text);
      Write(text);
      if (problem.empty() && !progress_.problem_told) {
        problem = DamageText(lists_[piece.list], progress_.first_nul, progress_.first_overlong);
      }
    }
    if (!problem.empty()) {
      problems_ = true;
      std::fputs(("lumatree: " + problem + "\n").c_str(), stderr);
    }
  }

  void Write(std::string_view text) {
    if (stopped_ || text.empty()) return;
    if (!(search_.write ? search_.write(text) : WriteToStandardOutput(text))) {
      write_error_ = LastErrorText();
      stopped_ = true;
    }
  }

  const std::vector<std::string>& lists_;
  const PieceSearch& search_;
  const size_t ahead_;
  const uint64_t piece_size_;

  std::mutex mutex_;
  std::condition_variable room_;
  std::deque<std::unique_ptr<Piece>> pieces_;  // claimed and not yet printed, in order
  std::vector<std::unique_ptr<Piece>> spare_;
  bool printing_ = false;
  std::atomic<bool> stopped_{false};
  bool problems_ = false;
  std::string write_error_;

  // The list being cut into pieces.
  size_t next_list_ = 0;
  size_t list_ = 0;
  std::shared_ptr<ListFile> file_;
  uint64_t next_piece_ = 0;
  uint64_t piece_count_ = 0;

  ListProgress progress_;  // of the list being printed
};

#if defined(__linux__)
// A mapped list made shorter while it is searched faults on the pages it lost. There is no going
// on from there: the search says so and ends.
void ListShortened(int) {
  static const char kMessage[] = "lumatree: a list file was made shorter while it was searched\n";
  (void)!write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  _exit(kExitFailure);
}
#endif

}  // namespace

Outcome SearchInPieces(const std::vector<std::string>& lists, const PieceSearch& search,
                       bool* problems) {
#if defined(__linux__)
  struct sigaction shortened = {};
  struct sigaction before;
  shortened.sa_handler = ListShortened;
  sigaction(SIGBUS, &shortened, &before);
#endif
  // A search may print hundreds of megabytes.
  if (!search.write) WidenStandardOutputPipe();
  const size_t threads = search.threads != 0 ? search.threads : SearchThreadCount();
  Search state(lists, search, threads);
  std::vector<std::thread> workers;
  for (size_t i = 1; i < threads; ++i) workers.emplace_back([&state] { state.Work(); });
  state.Work();
  for (std::thread& worker : workers) worker.join();
#if defined(__linux__)
  sigaction(SIGBUS, &before, nullptr);
#endif
  if (state.problems()) *problems = true;
  if (!state.write_error().empty()) {
    return Outcome::Failure("cannot write to standard output: " + state.write_error());
  }
  return Outcome::Ok();
}

}  // namespace lumatree::cli

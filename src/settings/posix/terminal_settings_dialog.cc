// The settings dialog on the controlling terminal, drawn with the terminal toolkit: the extension
// list on the left, the check box groups on the right, the buttons below them, and the keys on the
// bottom line. Every way out (OK, Cancel, Escape, Ctrl-C, a hangup, an exception, a signal that
// would end the process) restores the terminal; a signal ends the dialog as Cancel and is raised
// again once the host's handlers are back.
#include <signal.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "settings/posix/terminal_front_ends.h"
#include "terminal/terminal.h"

namespace lumatree {
namespace {

using terminal::Canvas;
using terminal::Colour;
using terminal::DialogSignals;
using terminal::Event;
using terminal::Glyphs;
using terminal::kBold;
using terminal::kDim;
using terminal::Key;
using terminal::KeyCode;
using terminal::KeyReader;
using terminal::kReverse;
using terminal::kScreenColumns;
using terminal::kScreenRows;
using terminal::kUnderline;
using terminal::RawScreen;
using terminal::Style;
using terminal::Terminal;

class TerminalSettingsDialog {
 public:
  TerminalSettingsDialog(Terminal& tty, RawScreen& screen, DialogSignals& signals,
                         SettingsDialogModel& model)
      : tty_(tty),
        screen_(screen),
        signals_(signals),
        model_(model),
        keys_(tty.fd(), signals.fd()),
        glyphs_(terminal::TerminalIsUtf8() ? terminal::kUtf8Glyphs : terminal::kAsciiGlyphs),
        utf8_(terminal::TerminalIsUtf8()) {
    focus_order_.push_back(kSettingsListArchives);
    focus_order_.push_back(kSettingsExtensionList);
    for (int id = kSettingsFirstColumn; id <= kSettingsLastColumn; ++id) focus_order_.push_back(id);
    for (int id = kSettingsZerosInMonths; id <= kSettingsZerosInSeconds; ++id) {
      focus_order_.push_back(id);
    }
    focus_order_.push_back(kSettingsListOnlyDirectories);
    focus_order_.push_back(kSettingsInfo);
    focus_order_.push_back(kSettingsOk);
    focus_order_.push_back(kSettingsCancel);
  }

  // Runs until the dialog closes. Appends to *pass_on the signals to raise once the terminal is
  // restored.
  void Run(std::vector<int>* pass_on) {
    focus_ = model_.IsEnabled(kSettingsExtensionList) ? 1 : 0;
    OnFocus();
    for (;;) {
      Draw();
      const Event event = keys_.Next(signals_);
      if (event.type == Event::kEnd) return;  // the terminal went away: Cancel
      if (event.type == Event::kSignal) {
        if (!HandleSignal(event.signal, pass_on)) return;
        continue;
      }
      if (event.key.code == KeyCode::kInterrupt) {
        pass_on->push_back(SIGINT);
        return;
      }
      if (int control = CommandOf(event.key); control != 0) {
        if (!Command(control, pass_on)) return;
      }
    }
  }

 private:
  // Layout: the extension list on the left, the check box groups on the right, the buttons below
  // them, the version text below the list, a status line and the keys at the bottom.
  static constexpr int kListTop = 3;  // the list's frame, rows kListTop to kListBottom
  static constexpr int kListBottom = 14;
  static constexpr int kListLeft = 2;  // its frame, columns kListLeft to kListRight
  static constexpr int kListRight = 41;
  static constexpr int kListRows = kListBottom - kListTop - 1;
  static constexpr int kListColumns = 3;
  static constexpr int kCellWidth = 12;
  static constexpr int kColumnsLeft = 45;
  static constexpr int kZerosLeft = 62;
  static constexpr int kButtonsRow = 15;
  static constexpr int kVersionRow = 17;
  static constexpr int kStatusRow = 21;
  static constexpr int kKeysRow = 23;

  int Focused() const { return focus_order_[focus_]; }
  bool ListFocused() const { return Focused() == kSettingsExtensionList; }

  // Walks the focus order, skipping what is disabled.
  void MoveFocus(int delta) {
    const int count = static_cast<int>(focus_order_.size());
    for (int step = 0; step < count; ++step) {
      focus_ = (focus_ + delta + count) % count;
      if (model_.IsEnabled(Focused())) break;
    }
    OnFocus();
  }

  // A list that gets the focus selects its first item when none is selected, so that the
  // cursor is always on an item there.
  void OnFocus() {
    if (ListFocused() && model_.Selection() == SettingsDialogModel::kNoSelection &&
        model_.ItemCount() > 0) {
      model_.Select(0);
    }
  }

  void MoveSelection(KeyCode code) {
    const size_t count = model_.ItemCount();
    if (count == 0) return;
    size_t selected = model_.Selection();
    if (selected >= count) selected = 0;
    const size_t rows = kListRows;
    const size_t page = rows * kListColumns;
    switch (code) {
      case KeyCode::kUp:
        if (selected > 0) --selected;
        break;
      case KeyCode::kDown:
        if (selected + 1 < count) ++selected;
        break;
      case KeyCode::kLeft:
        if (selected >= rows) selected -= rows;
        break;
      case KeyCode::kRight:
        if (selected + rows < count) {
          selected += rows;
        } else if (selected / rows < (count - 1) / rows) {
          selected = count - 1;
        }
        break;
      case KeyCode::kHome:
        selected = 0;
        break;
      case KeyCode::kEnd:
        selected = count - 1;
        break;
      case KeyCode::kPageUp:
        selected = selected > page ? selected - page : 0;
        break;
      case KeyCode::kPageDown:
        selected = std::min(count - 1, selected + page);
        break;
      default:
        return;
    }
    model_.Select(selected);
  }

  // Handles a key that only moves or redraws; returns the control a key clicks, or 0.
  int CommandOf(const Key& key) {
    switch (key.code) {
      case KeyCode::kTab:
        MoveFocus(1);
        return 0;
      case KeyCode::kBackTab:
        MoveFocus(-1);
        return 0;
      case KeyCode::kUp:
      case KeyCode::kDown:
      case KeyCode::kLeft:
      case KeyCode::kRight:
      case KeyCode::kHome:
      case KeyCode::kEnd:
      case KeyCode::kPageUp:
      case KeyCode::kPageDown:
        if (ListFocused()) {
          MoveSelection(key.code);
        } else if (key.code == KeyCode::kUp || key.code == KeyCode::kLeft) {
          MoveFocus(-1);
        } else if (key.code == KeyCode::kDown || key.code == KeyCode::kRight) {
          MoveFocus(1);
        }
        return 0;
      case KeyCode::kRedraw:
        tty_.Write("\x1b[H\x1b[2J");
        return 0;
      case KeyCode::kEnter:
        // As in a dialog box: Enter presses the focused button, and OK everywhere else.
        if (Focused() == kSettingsInfo || Focused() == kSettingsCancel) return Focused();
        return kSettingsOk;
      case KeyCode::kEscape:
        return kSettingsCancel;
      case KeyCode::kChar:
        switch (key.ch) {
          case ' ':
            if (ListFocused()) {
              model_.RightClick();
              return 0;
            }
            return Focused();
          case 'm':
          case 'M':
            model_.RightClick();
            return 0;
          case 'i':
          case 'I':
            return kSettingsInfo;
          case 'o':
          case 'O':
            return kSettingsOk;
          case 'q':
          case 'Q':
            return kSettingsCancel;
          default:
            return 0;
        }
      default:
        return 0;
    }
  }

  // Clicks control. False when the dialog is to close.
  bool Command(int control, std::vector<int>* pass_on) {
    const DialogStep step = model_.Click(control);
    if (step.message && !ShowMessage(*step.message, pass_on)) return false;
    return !step.close;
  }

  // A signal while the dialog is up. False when it ends the dialog.
  bool HandleSignal(int number, std::vector<int>* pass_on) {
    pass_on->push_back(number);
    if (terminal::EndsTheDialog(number)) return false;
    if (number == SIGCONT) {
      // After a stop the shell may have put its own modes back.
      if (!screen_.Enter()) return false;
    }
    tty_.Write("\x1b[H\x1b[2J");
    return true;
  }

  // Shows a message box over the dialog until a key is pressed. False when a signal or the end of
  // the terminal ends the dialog meanwhile.
  bool ShowMessage(const DialogMessage& message, std::vector<int>* pass_on) {
    for (;;) {
      Canvas canvas(utf8_);
      DrawDialog(canvas);
      DrawMessage(canvas, message);
      Present(canvas);
      const Event event = keys_.Next(signals_);
      if (event.type == Event::kEnd) return false;
      if (event.type == Event::kSignal) {
        if (!HandleSignal(event.signal, pass_on)) return false;
        continue;
      }
      if (event.key.code == KeyCode::kInterrupt) {
        pass_on->push_back(SIGINT);
        return false;
      }
      if (event.key.code == KeyCode::kRedraw) {
        tty_.Write("\x1b[H\x1b[2J");
        continue;
      }
      if (event.key.code != KeyCode::kNone) return true;
    }
  }

  void Draw() {
    Canvas canvas(utf8_);
    DrawDialog(canvas);
    Present(canvas);
  }

  void Present(const Canvas& canvas) {
    struct winsize size = {};
    if (::ioctl(tty_.fd(), TIOCGWINSZ, &size) != 0) size = {};
    tty_.Write(canvas.Render(size.ws_row, size.ws_col));
  }

  Style FocusStyle(int control, Style style = {}) const {
    if (Focused() == control) style.flags |= kReverse;
    return style;
  }

  void DrawCheckBox(Canvas& canvas, int row, int col, int control, std::string_view text) {
    std::string label = model_.IsChecked(control) ? "[x] " : "[ ] ";
    label += text;
    canvas.Put(row, col, label, FocusStyle(control));
  }

  void DrawButton(Canvas& canvas, int row, int col, int control, int width, Style style = {}) {
    const std::string_view text = model_.ControlText(control);
    const int inner = width - 4;
    const int left = std::max(0, (inner - canvas.Width(text)) / 2);
    std::string label = "[ " + std::string(static_cast<size_t>(left), ' ') + std::string(text);
    label.append(static_cast<size_t>(std::max(0, inner - left - canvas.Width(text))), ' ');
    label += " ]";
    canvas.Put(row, col, label, FocusStyle(control, style));
  }

  void DrawFrame(Canvas& canvas, int top, int left, int bottom, int right, Style style) {
    canvas.Put(top, left, glyphs_.corners[0], style);
    canvas.Put(top, right, glyphs_.corners[1], style);
    canvas.Put(bottom, left, glyphs_.corners[2], style);
    canvas.Put(bottom, right, glyphs_.corners[3], style);
    canvas.Fill(top, left + 1, right - left - 1, style, glyphs_.horizontal);
    canvas.Fill(bottom, left + 1, right - left - 1, style, glyphs_.horizontal);
    for (int row = top + 1; row < bottom; ++row) {
      canvas.Put(row, left, glyphs_.vertical, style);
      canvas.Put(row, right, glyphs_.vertical, style);
    }
  }

  static Colour ModeColour(int mode) {
    return mode == 0 ? Colour::kGreen : mode == 1 ? Colour::kRed : Colour::kBlue;
  }

  // The marks are in list-mode order: check mark, cross, question mark.
  const char* ModeMark(int mode) const {
    const char* const marks[] = {glyphs_.check, glyphs_.cross, glyphs_.question};
    return marks[mode >= 0 && mode <= 2 ? mode : 0];
  }

  static std::string_view ModeWords(int mode) {
    return mode == 1 ? "never listed" : mode == 2 ? "asked for each archive" : "always listed";
  }

  void DrawList(Canvas& canvas) {
    const bool enabled = model_.IsEnabled(kSettingsExtensionList);
    const Style frame{static_cast<uint8_t>(enabled ? 0 : kDim), Colour::kDefault};
    DrawFrame(canvas, kListTop, kListLeft, kListBottom, kListRight, frame);
    // The check box sits right above the frame, as the dialog's sits on its group box's edge.
    DrawCheckBox(canvas, kListTop - 1, kListLeft, kSettingsListArchives,
                 model_.ControlText(kSettingsListArchives));

    // Items flow down the columns, as a list view in list style shows them; the view scrolls by
    // whole columns to keep the selection visible.
    const size_t count = model_.ItemCount();
    const size_t selected = model_.Selection();
    const size_t rows = kListRows;
    if (selected < count) {
      const size_t column = selected / rows;
      if (column < first_column_) first_column_ = column;
      if (column >= first_column_ + kListColumns) first_column_ = column - kListColumns + 1;
    }
    const size_t columns_total = (count + rows - 1) / rows;
    if (first_column_ > 0 && first_column_ + kListColumns > columns_total) {
      first_column_ = columns_total > kListColumns ? columns_total - kListColumns : 0;
    }
    for (size_t column = 0; column < kListColumns; ++column) {
      for (size_t row = 0; row < rows; ++row) {
        const size_t index = (first_column_ + column) * rows + row;
        if (index >= count) break;
        const int y = kListTop + 1 + static_cast<int>(row);
        const int x = kListLeft + 2 + static_cast<int>(column) * kCellWidth;
        const int mode = model_.ItemMode(index);
        Style mark{static_cast<uint8_t>(enabled ? kBold : kDim),
                   enabled ? ModeColour(mode) : Colour::kDefault};
        Style name{static_cast<uint8_t>(enabled ? 0 : kDim), Colour::kDefault};
        if (index == selected) {
          const uint8_t flag = ListFocused() ? kReverse : kUnderline;
          mark.flags |= flag;
          name.flags |= flag;
        }
        canvas.Put(y, x, ModeMark(mode), mark);
        canvas.Put(y, x + 1, " ", name);
        canvas.PutFitted(y, x + 2, model_.ItemText(index), kCellWidth - 3, name, glyphs_.cut);
      }
    }
    const int middle = (kListTop + kListBottom) / 2;
    if (first_column_ > 0) canvas.Put(middle, kListLeft, glyphs_.more_left, frame);
    if (first_column_ + kListColumns < columns_total) {
      canvas.Put(middle, kListRight, glyphs_.more_right, frame);
    }

    // The legend, in the order a right click walks the marks.
    int x = kListLeft + 1;
    for (const int mode : {0, 2, 1}) {
      x += canvas.Put(kListBottom + 1, x, ModeMark(mode), Style{kBold, ModeColour(mode)});
      x += canvas.Put(kListBottom + 1, x,
                      mode == 0   ? " always  "
                      : mode == 2 ? " ask  "
                                  : " never");
    }
  }

  void DrawDialog(Canvas& canvas) {
    // Title bar.
    canvas.Fill(0, 0, kScreenColumns, Style{kReverse, Colour::kDefault});
    const std::string_view caption = model_.Caption();
    canvas.Put(0, (kScreenColumns - canvas.Width(caption)) / 2, caption,
               Style{kReverse | kBold, Colour::kDefault});

    DrawList(canvas);

    canvas.Put(kListTop - 1, kColumnsLeft, model_.LabelText(SettingsDialogLabel::kColumnsGroup),
               Style{kBold, Colour::kDefault});
    for (int id = kSettingsFirstColumn; id <= kSettingsLastColumn; ++id) {
      DrawCheckBox(canvas, kListTop + (id - kSettingsFirstColumn), kColumnsLeft, id,
                   model_.ControlText(id));
    }
    canvas.Put(kListTop - 1, kZerosLeft, model_.LabelText(SettingsDialogLabel::kZerosGroup),
               Style{kBold, Colour::kDefault});
    for (int id = kSettingsZerosInMonths; id <= kSettingsZerosInSeconds; ++id) {
      DrawCheckBox(canvas, kListTop + (id - kSettingsZerosInMonths), kZerosLeft, id,
                   model_.ControlText(id));
    }
    canvas.Put(kListTop + 6, kZerosLeft, model_.LabelText(SettingsDialogLabel::kOtherGroup),
               Style{kBold, Colour::kDefault});
    // "List only directories" wraps after its second word, as the dialog's two-line box does.
    const std::string_view only = model_.ControlText(kSettingsListOnlyDirectories);
    size_t wrap = only.find(' ');
    if (wrap != std::string_view::npos) wrap = only.find(' ', wrap + 1);
    DrawCheckBox(canvas, kListTop + 7, kZerosLeft, kSettingsListOnlyDirectories,
                 only.substr(0, wrap));
    if (wrap != std::string_view::npos)
      canvas.Put(kListTop + 8, kZerosLeft + 4, only.substr(wrap + 1));

    DrawButton(canvas, kButtonsRow - 2, kColumnsLeft, kSettingsInfo, 22);
    DrawButton(canvas, kButtonsRow, kColumnsLeft, kSettingsOk, 10, Style{kBold, Colour::kDefault});
    DrawButton(canvas, kButtonsRow, kColumnsLeft + 12, kSettingsCancel, 10);

    // The version and contact lines.
    std::string_view version = model_.LabelText(SettingsDialogLabel::kVersion);
    for (int row = kVersionRow; row < kStatusRow - 1 && !version.empty(); ++row) {
      const size_t end = version.find('\n');
      canvas.Put(row, kListLeft + 1, version.substr(0, end), Style{kDim, Colour::kDefault});
      version = end == std::string_view::npos ? std::string_view() : version.substr(end + 1);
    }

    // Status: the selected extension in full, with its mode in words.
    const size_t selected = model_.Selection();
    if (ListFocused() && selected < model_.ItemCount()) {
      std::string status(model_.ItemText(selected));
      status += ": ";
      status += ModeWords(model_.ItemMode(selected));
      canvas.Put(kStatusRow, kListLeft, status);
    }

    canvas.Fill(kKeysRow, 0, kScreenColumns, Style{kReverse, Colour::kDefault});
    canvas.Put(kKeysRow, 1,
               "Tab/arrows: move  Space: toggle  m: cycle mode  i: info  o: OK  Esc/q: cancel",
               Style{kReverse, Colour::kDefault});
  }

  // Splits text into lines of at most width cells, breaking long lines where they reach it.
  std::vector<std::string> WrapLines(std::string_view text, int width, const Canvas& canvas) const {
    std::vector<std::string> lines;
    for (;;) {
      const size_t end = text.find('\n');
      std::string_view line = text.substr(0, end);
      do {
        size_t cut = line.size();
        if (canvas.Width(line) > width) {
          int cells = 0;
          for (cut = 0; cut < line.size(); ++cut) {
            const bool starts_character =
                !utf8_ || (static_cast<unsigned char>(line[cut]) & 0xC0) != 0x80;
            if (starts_character && cells++ == width) break;
          }
        }
        lines.emplace_back(line.substr(0, cut));
        line.remove_prefix(cut);
      } while (!line.empty());
      if (end == std::string_view::npos) break;
      text.remove_prefix(end + 1);
    }
    return lines;
  }

  void DrawMessage(Canvas& canvas, const DialogMessage& message) {
    constexpr int kMaxTextWidth = kScreenColumns - 6;  // a frame and a blank on either side
    constexpr std::string_view kPrompt = "Press any key";
    const std::string caption = message.caption.empty() ? "Error" : message.caption;
    std::vector<std::string> lines = WrapLines(message.text, kMaxTextWidth, canvas);
    const size_t max_lines = kScreenRows - 7;
    if (lines.size() > max_lines) lines.resize(max_lines);
    int text_width = std::max(canvas.Width(caption) + 2, canvas.Width(kPrompt));
    for (const std::string& line : lines) text_width = std::max(text_width, canvas.Width(line));
    const int width = text_width + 4;
    const int height = static_cast<int>(lines.size()) + 5;
    const int top = std::max(1, (kScreenRows - height) / 2);
    const int left = (kScreenColumns - width) / 2;
    const bool error = (message.flags & platform::kMbIconError) == platform::kMbIconError;
    const Style border{kBold, error ? Colour::kRed : Colour::kDefault};

    for (int row = top; row < top + height; ++row) canvas.Fill(row, left, width);
    DrawFrame(canvas, top, left, top + height - 1, left + width - 1, border);
    canvas.Put(top, left + 2, " " + caption + " ", Style{kBold, border.colour});
    for (size_t i = 0; i < lines.size(); ++i) {
      canvas.Put(top + 2 + static_cast<int>(i), left + 2, lines[i]);
    }
    canvas.Put(top + height - 2, left + (width - canvas.Width(kPrompt)) / 2, kPrompt,
               Style{kReverse, Colour::kDefault});
  }

  Terminal& tty_;
  RawScreen& screen_;
  DialogSignals& signals_;
  SettingsDialogModel& model_;
  KeyReader keys_;
  const Glyphs& glyphs_;
  bool utf8_;
  std::vector<int> focus_order_;
  int focus_ = 0;
  size_t first_column_ = 0;
};

}  // namespace

int ShowSettingsDialogOnTerminal(SettingsDialogModel& model) {
  const std::lock_guard<std::mutex> one_at_a_time(terminal::DialogMutex());
  Terminal tty;
  if (!tty.is_open()) return -1;
  std::vector<int> pass_on;
  DialogSignals signals;  // before the raw mode, so that it outlives it
  {
    RawScreen screen(tty);
    if (!screen.Enter()) return -1;
    model.Initialise();
    TerminalSettingsDialog(tty, screen, signals, model).Run(&pass_on);
  }
  signals.Restore(&pass_on);
  terminal::PassOn(std::move(pass_on));
  return 0;
}

}  // namespace lumatree

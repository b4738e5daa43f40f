// Drives the module's own dialogs on Windows as a user would, for the tests under wine (which need
// a display, e.g. Xvfb). The module is loaded with LoadLibrary; one of its exports runs on the main
// thread, and a second thread waits for each dialog the export opens and works it through its
// controls: button clicks, keys, right clicks on the list view. What the dialogs showed and what
// the export returned is printed, one fact per line, for the calling script to check.
//
//   dialog_driver MODULE pack LIST SOURCE_DIR NAME... -- STEP...
//   dialog_driver MODULE configure -- STEP...
//
// Steps, done in order (each waits up to 20 s for its dialog):
//   ask:ANSWER        the list-this-archive question; ANSWER is yes, no, yesall, noall (the
//                     buttons), enter, escape (keys) or close (the close box). Prints
//                     "asked: NAME".
//   columns:ANSWER    the column-count question (a message box): yes, no or cancel.
//   click:ID          a click on control ID of the settings dialog.
//   rclick:EXT        a right click on the settings dialog's item EXT.
//   state             prints the settings dialog's check boxes, whether its list is enabled, and
//                     every item with its list mode ("items: 7z=0 ace=0 ...").
//   message:BUTTON    a message box over the settings dialog: prints "message: CAPTION: TEXT" and
//                     presses BUTTON (ok).
//   shot:NAME         waits for a dialog, writes NAME.ready holding the screen rectangle of the
//                     window in front, then waits for NAME.done (the script takes a picture).
// Arguments that start with "/i=" or "/I=" are left for the module (they name the host's settings
// file).
#include <windows.h>
// After <windows.h>, which it needs.
#include <commctrl.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "lumatree/packer_api.h"

namespace {

constexpr DWORD kWaitMs = 20000;
constexpr int kQuestionName = 1004;
constexpr int kExtensionList = 1017;

std::vector<std::string> g_steps;
HWND g_settings = nullptr;  // the settings dialog, once found

[[noreturn]] void Fail(const std::string& what) {
  std::printf("driver: FAILED: %s\n", what.c_str());
  std::fflush(stdout);
  ExitProcess(3);
}

std::string WindowText(HWND window) {
  char text[4096] = "";
  GetWindowTextA(window, text, sizeof text);
  return text;
}

struct Search {
  std::string caption;
  int needs_control;  // 0: any
  int lacks_control;  // 0: none
  HWND found;
};

BOOL CALLBACK MatchWindow(HWND window, LPARAM param) {
  Search& search = *reinterpret_cast<Search*>(param);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);
  if (process != GetCurrentProcessId() || !IsWindowVisible(window)) return TRUE;
  if (WindowText(window) != search.caption) return TRUE;
  if (search.needs_control != 0 && GetDlgItem(window, search.needs_control) == nullptr) return TRUE;
  if (search.lacks_control != 0 && GetDlgItem(window, search.lacks_control) != nullptr) return TRUE;
  search.found = window;
  return FALSE;
}

// Waits for a visible top-level window of this process with the caption, holding (or lacking) a
// control.
HWND WaitForWindow(const std::string& caption, int needs_control, int lacks_control = 0) {
  const DWORD start = GetTickCount();
  for (;;) {
    Search search{caption, needs_control, lacks_control, nullptr};
    EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) {
      Sleep(200);  // let it finish drawing
      return search.found;
    }
    if (GetTickCount() - start > kWaitMs) Fail("no window \"" + caption + "\" appeared");
    Sleep(50);
  }
}

void Click(HWND dialog, int control) {
  HWND button = GetDlgItem(dialog, control);
  if (button == nullptr) Fail("no control " + std::to_string(control));
  // Posted, as a real click is: a click that opens a message box must not block this thread. The
  // button handles it as a mouse click (a check box toggles itself) and tells the dialog.
  PostMessageA(button, BM_CLICK, 0, 0);
}

// A key as the user types it, into the control that has the focus in the dialog's thread.
void Key(HWND dialog, WPARAM key) {
  GUITHREADINFO info{};
  info.cbSize = sizeof info;
  GetGUIThreadInfo(GetWindowThreadProcessId(dialog, nullptr), &info);
  HWND target = info.hwndFocus != nullptr ? info.hwndFocus : dialog;
  PostMessageA(target, WM_KEYDOWN, key, 1);
  PostMessageA(target, WM_KEYUP, key, 0xC0000001);
}

void AnswerQuestion(const std::string& answer) {
  HWND dialog = WaitForWindow("Lumatree - Question", kQuestionName);
  std::printf("asked: %s\n", WindowText(GetDlgItem(dialog, kQuestionName)).c_str());
  if (answer == "yes") {
    Click(dialog, IDOK);
  } else if (answer == "no") {
    Click(dialog, IDCANCEL);
  } else if (answer == "yesall") {
    Click(dialog, 1001);
  } else if (answer == "noall") {
    Click(dialog, 1002);
  } else if (answer == "enter") {
    Key(dialog, VK_RETURN);
  } else if (answer == "escape") {
    Key(dialog, VK_ESCAPE);
  } else if (answer == "close") {
    PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
  } else {
    Fail("unknown answer " + answer);
  }
  // The dialog is gone before the next step looks for the next one.
  const DWORD start = GetTickCount();
  while (IsWindow(dialog)) {
    if (GetTickCount() - start > kWaitMs) Fail("the question stayed open after " + answer);
    Sleep(20);
  }
}

void AnswerColumns(const std::string& answer) {
  HWND box = WaitForWindow("Lumatree - Question", 0, kQuestionName);
  std::printf("columns asked: %s\n", WindowText(GetDlgItem(box, 0xFFFF)).c_str());
  const int button = answer == "yes" ? IDYES : answer == "no" ? IDNO : IDCANCEL;
  Click(box, button);
  const DWORD start = GetTickCount();
  while (IsWindow(box)) {
    if (GetTickCount() - start > kWaitMs) Fail("the column question stayed open");
    Sleep(20);
  }
}

HWND Settings() {
  if (g_settings == nullptr || !IsWindow(g_settings)) {
    g_settings = WaitForWindow("Lumatree - Settings", kExtensionList);
  }
  return g_settings;
}

void PrintState() {
  HWND dialog = Settings();
  std::string checked;
  for (int id = 1018; id <= 1032; ++id) {
    if (IsDlgButtonChecked(dialog, id) == BST_CHECKED) checked += " " + std::to_string(id);
  }
  std::printf("checked:%s\n", checked.c_str());
  HWND list = GetDlgItem(dialog, kExtensionList);
  std::printf("list enabled: %d\n", IsWindowEnabled(list) ? 1 : 0);
  std::string items;
  const int count = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
  for (int i = 0; i < count; ++i) {
    char text[256] = "";
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE;
    item.iItem = i;
    item.pszText = text;
    item.cchTextMax = sizeof text;
    SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&item));
    items += " " + std::string(text) + "=" + std::to_string(item.iImage);
  }
  std::printf("items:%s\n", items.c_str());
}

void RightClickItem(const std::string& extension) {
  HWND list = GetDlgItem(Settings(), kExtensionList);
  LVFINDINFOA find{};
  find.flags = LVFI_STRING;
  find.psz = extension.c_str();
  const int item = static_cast<int>(
      SendMessageA(list, LVM_FINDITEMA, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(&find)));
  if (item < 0) Fail("no item " + extension);
  SendMessageA(list, LVM_ENSUREVISIBLE, item, FALSE);
  RECT rect{};
  rect.left = LVIR_LABEL;
  SendMessageA(list, LVM_GETITEMRECT, item, reinterpret_cast<LPARAM>(&rect));
  const LPARAM point = MAKELPARAM((rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2);
  PostMessageA(list, WM_RBUTTONDOWN, MK_RBUTTON, point);
  PostMessageA(list, WM_RBUTTONUP, 0, point);
  Sleep(300);
}

void ReadMessage(const std::string& button) {
  // A message box over the settings dialog: the only other dialog-class window of this process.
  const DWORD start = GetTickCount();
  for (;;) {
    HWND box = nullptr;
    for (HWND w = GetWindow(GetDesktopWindow(), GW_CHILD); w != nullptr;
         w = GetWindow(w, GW_HWNDNEXT)) {
      DWORD process = 0;
      GetWindowThreadProcessId(w, &process);
      char cls[64] = "";
      GetClassNameA(w, cls, sizeof cls);
      if (process == GetCurrentProcessId() && IsWindowVisible(w) && w != g_settings &&
          std::strcmp(cls, "#32770") == 0 && GetDlgItem(w, 0xFFFF) != nullptr) {
        box = w;
        break;
      }
    }
    if (box != nullptr) {
      Sleep(200);
      std::string text = WindowText(GetDlgItem(box, 0xFFFF));
      for (char& c : text) {
        if (c == '\n') c = '|';
        if (c == '\r') c = ' ';
      }
      std::printf("message: %s: %s\n", WindowText(box).c_str(), text.c_str());
      if (button != "ok") Fail("unknown button " + button);
      Click(box, IDOK);
      while (IsWindow(box)) Sleep(20);
      return;
    }
    if (GetTickCount() - start > kWaitMs) Fail("no message box appeared");
    Sleep(50);
  }
}

void Shot(const std::string& name) {
  // The window in front: the settings dialog, or the question.
  HWND window = nullptr;
  const DWORD start = GetTickCount();
  while (window == nullptr) {
    for (const char* caption : {"Lumatree - Settings", "Lumatree - Question"}) {
      Search search{caption, 0, 0, nullptr};
      EnumWindows(MatchWindow, reinterpret_cast<LPARAM>(&search));
      if (search.found != nullptr) window = search.found;
    }
    if (window == nullptr && GetTickCount() - start > kWaitMs) {
      Fail("no dialog to take a picture of");
    }
    Sleep(50);
  }
  HWND front = GetForegroundWindow();
  DWORD process = 0;
  if (front != nullptr) GetWindowThreadProcessId(front, &process);
  if (process == GetCurrentProcessId()) window = front;
  Sleep(300);
  RECT rect{};
  GetWindowRect(window, &rect);
  FILE* ready = std::fopen((name + ".ready").c_str(), "w");
  if (ready == nullptr) Fail("cannot write " + name + ".ready");
  std::fprintf(ready, "%ldx%ld+%ld+%ld\n", rect.right - rect.left, rect.bottom - rect.top,
               rect.left, rect.top);
  std::fclose(ready);
  const DWORD asked = GetTickCount();
  while (GetFileAttributesA((name + ".done").c_str()) == INVALID_FILE_ATTRIBUTES) {
    if (GetTickCount() - asked > kWaitMs * 3) Fail("no picture taken of " + name);
    Sleep(50);
  }
}

DWORD WINAPI RunSteps(LPVOID) {
  for (const std::string& step : g_steps) {
    const size_t colon = step.find(':');
    const std::string verb = step.substr(0, colon);
    const std::string arg = colon == std::string::npos ? std::string() : step.substr(colon + 1);
    if (verb == "ask") {
      AnswerQuestion(arg);
    } else if (verb == "columns") {
      AnswerColumns(arg);
    } else if (verb == "click") {
      Click(Settings(), std::atoi(arg.c_str()));
      Sleep(200);
    } else if (verb == "rclick") {
      RightClickItem(arg);
    } else if (verb == "state") {
      PrintState();
    } else if (verb == "message") {
      ReadMessage(arg);
    } else if (verb == "shot") {
      Shot(arg);
    } else {
      Fail("unknown step " + step);
    }
    std::fflush(stdout);
  }
  return 0;
}

std::string FullPath(const std::string& path) {
  char full[MAX_PATH * 4] = "";
  GetFullPathNameA(path.c_str(), sizeof full, full, nullptr);
  return full;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "/i=", 3) == 0 || std::strncmp(argv[i], "/I=", 3) == 0) continue;
    args.push_back(argv[i]);
  }
  size_t dashes = 0;
  while (dashes < args.size() && args[dashes] != "--") ++dashes;
  if (args.size() < 2 || dashes == args.size()) {
    std::fprintf(stderr, "usage: dialog_driver MODULE pack|configure ... -- STEP...\n");
    return 2;
  }
  g_steps.assign(args.begin() + static_cast<long>(dashes) + 1, args.end());

  HMODULE module = LoadLibraryA(FullPath(args[0]).c_str());
  if (module == nullptr) Fail("cannot load " + args[0]);
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&controls);

  HANDLE steps = CreateThread(nullptr, 0, RunSteps, nullptr, 0, nullptr);
  int result = 0;
  if (args[1] == "pack" && dashes >= 4) {
    auto pack =
        reinterpret_cast<PackFilesFn>(reinterpret_cast<void*>(GetProcAddress(module, "PackFiles")));
    if (pack == nullptr) Fail("no PackFiles");
    std::string list = FullPath(args[2]);
    std::string source = FullPath(args[3]);
    if (source.back() != '\\') source += '\\';
    std::string names;
    for (size_t i = 4; i < dashes; ++i) names += args[i] + '\0';
    names += '\0';
    result = pack(list.data(), nullptr, source.data(), names.data(), 0);
  } else if (args[1] == "configure") {
    auto configure = reinterpret_cast<ConfigurePackerFn>(
        reinterpret_cast<void*>(GetProcAddress(module, "ConfigurePacker")));
    if (configure == nullptr) Fail("no ConfigurePacker");
    result = configure(nullptr, module);
  } else {
    Fail("unknown operation " + args[1]);
  }
  std::printf("result: %d\n", result);
  std::fflush(stdout);
  // Every step must have run: a dialog that never came is a failure.
  // (Longer than a step waits, so that a step that fails says why.)
  if (WaitForSingleObject(steps, 2 * kWaitMs) != WAIT_OBJECT_0) Fail("steps left undone");
  DWORD code = 1;
  GetExitCodeThread(steps, &code);
  return code == 0 ? 0 : 3;
}

// The module's own dialogs on Windows, from its resources: the list-this-archive question (dialog
// 102) and the settings dialog (dialog 101) with its list-mode icons (104 to 106). The settings
// dialog's procedure keeps no state of its own: the model decides what each click does, and the
// procedure shows what the model then holds.
#include <string>

#include "platform/win32/windows_api.h"
#include "settings/dialog_seam.h"
// After <windows.h>, which it needs.
#include <commctrl.h>

namespace lumatree {
namespace {

constexpr int kSettingsDialog = 101;
constexpr int kQuestionDialog = 102;
constexpr int kFirstModeIcon = 104;  // check mark, cross, question mark: list modes 0, 1, 2
constexpr int kModeIconCount = 3;
constexpr int kQuestionName = 1004;
constexpr int kYesForAll = 1001;
constexpr int kNoForAll = 1002;
constexpr int kExtensionColumnWidth = 65;  // pixels

// The module these functions are linked into: its resources hold the dialogs and icons.
HINSTANCE OwnModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(
      GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
      reinterpret_cast<LPCSTR>(&OwnModule), &module);
  return module;
}

void EnsureCommonControls() {
  INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES};
  InitCommonControlsEx(&controls);
}

// --- The list-this-archive question

INT_PTR CALLBACK QuestionProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG:
      SetDlgItemTextA(dialog, kQuestionName, reinterpret_cast<const char*>(lparam));
      return TRUE;
    case WM_COMMAND:
      switch (LOWORD(wparam)) {
        case IDOK:
          EndDialog(dialog, 0);
          return TRUE;
        case IDCANCEL:  // also Escape and the close box
          EndDialog(dialog, 1);
          return TRUE;
        case kYesForAll:
          EndDialog(dialog, 2);
          return TRUE;
        case kNoForAll:
          EndDialog(dialog, 3);
          return TRUE;
        default:
          return FALSE;
      }
    case WM_DESTROY:
      EndDialog(dialog, 1);
      return TRUE;
    default:
      return FALSE;
  }
}

// --- The settings dialog

SettingsDialogModel* ModelOf(HWND dialog) {
  return reinterpret_cast<SettingsDialogModel*>(GetWindowLongPtrA(dialog, DWLP_USER));
}

// The model index an item of the list view stands for (the list view sorts the items itself).
size_t ModelIndex(HWND list, int item) {
  LVITEMA entry{};
  entry.mask = LVIF_PARAM;
  entry.iItem = item;
  if (!SendMessageA(list, LVM_GETITEMA, 0, reinterpret_cast<LPARAM>(&entry))) {
    return SettingsDialogModel::kNoSelection;
  }
  return static_cast<size_t>(entry.lParam);
}

// The check boxes and the list's enabled state, as the model has them after a click.
void ShowModelState(HWND dialog, const SettingsDialogModel& model) {
  for (int control = kSettingsFirstColumn; control <= kSettingsListArchives; ++control) {
    CheckDlgButton(dialog, control, model.IsChecked(control) ? BST_CHECKED : BST_UNCHECKED);
  }
  EnableWindow(GetDlgItem(dialog, kSettingsExtensionList), model.IsEnabled(kSettingsExtensionList));
}

void FillExtensionList(HWND list, const SettingsDialogModel& model) {
  HIMAGELIST icons = ImageList_Create(16, 16, ILC_COLOR4 | ILC_MASK, 1, 1);
  const HINSTANCE own = OwnModule();
  for (int i = 0; i < kModeIconCount; ++i) {
    HICON icon = static_cast<HICON>(
        LoadImageA(own, MAKEINTRESOURCEA(kFirstModeIcon + i), IMAGE_ICON, 16, 16, 0));
    if (icon == nullptr) continue;
    ImageList_AddIcon(icons, icon);
    DestroyIcon(icon);
  }
  // The list view owns the image list from here and releases it with itself.
  SendMessageA(list, LVM_SETIMAGELIST, LVSIL_SMALL, reinterpret_cast<LPARAM>(icons));
  SendMessageA(list, LVM_SETCOLUMNWIDTH, 0, kExtensionColumnWidth);
  for (size_t i = 0; i < model.ItemCount(); ++i) {
    std::string text(model.ItemText(i));
    LVITEMA item{};
    item.mask = LVIF_TEXT | LVIF_IMAGE | LVIF_PARAM;
    item.iItem = 0;
    item.pszText = text.data();
    item.iImage = model.ItemMode(i);
    item.lParam = static_cast<LPARAM>(i);
    SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item));
  }
}

// The selected item of the list view (-1 for none), handed to the model.
int PassSelection(HWND list, SettingsDialogModel& model) {
  const int selected = static_cast<int>(
      SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), MAKELPARAM(LVNI_SELECTED, 0)));
  model.Select(selected < 0 ? SettingsDialogModel::kNoSelection : ModelIndex(list, selected));
  return selected;
}

void RightClick(HWND list, SettingsDialogModel& model) {
  const int selected = PassSelection(list, model);
  model.RightClick();
  const size_t index = model.Selection();
  if (index == SettingsDialogModel::kNoSelection) return;
  LVITEMA item{};
  item.mask = LVIF_IMAGE;
  item.iItem = selected;
  item.iImage = model.ItemMode(index);
  SendMessageA(list, LVM_SETITEMA, 0, reinterpret_cast<LPARAM>(&item));
}

INT_PTR CALLBACK SettingsProc(HWND dialog, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_INITDIALOG: {
      SetWindowLongPtrA(dialog, DWLP_USER, lparam);
      SettingsDialogModel& model = *reinterpret_cast<SettingsDialogModel*>(lparam);
      model.Initialise();
      FillExtensionList(GetDlgItem(dialog, kSettingsExtensionList), model);
      ShowModelState(dialog, model);
      return TRUE;
    }
    case WM_NOTIFY: {
      SettingsDialogModel* model = ModelOf(dialog);
      const NMHDR* header = reinterpret_cast<const NMHDR*>(lparam);
      if (model == nullptr || header->idFrom != kSettingsExtensionList) return FALSE;
      if (header->code == NM_RCLICK || header->code == NM_RDBLCLK) {
        RightClick(header->hwndFrom, *model);
        return TRUE;
      }
      if (header->code == LVN_ITEMCHANGED) {
        PassSelection(header->hwndFrom, *model);
        return TRUE;
      }
      return FALSE;
    }
    case WM_COMMAND: {
      SettingsDialogModel* model = ModelOf(dialog);
      const int control = LOWORD(wparam);
      if (model == nullptr || HIWORD(wparam) != BN_CLICKED) return FALSE;
      const bool known = control == kSettingsOk || control == kSettingsCancel ||
                         control == kSettingsInfo ||
                         (control >= kSettingsFirstColumn && control <= kSettingsListArchives);
      if (!known) return FALSE;
      const DialogStep step = model->Click(control);
      ShowModelState(dialog, *model);
      if (step.message) {
        MessageBoxA(dialog, step.message->text.c_str(),
                    step.message->caption.empty() ? nullptr : step.message->caption.c_str(),
                    step.message->flags);
      }
      if (step.close) EndDialog(dialog, 0);
      return TRUE;
    }
    case WM_DESTROY:
      SetWindowLongPtrA(dialog, DWLP_USER, 0);
      return FALSE;
    default:
      return FALSE;
  }
}

}  // namespace

int DialogSeam::AskListArchive(std::string_view, std::string_view name) {
  // The question's text is the dialog's own.
  const std::string name_z(name);
  const INT_PTR answer = DialogBoxParamA(OwnModule(), MAKEINTRESOURCEA(kQuestionDialog), nullptr,
                                         QuestionProc, reinterpret_cast<LPARAM>(name_z.c_str()));
  return answer >= 0 && answer <= 3 ? static_cast<int>(answer) : -1;
}

int DialogSeam::ShowSettingsDialog(SettingsDialogModel& model, void* parent,
                                   void* module_instance) {
  EnsureCommonControls();
  // The host names the module whose resources hold the dialog; without one, or when that module
  // lacks it, ours serves.
  const HINSTANCE host_module = static_cast<HINSTANCE>(module_instance);
  const HINSTANCE own = OwnModule();
  for (HINSTANCE module : {host_module, own}) {
    if (module == nullptr || FindResourceA(module, MAKEINTRESOURCEA(kSettingsDialog),
                                           MAKEINTRESOURCEA(5) /* RT_DIALOG */) == nullptr) {
      continue;
    }
    const INT_PTR ended =
        DialogBoxParamA(module, MAKEINTRESOURCEA(kSettingsDialog), static_cast<HWND>(parent),
                        SettingsProc, reinterpret_cast<LPARAM>(&model));
    return ended == -1 ? -1 : 0;
  }
  return -1;
}

}  // namespace lumatree

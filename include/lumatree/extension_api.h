// What the Linux file manager hands a packer module besides the packer interface: the path of its
// plug-in settings (PackSetDefaultParams) and a table of its own dialog functions
// (ExtensionInitialize), through which a module shows message boxes and dialogs inside the host.
//
// Dialogs are described in the Lazarus form text format (LFM). The host builds the form, calls
// the module's dialog procedure with notifications (DN_*) naming the control they concern, and
// the module changes controls by sending messages (DM_*) through SendDlgMsg. The host's records
// are packed, like the packer records.
#ifndef LUMATREE_EXTENSION_API_H_
#define LUMATREE_EXTENSION_API_H_

#include <stddef.h>
#include <stdint.h>

#include "lumatree/packer_api.h"  // LUMATREE_CALL: PackSetDefaultParams is a packer export

#ifdef __cplusplus
extern "C" {
#endif

#pragma pack(push, 1)

// PackSetDefaultParams: the host's settings file for its plug-ins. The module may keep its own
// settings in that folder.
enum { kDefaultParamsPathSize = 260 };
typedef struct PackDefaultParamStruct {
  int size;  // of the record as the host knows it
  uint32_t PluginInterfaceVersionLow;
  uint32_t PluginInterfaceVersionHi;
  char DefaultIniName[kDefaultParamsPathSize];
} PackDefaultParamStruct;

// The dialog procedure a module gives DialogBoxLFM; SendDlgMsg has the same shape. dialog is the
// host's handle of the open dialog, control the name of a control in the form (null: the form).
typedef intptr_t (*HostDlgProc)(uintptr_t dialog, char* control, intptr_t message, intptr_t wparam,
                                intptr_t lparam);
typedef int (*HostInputBoxFn)(char* caption, char* prompt, int mask_input, char* value,
                              int value_max_length);
// Returns IDOK (1), IDCANCEL (2), IDYES (6), IDNO (7) and so on; flags as Windows' MessageBox.
typedef int (*HostMessageBoxFn)(char* text, char* caption, long flags);
// Shows the form described by data (LFM text of size bytes) modally, calling proc until it closes.
// True when it closed with OK.
typedef int (*HostDialogBoxLfmFn)(intptr_t data, unsigned long size, HostDlgProc proc);
typedef int (*HostDialogBoxLfmFileFn)(char* lfm_file, HostDlgProc proc);

enum { kExtensionMaxPath = 16384 };
typedef struct ExtensionStartupInfo {
  uint32_t StructSize;
  char PluginDir[kExtensionMaxPath];
  char PluginConfDir[kExtensionMaxPath];
  HostInputBoxFn InputBox;
  HostMessageBoxFn MessageBox;
  HostDialogBoxLfmFn DialogBoxLFM;
  void* DialogBoxLRS;
  HostDialogBoxLfmFileFn DialogBoxLFMFile;
  HostDlgProc SendDlgMsg;
  void* Translation;
  void* TranslateString;
  unsigned char Reserved[4094 * sizeof(void*)];
} ExtensionStartupInfo;

#pragma pack(pop)

// Messages a module sends to a control (SendDlgMsg).
enum {
  kDmClose = 1,      // wparam: the dialog's result (1: OK)
  kDmEnable = 2,     // wparam: 1 enable, 0 disable
  kDmSetText = 12,   // wparam: the new caption (UTF-8)
  kDmGetCheck = 16,  // returns 1 when checked
  kDmSetCheck = 17,  // wparam: 1 check, 0 clear
  kDmListGetItemIndex = 19,
  kDmListSetItemIndex = 20,  // wparam: index
  kDmListAddString = 23,     // wparam: the item's text
  kDmListUpdate = 24,        // wparam: index, lparam: the new text
};

// Notifications the host sends to the dialog procedure.
enum {
  kDnClick = 0x1001,        // a button was pressed; a list's item clicked (wparam: index)
  kDnDoubleClick = 0x1002,  // wparam: a list's item index
  kDnChange = 0x1003,       // a check box changed (wparam: checked), a list's selection (index)
  kDnInitDialog = 0x1005,   // the form is about to show
};

typedef void (*ExtensionInitializeFn)(ExtensionStartupInfo* info);
typedef void (*ExtensionFinalizeFn)(void* reserved);
typedef void(LUMATREE_CALL* PackSetDefaultParamsFn)(PackDefaultParamStruct* params);

#ifdef __cplusplus
}  // extern "C"
#endif

#if defined(__cplusplus) && !defined(_WIN32)
static_assert(sizeof(PackDefaultParamStruct) == 272, "packed default params");
static_assert(sizeof(void*) != 8 || sizeof(ExtensionStartupInfo) == 65588, "startup info size");
static_assert(sizeof(void*) != 8 || offsetof(ExtensionStartupInfo, MessageBox) == 32780,
              "startup info layout");
#endif

#endif  // LUMATREE_EXTENSION_API_H_

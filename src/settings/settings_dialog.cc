// The settings dialog's model. It holds the state the Windows controls would hold (the list items
// and their icons, the check boxes) and turns it into Settings only on OK, in the order that keeps
// the line format cache honest: list modes, columns, "List archives", leading zeros, "List only
// directories", then the save.
#include "settings/settings_dialog.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <string>

#include "listers/bzip2_api.h"
#include "listers/libarchive_api.h"
#include "listers/listers.h"
#include "listers/lzma_api.h"
#include "listers/zlib_api.h"
#include "platform/platform.h"
#include "resources/string_table.h"
#include "settings/dialog_seam.h"

namespace lumatree {
namespace {

// The information message is formatted into a buffer of this size, as the dialog always did.
constexpr size_t kMessageBufferSize = 8192;

static_assert(std::size(kSettingsColumnTexts) == kSettingsLastColumn - kSettingsFirstColumn + 1);
static_assert(std::size(kSettingsZerosTexts) ==
              kSettingsZerosInSeconds - kSettingsZerosInMonths + 1);

bool IsColumnBox(int control) {
  return control >= kSettingsFirstColumn && control <= kSettingsLastColumn;
}

bool IsToggle(int control) {
  return control >= kSettingsZerosInMonths && control <= kSettingsListArchives;
}

unsigned char FoldCase(char c) {
  const unsigned char u = static_cast<unsigned char>(c);
  return u >= 'A' && u <= 'Z' ? static_cast<unsigned char>(u - 'A' + 'a') : u;
}

// The list view's ascending order: letters compare without regard to case; names that differ only
// in case keep a fixed order by their bytes.
bool ListOrder(std::string_view a, std::string_view b) {
  const bool folded_less =
      std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(),
                                   [](char x, char y) { return FoldCase(x) < FoldCase(y); });
  if (folded_less) return true;
  const bool folded_greater =
      std::lexicographical_compare(b.begin(), b.end(), a.begin(), a.end(),
                                   [](char x, char y) { return FoldCase(x) < FoldCase(y); });
  return !folded_greater && a < b;
}

}  // namespace

void SettingsDialog::Initialise() {
  settings_.LoadSettings();

  items_.clear();
  items_.reserve(settings_.KindTable.size());
  for (const auto& [key, record] : settings_.KindTable) {
    // A mode outside the three is saved as always-list, so it is shown as one.
    const int32_t mode = record.list_mode >= ListAlways && record.list_mode <= ListAsk
                             ? record.list_mode
                             : ListAlways;
    items_.push_back(Item{key.substr(1), mode});
  }
  std::stable_sort(items_.begin(), items_.end(),
                   [](const Item& a, const Item& b) { return ListOrder(a.text, b.text); });
  selection_ = kNoSelection;

  columns_ = std::clamp<int32_t>(settings_.ColumnsToList, 1, 8);
  Toggle(kSettingsListArchives) = settings_.ListArchives;
  Toggle(kSettingsZerosInMonths) = settings_.ZerosInMonths;
  Toggle(kSettingsZerosInMonths + 1) = settings_.ZerosInDays;
  Toggle(kSettingsZerosInMonths + 2) = settings_.ZerosInHours;
  Toggle(kSettingsZerosInMonths + 3) = settings_.ZerosInMinutes;
  Toggle(kSettingsZerosInSeconds) = settings_.ZerosInSeconds;
  Toggle(kSettingsListOnlyDirectories) = settings_.ListOnlyDirectories;
}

std::string_view SettingsDialog::Caption() const {
  return kSettingsCaption;
}

std::string_view SettingsDialog::ControlText(int control) const {
  if (IsColumnBox(control)) return kSettingsColumnTexts[control - kSettingsFirstColumn];
  if (control >= kSettingsZerosInMonths && control <= kSettingsZerosInSeconds) {
    return kSettingsZerosTexts[control - kSettingsZerosInMonths];
  }
  switch (control) {
    case kSettingsOk:
      return kSettingsOkText;
    case kSettingsCancel:
      return kSettingsCancelText;
    case kSettingsInfo:
      return kSettingsInfoText;
    case kSettingsListOnlyDirectories:
      return kSettingsListOnlyDirectoriesText;
    case kSettingsListArchives:
      return kSettingsListArchivesText;
    default:
      return {};
  }
}

std::string_view SettingsDialog::LabelText(SettingsDialogLabel label) const {
  switch (label) {
    case SettingsDialogLabel::kColumnsGroup:
      return kSettingsColumnsGroup;
    case SettingsDialogLabel::kZerosGroup:
      return kSettingsZerosGroup;
    case SettingsDialogLabel::kOtherGroup:
      return kSettingsOtherGroup;
    case SettingsDialogLabel::kVersion:
      return kSettingsVersionText;
  }
  return {};
}

void SettingsDialog::Select(size_t index) {
  if (!ListEnabled()) return;
  selection_ = index < items_.size() ? index : kNoSelection;
}

void SettingsDialog::RightClick() {
  if (!ListEnabled() || selection_ >= items_.size()) return;
  // The icons are in list-mode order, so +2 mod 3 walks check mark, question mark, cross.
  int32_t& mode = items_[selection_].mode;
  mode = (mode + 2) % 3;
}

bool SettingsDialog::IsChecked(int control) const {
  if (IsColumnBox(control)) return control - kSettingsFirstColumn < columns_;
  if (IsToggle(control)) return Toggle(control);
  return false;
}

bool SettingsDialog::IsEnabled(int control) const {
  return control != kSettingsExtensionList || ListEnabled();
}

DialogStep SettingsDialog::Click(int control) {
  if (IsColumnBox(control)) {
    // Whatever the box's state, it becomes the last column: the run stays a leading one, and
    // "name" can never be cleared.
    columns_ = control - kSettingsFirstColumn + 1;
    return {};
  }
  if (IsToggle(control)) {
    Toggle(control) = !Toggle(control);
    return {};
  }
  switch (control) {
    case kSettingsInfo:
      return DialogStep{
          DialogMessage{AdditionalInfoText(), std::string(LoadString(kStringAdditionalInfoCaption)),
                        platform::kMbOk},
          false};
    case kSettingsOk:
      return Apply();
    case kSettingsCancel:
      return DialogStep{std::nullopt, true};
    default:
      return {};
  }
}

DialogStep SettingsDialog::Apply() {
  for (const Item& item : items_) {
    const auto entry = settings_.KindTable.find("." + item.text);
    if (entry != settings_.KindTable.end()) entry->second.list_mode = item.mode;
  }

  settings_.ColumnsToList = columns_;
  settings_.InvalidateLineFormat();
  settings_.ListArchives = Toggle(kSettingsListArchives);
  bool* const zeros[] = {&settings_.ZerosInMonths, &settings_.ZerosInDays, &settings_.ZerosInHours,
                         &settings_.ZerosInMinutes, &settings_.ZerosInSeconds};
  for (int i = 0; i < static_cast<int>(std::size(zeros)); ++i) {
    *zeros[i] = Toggle(kSettingsZerosInMonths + i);
    settings_.InvalidateLineFormat();
  }
  settings_.ListOnlyDirectories = Toggle(kSettingsListOnlyDirectories);

  if (settings_.SaveSettings()) return DialogStep{std::nullopt, true};
  // The options stay changed in memory; the dialog stays open so the user can try again or cancel.
  return DialogStep{DialogMessage{std::string(LoadString(kStringCannotSaveSettings)), std::string(),
                                  platform::kMbOk | platform::kMbIconError},
                    false};
}

std::string SettingsDialog::AdditionalInfoText() const {
  // The path as the user's system writes it: the message is there to send them to the file.
  const std::string path = platform::NativePath(settings_.SettingsPath);
  char head[kMessageBufferSize];
  std::snprintf(head, sizeof head, std::string(LoadString(kStringAdditionalInfo)).c_str(),
                path.c_str());
  std::string text = head;
  text += '\n';
  text += LibraryCredits();
  text += kCreditsThanks;
  return text;
}

std::string LibraryCredits() {
  // The libraries are loaded when first needed; the dialog loads those no listing has yet. The
  // version is the running library's, or the one built against when it cannot load (libbz2 has
  // no version macro).
  const listers::ZlibApi* zlib = listers::Zlib();
  const listers::Bzip2Api* bzip2 = listers::Bzip2();
  const listers::LzmaApi* lzma = listers::Lzma();
  std::string lines;
  lines += "- zlib " + std::string(zlib != nullptr ? zlib->version() : ZLIB_VERSION) +
           " by Jean-loup Gailly and Mark Adler, zlib.net\n";
  // minizip has no version call or macro of its own; it is the unzip code of zlib's contributions.
  lines += "- minizip by Gilles Vollant (zlib's contrib), winimage.com/zLibDll\n";
  lines += "- libbz2 " + std::string(bzip2 != nullptr ? bzip2->version() : "(not found)") +
           " by Julian Seward, sourceware.org/bzip2\n";
  lines += "- liblzma " +
           std::string(lzma != nullptr ? lzma->version_string() : LZMA_VERSION_STRING) +
           " by Lasse Collin and the XZ Utils contributors, tukaani.org/xz\n";
  // Loading libarchive here costs a few milliseconds once; the dialog is the only place that asks
  // for it outside the listings that use it. Built against it, its version is known even when it
  // cannot load.
  const listers::LibarchiveApi* libarchive = listers::Libarchive();
  lines += "- " +
           std::string(libarchive != nullptr ? libarchive->version_string()
                                             : "libarchive " ARCHIVE_VERSION_ONLY_STRING) +
           ", libarchive.org\n";
  lines += CabinetKitCredit();
  return lines;
}

int ConfigurePacker(Settings& settings, void* parent, void* module_instance) {
  SettingsDialog dialog(settings);
  return Dialogs().ShowSettingsDialog(dialog, parent, module_instance) == 0 ? 0 : -1;
}

}  // namespace lumatree

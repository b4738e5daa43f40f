// lumatree install-doublecmd: registers the module as Double Commander's packer plug-in for list
// files, in its settings file, as its options dialog registers one (the module's absolute path and
// the capabilities GetPackerCaps reports; the file manager asks for them only then, and reads
// them from its settings ever after), or takes the entry out again with --remove.
#include <errno.h>
#include <sys/stat.h>
#if !defined(_WIN32)
#include <pwd.h>
#include <unistd.h>
#endif

#include <charconv>
#include <cstdio>
#include <cstdlib>
#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

#include "commands.h"
#include "doublecmd_process.h"
#include "doublecmd_settings.h"
#include "file_replace.h"
#include "file_system.h"
#include "packer_module.h"
#include "utf8.h"

namespace lumatree::cli {
namespace {

constexpr std::string_view kConfigDirOption = "config-dir";
constexpr std::string_view kRemoveOption = "remove";

constexpr OptionDef kInstallOptions[] = {
    {kConfigDirOption, 0, "DIR",
     "Double Commander's settings folder (default: ~/.config/doublecmd, where it keeps them)"},
    {kRemoveOption, 0, "", "take the module's entry out again"},
};

constexpr std::string_view kExtension = "lst";
constexpr char kSettingsName[] = "doublecmd.xml";
// The names the module is shipped under; an entry naming either is ours wherever it lies.
constexpr std::string_view kModuleNames[] = {"lumatree.wcx", "lumatree.wcx64"};

// The settings folder when none is given: where the file manager keeps them when it is started
// without --config-dir. Windows: %APPDATA%\doublecmd. Linux: .config/doublecmd in the home folder
// that the user database names; Double Commander 1.0 reads neither $HOME nor XDG_CONFIG_HOME
// for it, so neither may send us to a file it never reads.
Outcome DefaultConfigDir(std::string* dir) {
#if defined(_WIN32)
  const char* app_data = std::getenv("APPDATA");
  if (app_data == nullptr || *app_data == '\0') {
    return Outcome::Failure("APPDATA is not set: give --config-dir DIR");
  }
  *dir = JoinPath(WithSlashes(app_data), "doublecmd");
#else
  const struct passwd* user = getpwuid(getuid());
  if (user == nullptr || user->pw_dir == nullptr || user->pw_dir[0] != '/') {
    return Outcome::Failure("the user database names no home folder: give --config-dir DIR");
  }
  *dir = JoinPath(JoinPath(user->pw_dir, ".config"), "doublecmd");
#endif
  return Outcome::Ok();
}

// A path as the file manager's settings hold one: UTF-8, and on Windows with '\'.
std::string SettingsForm(const std::string& path) {
#if defined(_WIN32)
  std::string native = path;
  for (char& c : native) {
    if (c == '/') c = '\\';
  }
  const int wide_length =
      MultiByteToWideChar(CP_ACP, 0, native.data(), static_cast<int>(native.size()), nullptr, 0);
  std::wstring wide(static_cast<size_t>(wide_length), L'\0');
  MultiByteToWideChar(CP_ACP, 0, native.data(), static_cast<int>(native.size()), wide.data(),
                      wide_length);
  const int length =
      WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
  std::string utf8(static_cast<size_t>(length), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, utf8.data(), length, nullptr, nullptr);
  return utf8;
#else
  return path;
#endif
}

// An XML file holds UTF-8 text without control characters (but tab and line ends); a path with
// anything else cannot be written there for the file manager to read back.
bool FitsInXml(std::string_view text) {
  for (size_t i = 0; i < text.size();) {
    char32_t c = 0;
    i += DecodeUtf8(reinterpret_cast<const unsigned char*>(text.data() + i), text.size() - i, &c);
    if (IsEscapedByte(c) || (c < 0x20 && c != '\t' && c != '\n' && c != '\r')) return false;
  }
  return true;
}

std::string FileNameOf(std::string_view path) {
  const size_t slash = path.find_last_of("/\\");
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool FlagsAre(std::string_view text, int flags) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return !text.empty() && error == std::errc() && end == text.data() + text.size() &&
         value == flags;
}

// The module lumatree loads, as the settings name it, with the capabilities it reports.
Outcome LoadModule(const Invocation& invocation, std::string* settings_path, int* flags) {
  std::unique_ptr<PackerModule> module;
  if (Outcome loaded = PackerModule::Load(invocation, &module); !loaded.ok()) return loaded;
  // What the file manager needs to load a packer plug-in at all, and what gives it the flags.
  if (Outcome found = module->Require(
          {"OpenArchive", "ReadHeader", "ProcessFile", "CloseArchive", "GetPackerCaps"});
      !found.ok()) {
    return found;
  }
  const std::string canonical = CanonicalPath(module->path());
  if (canonical.empty()) {
    return Outcome::Failure("cannot find the absolute path of the module " + module->path());
  }
  *settings_path = SettingsForm(canonical);
  if (!FitsInXml(*settings_path)) {
    return Outcome::Failure("the path of the module " + canonical +
                            " is not UTF-8 text, which the file manager's settings cannot hold");
  }
  *flags = module->GetPackerCaps();
  return Outcome::Ok();
}

// The settings file as it is, ready to edit.
struct Settings {
  std::string path;    // the folder joined with doublecmd.xml, for messages
  std::string target;  // the file itself: a symbolic link is kept and what it names is written
  struct stat info = {};
  DoublecmdSettings content;
};

Outcome ReadSettings(const std::string& dir, Settings* settings) {
  // Messages name the file in full, as its backup is named.
  const std::string absolute = CanonicalPath(dir);
  settings->path = JoinPath(absolute.empty() ? dir : absolute, kSettingsName);
  struct stat info;
  if (stat(settings->path.c_str(), &info) != 0 && errno == ENOENT) {
    return Outcome::Failure("there is no " + settings->path +
                            ": start Double Commander once (it writes its settings when it "
                            "exits), or give --config-dir DIR");
  }
  std::string text;
  if (Outcome read = ReadWholeFile(settings->path, &text, &settings->info); !read.ok()) return read;
  if (Outcome parsed = DoublecmdSettings::Parse(std::move(text), &settings->content);
      !parsed.ok()) {
    return Outcome::Failure(settings->path + ": " + parsed.message() + "; nothing changed");
  }
  settings->target = CanonicalPath(settings->path);
  if (settings->target.empty()) settings->target = settings->path;
  return Outcome::Ok();
}

// Writes new_text over the settings, keeping what was there as doublecmd.xml.bak; the backup's
// path on success.
Outcome WriteSettings(const std::string& dir, const Settings& settings, const std::string& new_text,
                      std::string* backup) {
  if (const std::string running = RunningDoubleCommander(dir); !running.empty()) {
    return Outcome::Failure("Double Commander is running (" + running +
                            "): quit it first, as it writes its settings again when it exits "
                            "and would undo the change");
  }
  *backup = settings.target + ".bak";
  if (Outcome saved = ReplaceFile(*backup, settings.content.text(), settings.info); !saved.ok()) {
    return Outcome::Failure(saved.message() + " (the backup); nothing changed");
  }
  return ReplaceFile(settings.target, new_text, settings.info);
}

void Say(const std::string& line) {
  std::printf("lumatree: %s\n", line.c_str());
}

Outcome Install(const Invocation& invocation, const std::string& dir, const Settings& settings) {
  PackerEntry entry;
  entry.extension = std::string(kExtension);
  entry.enabled = true;
  int flags = 0;
  if (Outcome loaded = LoadModule(invocation, &entry.path, &flags); !loaded.ok()) return loaded;
  entry.flags = std::to_string(flags);

  const std::optional<PackerEntry> before = settings.content.Find(kExtension);
  if (before && before->path == entry.path && before->enabled && FlagsAre(before->flags, flags)) {
    Say(entry.path + " is already registered for ." + std::string(kExtension) + " in " +
        settings.path + "; nothing changed");
    return Outcome::Ok();
  }
  std::string backup;
  if (Outcome written = WriteSettings(dir, settings, settings.content.With(entry), &backup);
      !written.ok()) {
    return written;
  }
  std::string replaced;
  if (before) {
    replaced = ", in place of the entry for " + before->path;
    if (before->path == entry.path) {
      replaced += " with flags " + before->flags + (before->enabled ? "" : ", disabled");
    }
  }
  Say("registered " + entry.path + " for ." + std::string(kExtension) + " in " + settings.path +
      replaced + " (backup: " + backup + ")");
  return Outcome::Ok();
}

// Only lumatree's own entry is taken out: .lst is the extension of other list formats too, and
// taking out another plug-in's entry would leave its files unopened without a word.
bool IsOurs(const Invocation& invocation, const PackerEntry& entry) {
  for (std::string_view name : kModuleNames) {
    if (EqualsIgnoringAsciiCase(FileNameOf(entry.path), name)) return true;
  }
  // The module may be installed under another name; when it cannot be loaded, the names above
  // are all we know.
  std::string path;
  int flags = 0;
  return LoadModule(invocation, &path, &flags).ok() && path == entry.path;
}

Outcome Remove(const Invocation& invocation, const std::string& dir, const Settings& settings) {
  const std::optional<PackerEntry> before = settings.content.Find(kExtension);
  const std::string ext = "." + std::string(kExtension);
  if (!before) {
    Say("no entry for " + ext + " in " + settings.path + "; nothing changed");
    return Outcome::Ok();
  }
  if (!IsOurs(invocation, *before)) {
    return Outcome::Failure("the entry for " + ext + " in " + settings.path +
                            " names another module (" + before->path +
                            "), not lumatree's; nothing changed");
  }
  std::string backup;
  if (Outcome written = WriteSettings(dir, settings, settings.content.Without(kExtension), &backup);
      !written.ok()) {
    return written;
  }
  Say("removed the entry for " + ext + " (" + before->path + ") from " + settings.path +
      " (backup: " + backup + ")");
  return Outcome::Ok();
}

Outcome RunInstallDoublecmd(const Invocation& invocation) {
  if (!invocation.operands().empty()) return Outcome::Usage("install-doublecmd takes no operands");
  std::string dir;
  if (std::optional<std::string> given = invocation.Value(kConfigDirOption)) {
    dir = WithSlashes(*given);
  } else if (Outcome found = DefaultConfigDir(&dir); !found.ok()) {
    return found;
  }
  Settings settings;
  if (Outcome read = ReadSettings(dir, &settings); !read.ok()) return read;
  return invocation.Has(kRemoveOption) ? Remove(invocation, dir, settings)
                                       : Install(invocation, dir, settings);
}

}  // namespace

const CommandDef kInstallDoublecmdCommand = {
    "install-doublecmd",
    "",
    "register the module in Double Commander for .lst files",
    "Registers the module (the one --module names, else the one lumatree loads) as Double\n"
    "Commander's packer plug-in for .lst files, in its settings file doublecmd.xml, as its\n"
    "options dialog registers one: the module's absolute path and the capabilities the module\n"
    "reports. An entry for .lst naming another path is replaced; the rest of the file stays as\n"
    "it was, byte for byte, and the file as it was is kept as doublecmd.xml.bak. With --remove\n"
    "the entry is taken out again (only one naming lumatree's module). Double Commander must\n"
    "not be running, as it writes its settings again when it exits, and must have run once, as\n"
    "it writes them first then. The settings are in DIR (--config-dir), else where Double\n"
    "Commander keeps them: ~/.config/doublecmd of the home folder the user database names\n"
    "(not $HOME or $XDG_CONFIG_HOME, which it does not read for them; on Windows\n"
    "%APPDATA%\\doublecmd).",
    kInstallOptions,
    RunInstallDoublecmd,
};

}  // namespace lumatree::cli

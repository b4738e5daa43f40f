#include "doublecmd_process.h"

#if defined(_WIN32)
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// tlhelp32.h needs windows.h first.
#include <tlhelp32.h>
#else
#include <dirent.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>
#endif

namespace lumatree::cli {

#if defined(_WIN32)

std::string RunningDoubleCommander(const std::string& /*config_dir*/) {
  // The command line of another process is out of reach of a plain API here: any one counts.
  HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return std::string();
  PROCESSENTRY32 process = {};
  process.dwSize = sizeof process;
  std::string found;
  for (BOOL more = Process32First(snapshot, &process); more && found.empty();
       more = Process32Next(snapshot, &process)) {
    if (lstrcmpiA(process.szExeFile, "doublecmd.exe") == 0) {
      found = "process " + std::to_string(process.th32ProcessID);
    }
  }
  CloseHandle(snapshot);
  return found;
}

#else

namespace {

// The bytes of a small file under /proc, or nothing when it cannot be read.
bool ReadProcFile(const std::string& path, std::string* content) {
  std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), std::fclose);
  if (file == nullptr) return false;
  content->clear();
  char buffer[4096];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file.get())) > 0) content->append(buffer, got);
  return std::ferror(file.get()) == 0;
}

bool StartsWithIgnoringCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] + 32) : text[i];
    if (c != prefix[i]) return false;
  }
  return true;
}

// Whether the file manager running as /proc/PID (process_dir) keeps its settings in the folder
// whose identity is ours.
bool UsesFolder(const std::string& process_dir, const struct stat& ours) {
  std::string command_line;
  // Unreadable: assume the worst.
  if (!ReadProcFile(process_dir + "/cmdline", &command_line)) return true;
  std::vector<std::string> args;
  for (size_t start = 0; start < command_line.size();) {
    size_t end = command_line.find('\0', start);
    if (end == std::string::npos) end = command_line.size();
    args.push_back(command_line.substr(start, end - start));
    start = end + 1;
  }
  // Its switches ignore case; the last one given wins.
  constexpr std::string_view kSwitch = "--config-dir";
  std::optional<std::string> folder;
  for (size_t i = 1; i < args.size(); ++i) {
    if (StartsWithIgnoringCase(args[i], std::string(kSwitch) + "=")) {
      folder = args[i].substr(kSwitch.size() + 1);
    } else if (args[i].size() == kSwitch.size() && StartsWithIgnoringCase(args[i], kSwitch) &&
               i + 1 < args.size()) {
      folder = args[++i];
    }
  }
  if (!folder) return true;
  // A relative folder is relative to the directory it was started in.
  const std::string path = folder->starts_with('/') ? *folder : process_dir + "/cwd/" + *folder;
  struct stat theirs;
  if (stat(path.c_str(), &theirs) != 0) return false;
  return theirs.st_dev == ours.st_dev && theirs.st_ino == ours.st_ino;
}

}  // namespace

std::string RunningDoubleCommander(const std::string& config_dir) {
  struct stat ours;
  if (stat(config_dir.c_str(), &ours) != 0) return std::string();
  std::unique_ptr<DIR, int (*)(DIR*)> proc(opendir("/proc"), closedir);
  if (proc == nullptr) return std::string();
  const uid_t me = geteuid();
  while (const dirent* entry = readdir(proc.get())) {
    const std::string_view pid = entry->d_name;
    if (pid.empty() || pid.find_first_not_of("0123456789") != std::string_view::npos) continue;
    const std::string process_dir = "/proc/" + std::string(pid);
    std::string name;
    if (!ReadProcFile(process_dir + "/comm", &name) || name != "doublecmd\n") continue;
    // One that has ended but not been waited for yet writes nothing any more: its command line
    // reads as empty then, which would count as a file manager of unknown settings.
    std::string status;
    if (!ReadProcFile(process_dir + "/stat", &status)) continue;  // it has ended meanwhile
    const size_t name_end = status.rfind(')');
    if (name_end != std::string::npos && name_end + 2 < status.size() &&
        (status[name_end + 2] == 'Z' || status[name_end + 2] == 'X')) {
      continue;
    }
    struct stat owner;
    if (stat(process_dir.c_str(), &owner) != 0) continue;  // it has ended meanwhile
    if (me != 0 && owner.st_uid != me) continue;
    if (UsesFolder(process_dir, ours)) return "process " + std::string(pid);
  }
  return std::string();
}

#endif

}  // namespace lumatree::cli

// The system seam on Windows: the process environment and command line, the registry (read only)
// and the system's message box.
#include <vector>

#include "platform/platform.h"
#include "platform/win32/windows_api.h"

namespace lumatree::platform {
namespace {

// Registry keys and values are read into buffers of this size at first and grown on demand.
constexpr DWORD kFirstValueSize = 1024;

}  // namespace

// Windows hosts lend no dialog functions: the module shows its own.
void SetHostDialogs(const HostDialogs*) {}

std::optional<std::string> SystemSeam::GetEnv(const std::string& name) {
  std::vector<char> value(256);
  for (;;) {
    SetLastError(ERROR_SUCCESS);
    const DWORD length =
        GetEnvironmentVariableA(name.c_str(), value.data(), static_cast<DWORD>(value.size()));
    if (length == 0) {
      if (GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
      return std::string();  // set, and empty
    }
    // Too small: length is the size needed, terminating zero included.
    if (length < value.size()) return std::string(value.data(), length);
    value.resize(length);
  }
}

std::string SystemSeam::ExpandEnvironmentStrings(std::string_view text) {
  // The same rule as ExpandEnvironmentStringsA (unknown names stay as written), through GetEnv so
  // that a test seam that replaces the environment changes this too.
  return ExpandPercentVariables(text, [this](const std::string& name) { return GetEnv(name); });
}

std::string SystemSeam::ProcessCommandLine() {
  const char* line = GetCommandLineA();
  return line != nullptr ? std::string(line) : std::string();
}

std::optional<std::string> SystemSeam::RegistryString(RegistryRoot root, std::string_view key,
                                                      std::string_view value) {
  const HKEY base = root == RegistryRoot::kCurrentUser ? HKEY_CURRENT_USER : HKEY_LOCAL_MACHINE;
  HKEY opened = nullptr;
  if (RegOpenKeyExA(base, std::string(key).c_str(), 0, KEY_QUERY_VALUE, &opened) != ERROR_SUCCESS) {
    return std::nullopt;
  }
  const std::string value_name(value);
  std::vector<char> data(kFirstValueSize);
  std::optional<std::string> out;
  for (;;) {
    DWORD type = 0;
    DWORD size = static_cast<DWORD>(data.size());
    const LONG status = RegQueryValueExA(opened, value_name.c_str(), nullptr, &type,
                                         reinterpret_cast<BYTE*>(data.data()), &size);
    if (status == ERROR_MORE_DATA) {
      data.resize(static_cast<size_t>(size) + 1);
      continue;
    }
    if (status == ERROR_SUCCESS && (type == REG_SZ || type == REG_EXPAND_SZ)) {
      // The stored string may or may not end in its zero.
      size_t length = size < data.size() ? size : data.size();
      while (length > 0 && data[length - 1] == '\0') --length;
      out = std::string(data.data(), length);
    }
    break;
  }
  RegCloseKey(opened);
  return out;
}

int SystemSeam::MessageBox(std::string_view text, std::string_view caption, unsigned flags) {
  const std::string text_z(text);
  const std::string caption_z(caption);
  const int answer =
      MessageBoxA(nullptr, text_z.c_str(), caption.empty() ? nullptr : caption_z.c_str(), flags);
  return answer;  // 0 when the box could not be shown
}

}  // namespace lumatree::platform

// The packer plug-ins of the Linux file manager, read from its XML configuration.
//
// Only one list is wanted from a file that holds the host's whole configuration, so this is no
// general XML parser: a scanner walks the tags, keeps the path of open elements, and takes the text
// of <ArchiveExt> and <Path> inside each <doublecmd><Plugins><WcxPlugins><WcxPlugin>. Comments,
// processing instructions, declarations and CDATA sections are skipped; the five predefined
// entities and character references are decoded. The file is read whole, up to a cap, and the walk
// stops at the first tag that does not close or when elements nest deeper than any configuration
// does.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "settings/ascii_text.h"
#include "settings/host_config.h"

namespace lumatree {
namespace {

// The configuration nests a handful of levels; anything deeper is not a configuration.
constexpr size_t kMaxDepth = 64;
constexpr std::string_view kConfigName = "doublecmd.xml";
constexpr std::array<std::string_view, 4> kPluginPath = {"doublecmd", "Plugins", "WcxPlugins",
                                                         "WcxPlugin"};

bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsSpace(text.back())) text.remove_suffix(1);
  return text;
}

void AppendUtf8(uint32_t code, std::string* out) {
  if (code < 0x80) {
    *out += static_cast<char>(code);
  } else if (code < 0x800) {
    *out += static_cast<char>(0xC0 | (code >> 6));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else if (code < 0x10000) {
    *out += static_cast<char>(0xE0 | (code >> 12));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (code >> 18));
    *out += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (code & 0x3F));
  }
}

// Character data with its references decoded; a reference we do not know stays as written.
std::string DecodeText(std::string_view raw) {
  std::string out;
  out.reserve(raw.size());
  while (!raw.empty()) {
    const size_t amp = raw.find('&');
    out.append(raw.substr(0, amp));
    if (amp == std::string_view::npos) break;
    raw.remove_prefix(amp);
    const size_t semi = raw.find(';');
    // Entity names are short; a lone '&' is kept.
    const std::string_view entity =
        semi != std::string_view::npos && semi <= 10 ? raw.substr(1, semi - 1) : std::string_view();
    static constexpr std::pair<std::string_view, char> kNamed[] = {
        {"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"quot", '"'}, {"apos", '\''}};
    bool decoded = false;
    for (const auto& [name, c] : kNamed) {
      if (entity == name) {
        out += c;
        decoded = true;
      }
    }
    if (!decoded && entity.size() > 1 && entity[0] == '#') {
      const bool hex = entity[1] == 'x' || entity[1] == 'X';
      const std::string_view digits = entity.substr(hex ? 2 : 1);
      uint32_t code = 0;
      bool valid = !digits.empty();
      for (const char d : digits) {
        const int value = d >= '0' && d <= '9'                            ? d - '0'
                          : hex && (d | 0x20) >= 'a' && (d | 0x20) <= 'f' ? (d | 0x20) - 'a' + 10
                                                                          : -1;
        if (value < 0 || code > 0x10FFFF) {
          valid = false;
          break;
        }
        code = code * (hex ? 16 : 10) + static_cast<uint32_t>(value);
      }
      if (valid && code > 0 && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF)) {
        AppendUtf8(code, &out);
        decoded = true;
      }
    }
    if (decoded) {
      raw.remove_prefix(semi + 1);
    } else {
      out += '&';
      raw.remove_prefix(1);
    }
  }
  return out;
}

struct Tag {
  std::string_view name;
  std::string_view attributes;
  bool closing = false;
  bool self_closing = false;
  size_t end = 0;  // just after the '>'
};

// The next element tag at or after pos. False at the end of the text or at a construct that does
// not close.
bool NextTag(std::string_view xml, size_t pos, Tag* tag) {
  for (;;) {
    const size_t open = xml.find('<', pos);
    if (open == std::string_view::npos) return false;
    const std::string_view rest = xml.substr(open);
    std::string_view closer;
    if (rest.starts_with("<!--")) {
      closer = "-->";
    } else if (rest.starts_with("<![CDATA[")) {
      closer = "]]>";
    } else if (rest.starts_with("<?")) {
      closer = "?>";
    } else if (rest.starts_with("<!")) {
      closer = ">";
    }
    if (!closer.empty()) {
      const size_t skip = xml.find(closer, open + 2);
      if (skip == std::string_view::npos) return false;
      pos = skip + closer.size();
      continue;
    }
    // Attribute values may hold '>' only inside quotes.
    size_t end = open + 1;
    char quote = 0;
    for (; end < xml.size(); ++end) {
      const char c = xml[end];
      if (quote != 0) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '>') {
        break;
      }
    }
    if (end >= xml.size()) return false;
    std::string_view inside = xml.substr(open + 1, end - open - 1);
    *tag = Tag{};
    tag->end = end + 1;
    if (inside.starts_with("/")) {
      tag->closing = true;
      inside.remove_prefix(1);
    } else if (inside.ends_with("/")) {
      tag->self_closing = true;
      inside.remove_suffix(1);
    }
    size_t name_end = 0;
    while (name_end < inside.size() && !IsSpace(inside[name_end])) ++name_end;
    tag->name = inside.substr(0, name_end);
    tag->attributes = inside.substr(name_end);
    return !tag->name.empty();
  }
}

// The value of attribute name, decoded, or nothing.
std::optional<std::string> Attribute(std::string_view attributes, std::string_view name) {
  while (true) {
    attributes = Trim(attributes);
    const size_t equals = attributes.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    const std::string_view key = Trim(attributes.substr(0, equals));
    attributes = Trim(attributes.substr(equals + 1));
    if (attributes.empty() || (attributes[0] != '"' && attributes[0] != '\'')) return std::nullopt;
    const size_t close = attributes.find(attributes[0], 1);
    if (close == std::string_view::npos) return std::nullopt;
    if (key == name) return DecodeText(attributes.substr(1, close - 1));
    attributes.remove_prefix(close + 1);
  }
}

// Replaces every %commander_path% (any case) by folder.
std::string ExpandProgramFolder(std::string_view path, std::string_view folder) {
  static constexpr std::string_view kVariable = "%commander_path%";
  std::string out;
  while (!path.empty()) {
    const std::string lower = AsciiLowerCopy(path);
    const size_t at = lower.find(kVariable);
    out.append(path.substr(0, at));
    if (at == std::string::npos) break;
    out.append(folder);
    path.remove_prefix(at + kVariable.size());
  }
  return out;
}

std::string FolderOf(std::string_view path) {
  const size_t slash = path.rfind('\\');
  return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

bool IsFile(const std::string& core_path) {
  const Result<platform::FileInfo> info = platform::QueryFile(core_path);
  return info.ok() && !info->is_directory;
}

std::string AsFolder(std::string core_path) {
  if (!core_path.empty() && core_path.back() != '\\') core_path += '\\';
  return core_path;
}

}  // namespace

std::string FindLinuxHostConfig(std::string_view host_settings_path) {
  platform::SystemSeam& seam = platform::Seam();
  std::vector<std::string> folders;
  if (const std::string folder = FolderOf(host_settings_path); !folder.empty()) {
    folders.push_back(folder);
  }
  const std::vector<std::string> arguments = SplitCommandLine(seam.ProcessCommandLine());
  static constexpr std::string_view kOption = "--config-dir";
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument.size() > kOption.size() && argument.starts_with(kOption) &&
        argument[kOption.size()] == '=') {
      folders.push_back(AsFolder(platform::CorePath(argument.substr(kOption.size() + 1))));
    } else if (argument == kOption && i + 1 < arguments.size()) {
      folders.push_back(AsFolder(platform::CorePath(arguments[i + 1])));
    }
  }
  if (const std::optional<std::string> xdg = seam.GetEnv("XDG_CONFIG_HOME"); xdg && !xdg->empty()) {
    folders.push_back(AsFolder(platform::CorePath(*xdg)) + "doublecmd\\");
  }
  if (const std::optional<std::string> home = seam.GetEnv("HOME"); home && !home->empty()) {
    folders.push_back(AsFolder(platform::CorePath(*home)) + ".config\\doublecmd\\");
  }
  for (const std::string& folder : folders) {
    const std::string path = folder + std::string(kConfigName);
    if (IsFile(path)) return path;
  }
  return std::string();
}

void ReadWcxPlugins(std::string_view xml, std::string_view program_folder, PluginTableMap* table) {
  std::string folder(program_folder);
  if (!folder.empty() && folder.back() == '\\') folder.pop_back();

  std::vector<std::string_view> open;  // the names of the open elements, outermost first
  bool in_plugin = false;
  bool enabled = true;
  std::string extension, path;
  size_t pos = 0;
  Tag tag;
  while (NextTag(xml, pos, &tag)) {
    pos = tag.end;
    if (tag.closing) {
      // A closing tag ends the innermost element of its name (and any left open inside it).
      size_t depth = open.size();
      while (depth > 0 && open[depth - 1] != tag.name) --depth;
      if (depth == 0) continue;
      if (in_plugin && depth == kPluginPath.size()) {
        in_plugin = false;
        const std::string_view ext = Trim(extension);
        const std::string_view module = Trim(path);
        if (enabled && !ext.empty() && !module.empty()) {
          std::string key(".");
          key.append(ext.substr(0, kMaxExtensionName));
          table->try_emplace(
              std::move(key),
              PluginRecord{ExpandProgramFolder(platform::CorePath(module), folder), 0});
        }
      }
      open.resize(depth - 1);
      continue;
    }
    const bool is_plugin = open.size() + 1 == kPluginPath.size() &&
                           std::equal(open.begin(), open.end(), kPluginPath.begin()) &&
                           tag.name == kPluginPath.back();
    if (is_plugin && !tag.self_closing) {
      in_plugin = true;
      const std::optional<std::string> state = Attribute(tag.attributes, "Enabled");
      enabled = !state || AsciiLowerCopy(*state) != "false";
      extension.clear();
      path.clear();
    }
    if (in_plugin && open.size() == kPluginPath.size() && !tag.self_closing &&
        (tag.name == "ArchiveExt" || tag.name == "Path")) {
      // Character data up to the next markup is the value.
      const size_t next = xml.find('<', pos);
      const std::string_view raw =
          xml.substr(pos, next == std::string_view::npos ? std::string_view::npos : next - pos);
      (tag.name == "Path" ? path : extension) = DecodeText(raw);
    }
    if (tag.self_closing) continue;
    if (open.size() == kMaxDepth) return;
    open.push_back(tag.name);
  }
}

bool ReadLinuxHostConfig(std::string_view path, PluginTableMap* table) {
  Result<platform::File> file = platform::File::Open(path, platform::FileAccess::kRead);
  if (!file.ok()) return false;
  std::string xml;
  char chunk[65536];
  for (;;) {
    Result<size_t> got = file->Read(chunk, sizeof chunk);
    if (!got.ok()) return false;
    if (*got == 0) break;
    if (xml.size() + *got > kMaxLinuxHostConfigBytes) return false;
    xml.append(chunk, *got);
  }
  std::string program_folder = platform::ProgramPath();
  program_folder = FolderOf(program_folder);
  ReadWcxPlugins(xml, program_folder, table);
  return true;
}

}  // namespace lumatree

// The parts of the platform layer that are the same on every system.
#include "platform/platform.h"

namespace lumatree::platform {
namespace {

SystemSeam* g_override = nullptr;

SystemSeam& DefaultSeam() {
  static SystemSeam seam;
  return seam;
}

}  // namespace

SystemSeam& Seam() {
  return g_override != nullptr ? *g_override : DefaultSeam();
}

void SetSeam(SystemSeam* seam) {
  g_override = seam;
}

std::string ExpandPercentVariables(
    std::string_view text,
    const std::function<std::optional<std::string>(const std::string&)>& lookup) {
  std::string out;
  out.reserve(text.size());
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t open = text.find('%', pos);
    if (open == std::string_view::npos) break;
    const size_t close = text.find('%', open + 1);
    if (close == std::string_view::npos) break;
    out.append(text.substr(pos, open - pos));
    const std::string name(text.substr(open + 1, close - open - 1));
    std::optional<std::string> value;
    if (!name.empty()) value = lookup(name);
    if (value) {
      out += *value;
      pos = close + 1;
    } else {
      // Not a variable: keep the first '%' and look for a reference from the second one on,
      // as Windows does.
      out += '%';
      out.append(text.substr(open + 1, close - open - 1));
      pos = close;
    }
  }
  out.append(text.substr(pos));
  return out;
}

}  // namespace lumatree::platform

#include "version.h"

#include <cstdio>
#include <string>

#include "packer_module.h"

namespace lumatree::cli {

Outcome PrintVersion(const Invocation& invocation) {
  // Ours first, so that it is there even when the module cannot be loaded.
  std::fputs("lumatree " LUMATREE_VERSION "\n", stdout);
  std::unique_ptr<PackerModule> module;
  if (Outcome loaded = PackerModule::Load(invocation, &module); !loaded.ok()) return loaded;
  if (Outcome found = module->Require({"LumatreeVersionInfo"}); !found.ok()) return found;

  // The report's first line is "module VERSION"; the file it came from goes after it.
  std::string report = module->LumatreeVersionInfo();
  const size_t end = report.find('\n');
  report.insert(end == std::string::npos ? report.size() : end, " " + module->path());
  if (report.empty() || report.back() != '\n') report += '\n';
  std::fputs(report.c_str(), stdout);
  return Outcome::Ok();
}

}  // namespace lumatree::cli

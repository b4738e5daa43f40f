// The packer module, loaded with dlopen and reached only through its exports, looked up by name
// as a file manager looks them up. Every export is optional here; each command asks for those it
// calls (Require), so that a module lacking one fails with a message naming it.
#ifndef LUMATREE_TOOLS_LUMATREE_PACKER_MODULE_H_
#define LUMATREE_TOOLS_LUMATREE_PACKER_MODULE_H_

#include <memory>
#include <string>
#include <string_view>

#include "command_line.h"
#include "lumatree/packer_api.h"
#include "outcome.h"

namespace lumatree::cli {

class PackerModule {
 public:
  // Loads the module named by --module, or lumatree.wcx in the directory of the running binary,
  // or on Linux in ../lib/lumatree/ from there, where the package installs it.
  static Outcome Load(const Invocation& invocation, std::unique_ptr<PackerModule>* module);
  static Outcome LoadFrom(const std::string& path, std::unique_ptr<PackerModule>* module);
  ~PackerModule();
  PackerModule(const PackerModule&) = delete;
  PackerModule& operator=(const PackerModule&) = delete;

  const std::string& path() const { return path_; }

  // Fails naming the first export of names (by export name) that the module lacks.
  Outcome Require(std::initializer_list<std::string_view> names) const;

  // The exports; null when the module lacks one.
  OpenArchiveFn OpenArchive = nullptr;
  ReadHeaderFn ReadHeader = nullptr;
  ReadHeaderExFn ReadHeaderEx = nullptr;
  ProcessFileFn ProcessFile = nullptr;
  CloseArchiveFn CloseArchive = nullptr;
  SetChangeVolProcFn SetChangeVolProc = nullptr;
  SetProcessDataProcFn SetProcessDataProc = nullptr;
  PackFilesFn PackFiles = nullptr;
  DeleteFilesFn DeleteFiles = nullptr;
  GetPackerCapsFn GetPackerCaps = nullptr;
  ConfigurePackerFn ConfigurePacker = nullptr;
  LumatreeVersionInfoFn LumatreeVersionInfo = nullptr;

 private:
  PackerModule(std::string path, void* library) : path_(std::move(path)), library_(library) {}
  bool Has(std::string_view name) const;

  std::string path_;
  void* library_;
};

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_PACKER_MODULE_H_

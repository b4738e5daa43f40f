#include "host/version_info.h"

#include <bzlib.h>
#include <lzma.h>
#include <zlib.h>

#if !defined(_WIN32)
#include <mspack.h>
#endif

#include "listers/libarchive_api.h"

namespace lumatree {

std::string VersionReport() {
  std::string report = "module " LUMATREE_VERSION "\n";
  report += "zlib " + std::string(zlibVersion()) + "\n";
  // bzip2 says "1.0.8, 13-Jul-2019".
  std::string bzip2 = BZ2_bzlibVersion();
  report += "bzip2 " + bzip2.substr(0, bzip2.find(',')) + "\n";
  report += "liblzma " + std::string(lzma_version_string()) + "\n";
#if !defined(_WIN32)
  // libmspack tells only the version of its interface.
  report += "libmspack interface " + std::to_string(mspack_version(MSPACK_VER_LIBRARY)) + "\n";
#endif
  if (const listers::LibarchiveApi* libarchive = listers::Libarchive()) {
    // "libarchive 3.6.2 zlib/1.2.13 liblzma/5.4.1 ...": the compressors it was built with.
    report += std::string(libarchive->version_details()) + "\n";
  } else {
    report += "libarchive not found\n";
  }
  return report;
}

}  // namespace lumatree

/*
 * Builds the report one library at a time: each accessor yields a table of functions or null, and
 * a null table becomes a "not found" line, so one absent library does not cut the report short.
 */
#include "host/version_info.h"

#include "listers/bzip2_api.h"
#include "listers/libarchive_api.h"
#include "listers/lzma_api.h"
#include "listers/zlib_api.h"

#if !defined(_WIN32)
#include "listers/posix/mspack_api.h"
#endif

namespace lumatree {

std::string VersionReport() {
  // LUMATREE_VERSION has to be a string literal, since it is joined to its neighbours at compile
  // time.
  std::string report = "module " LUMATREE_VERSION "\n";
  if (const listers::ZlibApi* zlib = listers::Zlib()) {
    report += "zlib " + std::string(zlib->version()) + "\n";
  } else {
    report += "zlib not found\n";
  }
  if (const listers::Bzip2Api* bzip2 = listers::Bzip2()) {
    // bzip2 says "1.0.8, 13-Jul-2019".
    const std::string version = bzip2->version();
    // The comma in "1.0.8, 13-Jul-2019" is at index 5, which leaves "1.0.8"; without a comma, find
    // gives npos and substr keeps the whole text.
    report += "bzip2 " + version.substr(0, version.find(',')) + "\n";
  } else {
    report += "bzip2 not found\n";
  }
  if (const listers::LzmaApi* lzma = listers::Lzma()) {
    report += "liblzma " + std::string(lzma->version_string()) + "\n";
  } else {
    report += "liblzma not found\n";
  }
#if !defined(_WIN32)
  if (const listers::MspackApi* mspack = listers::Mspack()) {
    // libmspack tells only the version of its interface.
    report += "libmspack interface " + std::to_string(mspack->version(MSPACK_VER_LIBRARY)) + "\n";
  } else {
    report += "libmspack not found\n";
  }
#endif
  // No name is put in front here, because the details text already starts with "libarchive".
  if (const listers::LibarchiveApi* libarchive = listers::Libarchive()) {
    // "libarchive 3.6.2 zlib/1.2.13 liblzma/5.4.1 ...": the compressors it was built with.
    report += std::string(libarchive->version_details()) + "\n";
  } else {
    report += "libarchive not found\n";
  }
  return report;
}

}  // namespace lumatree

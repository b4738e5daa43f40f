/*
 * Turns a numeric result from the packer module into a short phrase by searching a fixed table,
 * and falls back to the bare number for codes not in it.
 */
#include "result_codes.h"

#include <string_view>

#include "lumatree/packer_api.h"

namespace lumatree::cli {
namespace {

struct ResultWords {
  int code;
  std::string_view words;
};

// The search takes the first match, so each code should appear once. The views point at string
// literals and stay valid for the whole run.
constexpr ResultWords kResultWords[] = {
    {kPackerEndArchive, "no more entries"},
    {kPackerNoMemory, "not enough memory"},
    {kPackerBadData, "damaged data"},
    {kPackerBadArchive, "damaged list"},
    {kPackerUnknownFormat, "unknown format"},
    {kPackerEOpen, "cannot open the file"},
    {kPackerECreate, "cannot create the file"},
    {kPackerEClose, "cannot close the file"},
    {kPackerERead, "read error"},
    {kPackerEWrite, "write error"},
    {kPackerSmallBuf, "buffer too small"},
    {kPackerEAborted, "cancelled"},
    {kPackerNoFiles, "no files"},
    {kPackerTooManyFiles, "too many files"},
    {kPackerNotSupported, "not supported"},
};

}  // namespace

std::string DescribeResult(int code) {
  for (const ResultWords& entry : kResultWords) {
    if (entry.code == code) {
      return std::string(entry.words) + " (code " + std::to_string(code) + ")";
    }
  }
  return "result code " + std::to_string(code);
}

}  // namespace lumatree::cli

// Words for the module's result codes, for the one-line messages the tool prints.
#ifndef LUMATREE_TOOLS_LUMATREE_RESULT_CODES_H_
#define LUMATREE_TOOLS_LUMATREE_RESULT_CODES_H_

#include <string>

namespace lumatree::cli {

// "cannot open the file (code 15)"; unknown codes read "result code N".
std::string DescribeResult(int code);

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_RESULT_CODES_H_

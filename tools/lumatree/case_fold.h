// Unicode simple case folding (the C and S entries of CaseFolding.txt), which maps each code point
// to one code point: case-insensitive comparison is then equality of folded text. Simple folding
// keeps lengths, so 'ß' stays 'ß' (it never equals "ss"), while final sigma 'ς' and 'Σ' both fold
// to 'σ' and the Kelvin sign to 'k'. The Turkic dotted and dotless I are not folded specially.
// The table is case_fold_table.inc, made by make_case_fold_table.py.
#ifndef LUMATREE_TOOLS_LUMATREE_CASE_FOLD_H_
#define LUMATREE_TOOLS_LUMATREE_CASE_FOLD_H_

#include <string>
#include <string_view>
#include <vector>

namespace lumatree::cli {

// c folded; c itself when folding leaves it alone (also for values that are no code point).
// Folding twice changes nothing.
char32_t FoldCase(char32_t c);

// FoldCase(c) when that is ASCII, else 0. Past ASCII only U+017F LONG S and U+212A KELVIN SIGN
// fold into it; a matcher that compares ASCII bytes needs to know no more than this.
char32_t FoldIntoAscii(char32_t c);

// Appends text with every valid UTF-8 character folded and written again in UTF-8. A byte that is
// not part of a valid sequence is copied as it is, except that A-Z always become a-z.
void AppendFoldedUtf8(std::string_view text, std::string* out);

// Appends FoldCase(c) for every c from first to last that folding changes, in no particular order
// and possibly more than once: together with the range itself, what its characters fold to.
void AppendFoldsOfRange(char32_t first, char32_t last, std::vector<char32_t>* out);

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_CASE_FOLD_H_

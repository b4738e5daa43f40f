// The elements of an XML document with the bytes each one spans, so that one place of a settings
// file can be edited as text while every other byte stays as its writer left it (reading the
// document into a tree and writing it out again would reformat it). The scanner checks what a
// strict reader checks about structure (one root, tags nested and matched, attributes quoted,
// comments, CDATA and processing instructions closed); it does not read a DTD.
#ifndef LUMATREE_TOOLS_LUMATREE_XML_OUTLINE_H_
#define LUMATREE_TOOLS_LUMATREE_XML_OUTLINE_H_

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "outcome.h"

namespace lumatree::cli {

struct XmlElement {
  std::string_view name;
  size_t begin = 0;          // the '<' of its start tag
  size_t start_tag_end = 0;  // just past the start tag's '>'
  size_t content_end = 0;    // the '<' of its end tag; start_tag_end for an empty-element tag
  size_t end = 0;            // just past its end tag, or past the "/>" of an empty-element tag
  bool empty_tag = false;    // written as <name/>
  int parent = -1;           // index of the enclosing element; -1 for the root
};

// The elements of text in document order (the root first), viewing text, which must outlive
// them. Fails with "not well-formed XML (line N): what" when text is not a well-formed document.
Outcome OutlineXml(std::string_view text, std::vector<XmlElement>* elements);

// The value of the attribute name in the start tag of element, entity references decoded; nothing
// when the tag has no such attribute or its value holds a reference we cannot decode.
std::optional<std::string> AttributeValue(std::string_view text, const XmlElement& element,
                                          std::string_view name);

// The character data of element (its own text and that of elements inside it, CDATA sections as
// they stand), entity references decoded; nothing when a reference cannot be decoded.
std::optional<std::string> TextContent(std::string_view text, const XmlElement& element);

// text as character data: '&', '<' and '>' written as references, everything else as it stands.
std::string EscapeXmlText(std::string_view text);

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_XML_OUTLINE_H_

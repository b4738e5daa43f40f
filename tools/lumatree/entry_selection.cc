/*
 * Decides which entry names a command line asks for. Requests and entry names are both stripped of
 * trailing slashes, so "sub" and "sub/" compare equal. Selects also records which requests have
 * matched, and FirstUnmatched reads that record, so its answer is final only once the whole list
 * has gone through Selects.
 */
#include "entry_selection.h"

namespace lumatree::cli {
namespace {

std::string_view WithoutTrailingSlashes(std::string_view name) {
  while (!name.empty() && name.back() == '/') name.remove_suffix(1);
  return name;
}

std::string KeyOf(std::string_view given) {
  while (given.starts_with("./")) given.remove_prefix(2);
  return std::string(WithoutTrailingSlashes(given));
}

}  // namespace

EntrySelection::EntrySelection(const std::vector<std::string>& requested) {
  for (const std::string& given : requested) requests_.push_back({given, KeyOf(given)});
}

bool EntrySelection::Selects(std::string_view name) {
  if (requests_.empty()) return true;
  const std::string_view key = WithoutTrailingSlashes(name);
  bool selected = false;
  // The loop does not stop at a match, so "sub" and "sub/a.txt" are both marked found by one
  // entry. The '/' test keeps "sub" from taking "sub2/a.txt".
  for (Request& request : requests_) {
    // An empty key ("." or "/") stands for the whole list.
    const bool match = request.key.empty() || key == request.key ||
                       (key.size() > request.key.size() && key.starts_with(request.key) &&
                        key[request.key.size()] == '/');
    if (match) {
      request.found = true;
      selected = true;
    }
  }
  return selected;
}

const std::string* EntrySelection::FirstUnmatched() const {
  for (const Request& request : requests_) {
    if (!request.found) return &request.given;
  }
  return nullptr;
}

bool StaysInsideDestination(std::string_view name) {
  size_t start = 0;
  while (start <= name.size()) {
    size_t end = name.find('/', start);
    if (end == std::string_view::npos) end = name.size();
    // Whole parts are compared: "a/../b" is refused, "a..b" is not.
    if (name.substr(start, end - start) == "..") return false;
    start = end + 1;
  }
  return true;
}

}  // namespace lumatree::cli

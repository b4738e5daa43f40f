// lumatree delete: removes entries from a list file, as a file manager deletes them in its view
// of the list. The list is browsed first, as the file manager has browsed it before the user
// chose, to tell files from directories and to refuse names that are not there; then DeleteFiles
// gets every name in one call, a directory as "dir/*.*".
#include <string>
#include <unordered_map>
#include <vector>

#include "commands.h"
#include "host_callbacks.h"
#include "interrupt.h"
#include "list_session.h"
#include "packer_module.h"
#include "result_codes.h"

namespace lumatree::cli {
namespace {

struct Request {
  std::string given;  // as typed, for messages
  std::string key;    // without "./" in front or '/' at the end
  bool file_found = false;
  bool directory_found = false;
};

std::string KeyOf(std::string_view given) {
  while (given.starts_with("./")) given.remove_prefix(2);
  while (!given.empty() && given.back() == '/') given.remove_suffix(1);
  return std::string(given);
}

// Marks the requests that name entry: as a file when it is a file of that name, as a directory
// when it is the directory of that name or lies below one (a directory need not have a line of
// its own: "a/b/" implies "a/").
void Match(std::string_view entry, std::unordered_map<std::string_view, Request*>& by_key) {
  if (!entry.ends_with('/')) {
    if (auto it = by_key.find(entry); it != by_key.end()) it->second->file_found = true;
  }
  for (size_t slash = entry.find('/'); slash != std::string_view::npos;
       slash = entry.find('/', slash + 1)) {
    if (auto it = by_key.find(entry.substr(0, slash)); it != by_key.end()) {
      it->second->directory_found = true;
    }
  }
}

Outcome Survey(const PackerModule& module, const std::string& list_path,
               std::vector<Request>* requests) {
  std::unordered_map<std::string_view, Request*> by_key;
  for (Request& request : *requests) by_key.emplace(request.key, &request);

  std::unique_ptr<ListSession> session;
  if (Outcome opened = ListSession::Open(module, list_path, kPackerOpenList, &session);
      !opened.ok()) {
    return opened;
  }
  Entry entry;
  for (;;) {
    if (Interrupted()) return Outcome::Cancelled();
    bool at_end = false;
    if (Outcome read = session->Next(&entry, &at_end); !read.ok()) return read;
    if (at_end) return Outcome::Ok();
    Match(entry.name, by_key);
  }
}

Outcome RunDelete(const Invocation& invocation) {
  const std::vector<std::string>& operands = invocation.operands();
  if (operands.size() < 2) return Outcome::Usage("delete needs a LIST and at least one NAME");
  const std::string& list_path = operands[0];

  std::unique_ptr<PackerModule> module;
  if (Outcome loaded = PackerModule::Load(invocation, &module); !loaded.ok()) return loaded;
  if (Outcome found = module->Require({"OpenArchive", "ReadHeader", "CloseArchive", "DeleteFiles"});
      !found.ok()) {
    return found;
  }

  std::vector<Request> requests;
  for (auto it = operands.begin() + 1; it != operands.end(); ++it) {
    requests.push_back({*it, KeyOf(*it)});
  }
  if (Outcome surveyed = Survey(*module, list_path, &requests); !surveyed.ok()) return surveyed;

  std::string delete_list;
  for (const Request& request : requests) {
    // "dir/" names only a directory; "name" the file of that name, or else the directory.
    const bool wants_directory = request.given.ends_with('/');
    const bool as_directory = request.directory_found && (wants_directory || !request.file_found);
    if (!as_directory && (wants_directory || !request.file_found)) {
      return Outcome::Failure("no entry " + request.given + " in " + list_path);
    }
    delete_list += request.key;
    if (as_directory) delete_list += "/*.*";
    delete_list += '\0';
  }
  // The closing empty name is the string's own terminating NUL.

  std::string list_argument = list_path;
  InstallHostCallbacks(*module, kNoHandle);
  const int code = module->DeleteFiles(list_argument.data(), delete_list.data());
  if (code != kPackerOk) {
    return Outcome::Failure("cannot rewrite " + list_path + ": " + DescribeResult(code));
  }
  return Outcome::Ok();
}

}  // namespace

const CommandDef kDeleteCommand = {
    "delete",
    "LIST NAME...",
    "remove entries from a list file",
    "Removes the entries NAME from the list file LIST; a directory goes with everything below\n"
    "it. Name entries as `lumatree list` shows them (a directory with or without its '/'). Only\n"
    "the list changes: the files it describes are not touched. A NAME that is not in the list is\n"
    "an error, and then nothing is removed.",
    {},
    RunDelete,
};

}  // namespace lumatree::cli

// lumatree list: every entry of a list file, as a file manager shows it.
#include <unistd.h>

#include "commands.h"
#include "entry_format.h"
#include "entry_relay.h"
#include "list_session.h"
#include "output_buffer.h"
#include "packer_module.h"

namespace lumatree::cli {
namespace {

constexpr std::string_view kJsonOption = "json";
constexpr std::string_view kCsvOption = "csv";

constexpr OptionDef kListOptions[] = {
    {kJsonOption, 0, "", "print a JSON array of {name, size, time, unix_time, directory}"},
    {kCsvOption, 0, "",
     "print CSV (RFC 4180) with a header row: name,size,time,unix_time,directory"},
};

// Checks the operands and options before loading the module, then opens the list through it and
// formats entries as they are relayed, so the whole list need not be gathered first.
Outcome RunList(const Invocation& invocation) {
  if (invocation.operands().size() != 1) return Outcome::Usage("list takes one LIST");
  const std::string& list_path = invocation.operands()[0];
  const bool json = invocation.Has(kJsonOption);
  const bool csv = invocation.Has(kCsvOption);
  if (json && csv) return Outcome::Usage("--json and --csv exclude each other");

  std::unique_ptr<PackerModule> module;
  if (Outcome loaded = PackerModule::Load(invocation, &module); !loaded.ok()) return loaded;
  if (Outcome found = module->Require({"OpenArchive", "ReadHeader", "CloseArchive"}); !found.ok()) {
    return found;
  }
  // Declared after module so that it is destroyed first, on every return path: the session was
  // opened on that module.
  std::unique_ptr<ListSession> session;
  if (Outcome opened = ListSession::Open(*module, list_path, kPackerOpenList, &session);
      !opened.ok()) {
    return opened;
  }

  OutputBuffer output;
  // Written ahead of the entries, so an empty list still gives the header row.
  if (csv) output.text()->append(kCsvHeader).append(kCsvRowEnd);
  const bool to_terminal = isatty(STDOUT_FILENO) == 1;
  WidenStandardOutputPipe();  // a million entries are 75 MB of text
  // Kept outside print, which may be called with several spans: only the very first entry opens
  // the array, the later ones put a comma before themselves. Two entries give "[", the first
  // object, a comma, the second object and "]".
  size_t count = 0;
  const auto print = [&](std::span<const EntryView> entries) {
    for (const EntryView& entry : entries) {
      if (json) {
        output.text()->append(count == 0 ? "[\n" : ",\n");
        AppendJsonObject(entry, output.text());
      } else if (csv) {
        AppendCsvColumns(entry, output.text());
        output.text()->append(kCsvRowEnd);
      } else {
        AppendTextLine(entry, to_terminal, output.text());
      }
      ++count;
      if (Outcome flushed = output.MaybeFlush(); !flushed.ok()) return flushed;
    }
    return Outcome::Ok();
  };
  // On failure this returns before the closing bracket is added, so a JSON array that was cut
  // short cannot pass for a complete one.
  if (Outcome relayed = RelayEntries(*session, print); !relayed.ok()) return relayed;
  // With no entries the opening bracket was never written, so both are added here.
  if (json) output.text()->append(count == 0 ? "[]\n" : "\n]\n");
  return output.Flush();
}

}  // namespace

const CommandDef kListCommand = {
    "list",
    "LIST",
    "print the entries of a list file",
    "Prints every entry of the list file LIST as the module reports it to a file manager, one\n"
    "per line: local date and time (\"unknown\" when the list has none), size (<DIR> for a\n"
    "directory) and name. Names use '/', and a directory's name ends in '/'. --json and --csv\n"
    "print the same for programs: the time in ISO 8601 form (local) and as seconds since 1970\n"
    "(null, or empty in CSV, when the list has no date).",
    kListOptions,
    RunList,
};

}  // namespace lumatree::cli

// Reading a list's entries through the module on one thread while another prints them.
//
// The module hands out a list's entries one ReadHeaderEx call after another, as a file manager
// asks for them; nothing makes that faster than one entry at a time. Printing an entry (its local
// time, size and name) and writing the output cost about as much again, so they run beside the
// reading: entries are handed over in batches, in list order, and printed in that order.
#ifndef LUMATREE_TOOLS_LUMATREE_ENTRY_RELAY_H_
#define LUMATREE_TOOLS_LUMATREE_ENTRY_RELAY_H_

#include <cstddef>
#include <functional>
#include <span>

#include "entry_format.h"
#include "list_session.h"
#include "outcome.h"

namespace lumatree::cli {

// Prints entries in list order; a failure ends the relay and is its outcome. The views are valid
// during the call.
using EntryPrinter = std::function<Outcome(std::span<const EntryView> entries)>;

// Reads every entry of session on the calling thread and hands them to print, on a second thread
// when the process may use more than one core (threads: how many it may use; 0 asks the system).
// Ends at the end of the list, or at the first failure: of reading (the session's own), of print,
// or an interrupt (Cancelled). print is called one batch at a time, and never again after it
// failed.
Outcome RelayEntries(ListSession& session, const EntryPrinter& print, size_t threads = 0);

}  // namespace lumatree::cli

#endif  // LUMATREE_TOOLS_LUMATREE_ENTRY_RELAY_H_

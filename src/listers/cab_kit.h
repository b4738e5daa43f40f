// The cabinet library behind the CAB lister: libmspack on Linux (posix/cab_kit_mspack.cc), Windows'
// own cabinet library, FDI, on Windows (win32/cab_kit_fdi.cc). The build links one of the two.
//
// A kit reads the directory of one cabinet at a time, from a byte source, and hands its file
// records over as the library gives them. Everything else is the lister's (listers/cab_lister.cc):
// which cabinets are read and in what order, which files are listed, their names in the list's
// code page, times, sizes and the bounds on damaged or hostile cabinets.
#ifndef LUMATREE_LISTERS_CAB_KIT_H_
#define LUMATREE_LISTERS_CAB_KIT_H_

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/byte_source.h"

namespace lumatree::listers {

// One CFFILE record of a cabinet.
struct CabFileRecord {
  uint32_t name_offset = 0;  // where its name lies in CabDirectory::names
  uint32_t name_size = 0;    // the bytes stored, without the zero byte
  uint16_t attributes = 0;   // DOS attributes; 0x80 (_A_NAME_IS_UTF): the name is UTF-8
  uint32_t size = 0;
  uint32_t dos_time = 0;  // the date word in the high half, the time word in the low one
};

// What a kit read of one cabinet.
struct CabDirectory {
  // Every file record in cabinet order, those of files continued from the previous cabinet too
  // (of those a kit may give the name alone).
  std::vector<CabFileRecord> files;
  // The names of the files one after the other: one string for the cabinet instead of one per
  // file, as cabinets hold tens of thousands of files.
  std::string names;
  // The name the cabinet gives for the next cabinet of its set, as stored; empty when it has none.
  std::string next_cabinet;

  // Appends a record with its name (null: an empty name).
  void Add(const char* name, CabFileRecord record) {
    const std::string_view stored = name != nullptr ? std::string_view(name) : std::string_view();
    record.name_offset = static_cast<uint32_t>(names.size());
    record.name_size = static_cast<uint32_t>(stored.size());
    names.append(stored);
    files.push_back(record);
  }
  std::string_view NameOf(const CabFileRecord& file) const {
    return std::string_view(names).substr(file.name_offset, file.name_size);
  }
};

// The character set of a name whose attributes do not say UTF-8, as the library understands it.
enum class CabPlainNames {
  kLatin1,  // ISO-8859-1, as libmspack documents its names
  kAnsi,    // the ANSI code page, as Windows names the files that FDI extracts
};

class CabinetKit {
 public:
  // Starts the library for one listing; null when it cannot start.
  static std::unique_ptr<CabinetKit> Start();
  virtual ~CabinetKit() = default;

  // Reads the headers and file records of the cabinet in source; nullopt when the library refuses
  // the cabinet. Keeps nothing of the cabinet, nor the source, once it returns.
  virtual std::optional<CabDirectory> Read(io::RandomAccessSource& source) = 0;
  virtual CabPlainNames plain_names() const = 0;
};

}  // namespace lumatree::listers

#endif  // LUMATREE_LISTERS_CAB_KIT_H_

// The packer plug-in interface as the module exports it: the records a file manager hands over, the
// callbacks it installs, the result codes and the exported functions.
//
// One header for both sides of the boundary: the module implements these functions and the
// `lumatree` command-line host loads them by name at run time, exactly as a file manager does.
//
// Layout. On 32-bit Windows the records have the host's classic layout (HeaderRecord is 572 bytes,
// HeaderRecordEx 3132). 64-bit Windows hosts use the natural C layout with 8-byte pointers. The
// Linux hosts declare their records packed (no padding before the comment-buffer pointer), so on
// every system other than Windows the records are packed too: 576 and 3136 bytes on 64-bit Linux.
//
// Host conventions (what the fields mean) differ per system; see the comment on HeaderRecordEx.
#ifndef LUMATREE_PACKER_API_H_
#define LUMATREE_PACKER_API_H_

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(_WIN32)
#define LUMATREE_CALL __stdcall
#else
#define LUMATREE_CALL
#endif

#if !defined(_WIN32)
#pragma pack(push, 1)
#endif

// Result codes the module returns to the host.
enum {
  kPackerOk = 0,
  kPackerEndArchive = 10,
  kPackerNoMemory = 11,
  kPackerBadData = 12,
  kPackerBadArchive = 13,
  kPackerUnknownFormat = 14,
  kPackerEOpen = 15,
  kPackerECreate = 16,
  kPackerEClose = 17,
  kPackerERead = 18,
  kPackerEWrite = 19,
  kPackerSmallBuf = 20,
  kPackerEAborted = 21,
  kPackerNoFiles = 22,
  kPackerTooManyFiles = 23,
  kPackerNotSupported = 24,
};

// GetBackgroundFlags: what the host may run on a thread of its own, besides its main thread.
enum { kBackgroundUnpack = 1, kBackgroundPack = 2, kBackgroundMemPack = 4 };

// Operations of ProcessFile.
enum { kPackerSkip = 0, kPackerTest = 1, kPackerExtract = 2 };

// Open modes of OpenArchive.
enum { kPackerOpenList = 0, kPackerOpenExtract = 1 };

// Capability bits of GetPackerCaps.
enum {
  kPackerCapsNew = 1,
  kPackerCapsModify = 2,
  kPackerCapsMultiple = 4,
  kPackerCapsDelete = 8,
  kPackerCapsOptions = 16,
  kPackerCapsByContent = 64,
};

typedef struct OpenArchiveRecord {
  const char* ArcName;
  int OpenMode;
  int OpenResult;
  char* CmtBuf;
  int CmtBufSize;
  int CmtSize;
  int CmtState;
} OpenArchiveRecord;

typedef struct HeaderRecord {
  char ArcName[260];
  char FileName[260];
  int Flags;
  int PackSize;
  int UnpSize;
  int HostOS;
  int FileCRC;
  int FileTime;
  int UnpVer;
  int Method;
  int FileAttr;
  char* CmtBuf;
  int CmtBufSize;
  int CmtSize;
  int CmtState;
} HeaderRecord;

// On Windows: FileName uses backslashes, FileTime is a DOS time word (-1: unknown) and FileAttr
// holds DOS attributes (10h: directory). On Linux: FileName uses '/', a directory's name ends in
// '/', FileTime is Unix time in seconds (-1: unknown) and FileAttr is a Unix mode.
typedef struct HeaderRecordEx {
  char ArcName[1024];
  char FileName[1024];
  int Flags;
  unsigned int PackSize;
  unsigned int PackSizeHigh;
  unsigned int UnpSize;
  unsigned int UnpSizeHigh;
  int HostOS;
  int FileCRC;
  int FileTime;
  int UnpVer;
  int Method;
  int FileAttr;
  char* CmtBuf;
  int CmtBufSize;
  int CmtSize;
  int CmtState;
  char Reserved[1024];
} HeaderRecordEx;

#if !defined(_WIN32)
#pragma pack(pop)
#endif

// Progress: name may be null; size is a byte count or 0. Returns 0 when the user cancelled.
typedef int(LUMATREE_CALL* ProcessDataProc)(char* file_name, int size);
// Asks where a missing file is; the host may rewrite path (8192 bytes) in place. 0: user gave up.
typedef int(LUMATREE_CALL* ChangeVolProc)(char* path, int mode);

typedef void* ArchiveHandle;

// The exports, by name. The typedefs below are what a host looks up with dlsym/GetProcAddress.
typedef ArchiveHandle(LUMATREE_CALL* OpenArchiveFn)(OpenArchiveRecord* archive_data);
typedef int(LUMATREE_CALL* ReadHeaderFn)(ArchiveHandle handle, HeaderRecord* header);
typedef int(LUMATREE_CALL* ReadHeaderExFn)(ArchiveHandle handle, HeaderRecordEx* header);
typedef int(LUMATREE_CALL* ProcessFileFn)(ArchiveHandle handle, int operation, char* dest_path,
                                          char* dest_name);
typedef int(LUMATREE_CALL* CloseArchiveFn)(ArchiveHandle handle);
typedef void(LUMATREE_CALL* SetChangeVolProcFn)(ArchiveHandle handle, ChangeVolProc proc);
typedef void(LUMATREE_CALL* SetProcessDataProcFn)(ArchiveHandle handle, ProcessDataProc proc);
typedef int(LUMATREE_CALL* PackFilesFn)(char* packed_file, char* sub_path, char* src_path,
                                        char* add_list, int flags);
typedef int(LUMATREE_CALL* DeleteFilesFn)(char* packed_file, char* delete_list);
typedef int(LUMATREE_CALL* GetPackerCapsFn)(void);
typedef int(LUMATREE_CALL* ConfigurePackerFn)(void* parent, void* module_instance);
typedef int(LUMATREE_CALL* CanYouHandleThisFileFn)(char* file_name);
typedef int(LUMATREE_CALL* GetBackgroundFlagsFn)(void);
// Lumatree's own: the module's version and its libraries', lines of "NAME VERSION".
typedef const char*(LUMATREE_CALL* LumatreeVersionInfoFn)(void);

#ifdef __cplusplus
}  // extern "C"
#endif

#if defined(__cplusplus) && !defined(_WIN32)
static_assert(sizeof(void*) != 8 || sizeof(HeaderRecord) == 576, "packed HeaderRecord");
static_assert(sizeof(void*) != 8 || sizeof(HeaderRecordEx) == 3136, "packed HeaderRecordEx");
static_assert(offsetof(HeaderRecordEx, Reserved) == 2112 || sizeof(void*) != 8, "reserved block");
#endif
#if defined(__cplusplus) && defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(HeaderRecord) == 572, "HeaderRecord layout");
static_assert(sizeof(HeaderRecordEx) == 3132, "HeaderRecordEx layout");
static_assert(offsetof(HeaderRecordEx, FileTime) == 2076, "HeaderRecordEx layout");
static_assert(offsetof(HeaderRecordEx, FileAttr) == 2088, "HeaderRecordEx layout");
#endif

#endif  // LUMATREE_PACKER_API_H_

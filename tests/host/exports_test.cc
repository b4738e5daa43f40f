// The real module, loaded as a Linux file manager loads it: packed records, '/' names, Unix times
// and modes, callbacks in the host's form.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "lumatree/extension_api.h"
#include "lumatree/packer_api.h"
#include "support/test_support.h"

namespace lumatree {
namespace {

using testing::ReadFile;
using testing::TempDir;
using testing::WriteFile;

struct ModuleExports {
  void* handle = nullptr;
  OpenArchiveFn open = nullptr;
  ReadHeaderFn read_header = nullptr;
  ReadHeaderExFn read_header_ex = nullptr;
  ProcessFileFn process = nullptr;
  CloseArchiveFn close = nullptr;
  SetProcessDataProcFn set_process_data = nullptr;
  SetChangeVolProcFn set_change_volume = nullptr;
  GetPackerCapsFn caps = nullptr;
  PackFilesFn pack = nullptr;
};

class ExportsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string path = std::string(LUMATREE_BINARY_DIR) + "/lumatree.wcx";
    m_.handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(m_.handle, nullptr) << dlerror();
    m_.open = reinterpret_cast<OpenArchiveFn>(dlsym(m_.handle, "OpenArchive"));
    m_.read_header = reinterpret_cast<ReadHeaderFn>(dlsym(m_.handle, "ReadHeader"));
    m_.read_header_ex = reinterpret_cast<ReadHeaderExFn>(dlsym(m_.handle, "ReadHeaderEx"));
    m_.process = reinterpret_cast<ProcessFileFn>(dlsym(m_.handle, "ProcessFile"));
    m_.close = reinterpret_cast<CloseArchiveFn>(dlsym(m_.handle, "CloseArchive"));
    m_.set_process_data =
        reinterpret_cast<SetProcessDataProcFn>(dlsym(m_.handle, "SetProcessDataProc"));
    m_.set_change_volume =
        reinterpret_cast<SetChangeVolProcFn>(dlsym(m_.handle, "SetChangeVolProc"));
    m_.caps = reinterpret_cast<GetPackerCapsFn>(dlsym(m_.handle, "GetPackerCaps"));
    m_.pack = reinterpret_cast<PackFilesFn>(dlsym(m_.handle, "PackFiles"));
  }

  ArchiveHandle Open(const std::string& path, int mode = kPackerOpenList) {
    OpenArchiveRecord record = {};
    record.ArcName = path.c_str();
    record.OpenMode = mode;
    ArchiveHandle h = m_.open(&record);
    last_open_result_ = record.OpenResult;
    return h;
  }

  static ModuleExports m_;
  int last_open_result_ = 0;
  TempDir dir_;
};

ModuleExports ExportsTest::m_;

TEST_F(ExportsTest, EveryExportIsThereAndOnlyThose) {
  ASSERT_NE(m_.open, nullptr);
  ASSERT_NE(m_.read_header, nullptr);
  ASSERT_NE(m_.read_header_ex, nullptr);
  ASSERT_NE(m_.process, nullptr);
  ASSERT_NE(m_.close, nullptr);
  ASSERT_NE(m_.set_process_data, nullptr);
  ASSERT_NE(m_.set_change_volume, nullptr);
  ASSERT_NE(m_.caps, nullptr);
  EXPECT_EQ(m_.caps(), 31);
  // Packing and extraction may run on the host's worker threads.
  auto background = reinterpret_cast<GetBackgroundFlagsFn>(dlsym(m_.handle, "GetBackgroundFlags"));
  ASSERT_NE(background, nullptr);
  EXPECT_EQ(background(), kBackgroundUnpack | kBackgroundPack);
  // Internals stay hidden: the module defines nothing else for the loader, neither functions of
  // its own nor the C++ library's templates it instantiates.
  std::string exported;
  ASSERT_EQ(testing::RunCommand("nm -D --defined-only '" + std::string(LUMATREE_BINARY_DIR) +
                                    "/lumatree.wcx' | awk '{print $2, $3}' | sort -k2",
                                &exported),
            0);
  EXPECT_EQ(exported,
            "T CloseArchive\nT ConfigurePacker\nT DeleteFiles\nT ExtensionFinalize\n"
            "T ExtensionInitialize\nT GetBackgroundFlags\nT GetPackerCaps\nT LumatreeVersionInfo\n"
            "T OpenArchive\nT PackFiles\nT PackSetDefaultParams\nT ProcessFile\nT ReadHeader\n"
            "T ReadHeaderEx\nT SetChangeVolProc\nT SetProcessDataProc\n");
  // The version report for `lumatree --version`: the module's version first, then the libraries.
  auto version = reinterpret_cast<LumatreeVersionInfoFn>(dlsym(m_.handle, "LumatreeVersionInfo"));
  ASSERT_NE(version, nullptr);
  const std::string report = version();
  EXPECT_TRUE(report.starts_with("module " LUMATREE_VERSION "\nzlib ")) << report;
  EXPECT_EQ(version(), version()) << "one text for the life of the module";
}

TEST_F(ExportsTest, ReportsEntriesInLinuxConventions) {
  WriteFile(dir_.File("l.lst"),
            "\\data\\\r\n"
            "notes.txt\t120\t2013.9.18\t22:49.16\r\n"
            "photos\\\t0\t2013.9.1\t10:5.0\r\n"
            "photos\\pack.zip\\\t5000\t2013.8.30\t9:0.0\r\n"
            "big\t4294967301\r\n");
  ArchiveHandle h = Open(dir_.File("l.lst"));
  ASSERT_NE(h, nullptr);
  struct Seen {
    std::string name;
    uint64_t size;
    int time;
    int mode;
  };
  std::vector<Seen> seen;
  HeaderRecordEx header;
  while (m_.read_header_ex(h, &header) == kPackerOk) {
    seen.push_back({header.FileName, (uint64_t{header.UnpSizeHigh} << 32) | header.UnpSize,
                    header.FileTime, header.FileAttr});
  }
  EXPECT_EQ(m_.close(h), 0);
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].name, "notes.txt");
  EXPECT_EQ(seen[0].time, 1379537356);  // 2013-09-18 22:49:16 in the tests' zone (CEST)
  EXPECT_TRUE(S_ISREG(seen[0].mode));
  EXPECT_EQ(seen[1].name, "photos/");
  EXPECT_TRUE(S_ISDIR(seen[1].mode));
  // A catalogued archive is browsed as a directory and keeps its size.
  EXPECT_EQ(seen[2].name, "photos/pack.zip/");
  EXPECT_EQ(seen[2].size, 5000u);
  EXPECT_TRUE(S_ISDIR(seen[2].mode));
  EXPECT_EQ(seen[3].name, "photos/pack.zip/big");
  EXPECT_EQ(seen[3].size, 4294967301ull);
  EXPECT_EQ(seen[3].time, -1);
}

TEST_F(ExportsTest, ClassicRecordAndOpenFailures) {
  WriteFile(dir_.File("c.lst"), "dir\\\t0\r\nhuge\t9999999999\t2013.9.18\t22:49.16\r\n");
  ArchiveHandle h = Open(dir_.File("c.lst"));
  ASSERT_NE(h, nullptr);
  HeaderRecord header;
  ASSERT_EQ(m_.read_header(h, &header), kPackerOk);
  ASSERT_EQ(m_.read_header(h, &header), kPackerOk);
  EXPECT_STREQ(header.FileName, "dir/huge");
  EXPECT_EQ(header.UnpSize, 2147483647);
  EXPECT_EQ(m_.read_header(h, &header), kPackerEndArchive);
  EXPECT_EQ(m_.close(h), 0);

  EXPECT_EQ(Open(dir_.File("missing.lst")), nullptr);
  EXPECT_EQ(last_open_result_, kPackerEOpen);
  EXPECT_EQ(Open(dir_.File("c.lst"), 7), nullptr);
  EXPECT_EQ(last_open_result_, kPackerNotSupported);
  // A handle that was never handed out, or closed already, is refused, not followed.
  EXPECT_EQ(m_.read_header_ex(reinterpret_cast<ArchiveHandle>(&header), nullptr),
            kPackerEndArchive);
  EXPECT_EQ(m_.read_header(h, &header), kPackerEndArchive);
}

// Host callbacks see '/' paths and may rewrite the path in place.
std::vector<std::string>* g_progress_names = nullptr;
std::string* g_moved_to = nullptr;
int HostProgress(char* name, int) {
  if (g_progress_names) g_progress_names->push_back(name != nullptr ? name : "(null)");
  return 1;
}
int HostChangeVolume(char* path, int) {
  std::strcpy(path, g_moved_to->c_str());
  return 1;
}

TEST_F(ExportsTest, ExtractionWithHostCallbacks) {
  WriteFile(dir_.File("src/sub/a.txt"), "hello");
  WriteFile(dir_.File("moved.txt"), "moved");
  std::string source_line = dir_.path() + "/src/";
  for (char& c : source_line) c = c == '/' ? '\\' : c;
  WriteFile(dir_.File("l.lst"), source_line + "\r\nsub\\\t0\r\na.txt\t5\r\nb.txt\t5\r\n");
  std::vector<std::string> names;
  std::string moved = dir_.File("moved.txt");
  g_progress_names = &names;
  g_moved_to = &moved;
  ArchiveHandle h = Open(dir_.File("l.lst"), kPackerOpenExtract);
  ASSERT_NE(h, nullptr);
  m_.set_process_data(h, HostProgress);
  m_.set_change_volume(h, HostChangeVolume);
  HeaderRecordEx header;
  ASSERT_EQ(m_.read_header_ex(h, &header), kPackerOk);  // sub/
  ASSERT_EQ(m_.read_header_ex(h, &header), kPackerOk);  // sub/a.txt
  std::string dest = dir_.File("a-copy.txt");
  EXPECT_EQ(m_.process(h, kPackerExtract, nullptr, dest.data()), kPackerOk);
  ASSERT_EQ(m_.read_header_ex(h, &header), kPackerOk);  // sub/b.txt: missing, found elsewhere
  dest = dir_.File("b-copy.txt");
  EXPECT_EQ(m_.process(h, kPackerExtract, nullptr, dest.data()), kPackerOk);
  m_.close(h);
  m_.set_process_data(nullptr, nullptr);
  m_.set_change_volume(nullptr, nullptr);
  g_progress_names = nullptr;

  EXPECT_EQ(ReadFile(dir_.File("a-copy.txt")), "hello");
  EXPECT_EQ(ReadFile(dir_.File("b-copy.txt")), "moved");
  EXPECT_EQ(names, (std::vector<std::string>{dir_.File("src/sub/a.txt"), moved}));
  // The copy carries the source's time, since the Linux hosts do not set it.
  struct stat src_st, dst_st;
  ASSERT_EQ(stat(dir_.File("src/sub/a.txt").c_str(), &src_st), 0);
  ASSERT_EQ(stat(dir_.File("a-copy.txt").c_str(), &dst_st), 0);
  EXPECT_EQ(src_st.st_mtime, dst_st.st_mtime);
}

// A list file inside a selection, listed through this very module (the host associates list
// files with it): the nested list's entries go below its node, and the outer list keeps its own
// first line and column count.
TEST_F(ExportsTest, ListFileInsideASelection) {
  // The host's settings: found in its program folder, registering the module for ".lst".
  std::string module = std::string(LUMATREE_BINARY_DIR) + "/lumatree.wcx";
  for (char& c : module) c = c == '/' ? '\\' : c;
  WriteFile(dir_.File("host/wincmd.ini"),
            "[Configuration]\r\nUseIniInProgramDir=1\r\n"
            "[PackerPlugins]\r\nlst=31," +
                module + "\r\n");
  setenv("COMMANDER_PATH", dir_.File("host").c_str(), 1);
  WriteFile(dir_.File("src/inner.lst"),
            "C:\\Elsewhere\\\r\nold.txt\t12\t2001\r\nsub\\\t0\t2001\r\ndeep.txt\t1\t2002\r\n");
  WriteFile(dir_.File("src/plain.txt"), "abc");
  const std::string outer = dir_.File("outer.lst");
  std::string source = dir_.File("src") + "/";
  std::string names = std::string("inner.lst") + '\0' + "plain.txt" + '\0' + '\0';
  const int result =
      m_.pack(const_cast<char*>(outer.c_str()), nullptr, source.data(), names.data(), 2);
  unsetenv("COMMANDER_PATH");
  ASSERT_EQ(result, kPackerOk);

  std::string source_line = source;
  for (char& c : source_line) c = c == '/' ? '\\' : c;
  const std::string list = ReadFile(outer);
  // The outer list's own source path, not the nested one's.
  EXPECT_EQ(list.substr(0, list.find("\r\n")), source_line);
  std::vector<std::string> lines;
  for (size_t start = list.find("\r\n") + 2; start < list.size();) {
    const size_t end = list.find("\r\n", start);
    lines.push_back(list.substr(start, end - start));
    start = end + 2;
  }
  ASSERT_EQ(lines.size(), 5u) << list;
  EXPECT_EQ(lines[0].substr(0, lines[0].find('\t')), "plain.txt");
  EXPECT_EQ(lines[1].substr(0, lines[1].find('\t')), "inner.lst\\");
  EXPECT_EQ(lines[2].substr(0, lines[2].find('\t')), "old.txt");
  EXPECT_EQ(lines[3].substr(0, lines[3].find('\t')), "inner.lst\\sub\\");
  EXPECT_EQ(lines[4].substr(0, lines[4].find('\t')), "deep.txt");
  // Every line has the outer list's eight columns, not the nested list's three.
  for (const std::string& line : lines) {
    SCOPED_TRACE(line);
    EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 3);
  }
}

// The host's dialog functions, as a fake host lends them.
std::vector<std::string>* g_host_boxes = nullptr;
int g_host_answer = 0;
int HostMessageBox(char* text, char* caption, long flags) {
  g_host_boxes->push_back(std::string(caption) + "|" + text + "|" + std::to_string(flags));
  return g_host_answer;
}

// Once the host has lent its functions, the module's message boxes are the host's: here the
// question whether to keep a list's own column count, asked while packing into it.
TEST_F(ExportsTest, ExtensionInitializeRoutesMessageBoxesToTheHost) {
  auto initialize =
      reinterpret_cast<ExtensionInitializeFn>(dlsym(m_.handle, "ExtensionInitialize"));
  auto finalize = reinterpret_cast<ExtensionFinalizeFn>(dlsym(m_.handle, "ExtensionFinalize"));
  ASSERT_NE(initialize, nullptr);
  ASSERT_NE(finalize, nullptr);
  auto info = std::make_unique<ExtensionStartupInfo>();
  std::memset(info.get(), 0, sizeof *info);
  info->StructSize = sizeof *info;
  info->MessageBox = HostMessageBox;
  std::vector<std::string> boxes;
  g_host_boxes = &boxes;
  initialize(info.get());

  WriteFile(dir_.File("src/new.txt"), "new");
  const std::string three_columns = "old.txt\t12\t2001\r\n";
  const std::string list = dir_.File("l.lst");
  std::string source = dir_.File("src") + "/";
  std::string names = std::string("new.txt") + '\0' + '\0';
  const auto pack = [&] {
    return m_.pack(const_cast<char*>(list.c_str()), nullptr, source.data(), names.data(), 2);
  };
  // Cancel: the list stays as it was.
  WriteFile(list, three_columns);
  g_host_answer = 2;  // IDCANCEL
  EXPECT_EQ(pack(), kPackerEAborted);
  EXPECT_EQ(ReadFile(list), three_columns);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_TRUE(boxes[0].starts_with("Lumatree - Question|")) << boxes[0];
  EXPECT_NE(boxes[0].find("has 3 columns"), std::string::npos) << boxes[0];
  // Yes/No/Cancel with the question icon, task modal.
  EXPECT_EQ(boxes[0].substr(boxes[0].rfind('|') + 1), std::to_string(0x3 | 0x20 | 0x2000));
  // Yes: the list's three columns are kept for the new line.
  g_host_answer = 6;  // IDYES
  EXPECT_EQ(pack(), kPackerOk);
  const std::string packed = ReadFile(list);
  EXPECT_NE(packed.find("new.txt\t3\t"), std::string::npos) << packed;
  EXPECT_EQ(std::count(packed.begin(), packed.end(), '\t'), 4) << packed;
  EXPECT_EQ(boxes.size(), 2u);

  // The host takes its functions back before it unloads the module.
  finalize(nullptr);
  g_host_boxes = nullptr;
}

// The host names its settings path first thing; on Linux its folder holds the host's configuration
// with the plug-in list, which registers this module for list files here.
TEST_F(ExportsTest, PackSetDefaultParamsFindsTheHostsPluginList) {
  auto set_params =
      reinterpret_cast<PackSetDefaultParamsFn>(dlsym(m_.handle, "PackSetDefaultParams"));
  ASSERT_NE(set_params, nullptr);
  const std::string module = std::string(LUMATREE_BINARY_DIR) + "/lumatree.wcx";
  WriteFile(dir_.File("cfg/doublecmd.xml"),
            "<?xml version=\"1.0\"?>\n<doublecmd><Plugins><WcxPlugins><WcxPlugin Enabled=\"True\">"
            "<ArchiveExt>lst</ArchiveExt><Path>" +
                module +
                "</Path><Flags>31</Flags>"
                "</WcxPlugin></WcxPlugins></Plugins></doublecmd>\n");
  PackDefaultParamStruct params = {};
  params.size = sizeof params;
  params.PluginInterfaceVersionLow = 22;
  params.PluginInterfaceVersionHi = 2;
  std::snprintf(params.DefaultIniName, sizeof params.DefaultIniName, "%s",
                dir_.File("cfg/wcx.ini").c_str());
  set_params(&params);

  WriteFile(dir_.File("src/inner.lst"), "C:\\Elsewhere\\\r\nold.txt\t12\t2001\r\n");
  const std::string outer = dir_.File("outer.lst");
  std::string source = dir_.File("src") + "/";
  std::string names = std::string("inner.lst") + '\0' + '\0';
  ASSERT_EQ(m_.pack(const_cast<char*>(outer.c_str()), nullptr, source.data(), names.data(), 2),
            kPackerOk);
  // The nested list was listed through the plug-in the host's configuration names.
  const std::string list = ReadFile(outer);
  EXPECT_NE(list.find("inner.lst\\\t"), std::string::npos) << list;
  EXPECT_NE(list.find("\r\nold.txt\t"), std::string::npos) << list;

  // An unterminated path is not taken.
  std::memset(params.DefaultIniName, 'x', sizeof params.DefaultIniName);
  set_params(&params);
}

TEST_F(ExportsTest, SeveralThreadsBrowseOneListAtOnce) {
  std::string text;
  for (int i = 0; i < 2000; ++i)
    text += "f" + std::to_string(i) + "\t" + std::to_string(i) + "\r\n";
  WriteFile(dir_.File("t.lst"), text);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      const std::string path = dir_.File("t.lst");
      OpenArchiveRecord record = {};
      record.ArcName = path.c_str();
      ArchiveHandle h = m_.open(&record);
      if (h == nullptr) {
        ++failures;
        return;
      }
      HeaderRecordEx header;
      int count = 0;
      while (m_.read_header_ex(h, &header) == kPackerOk) {
        if (std::string(header.FileName) != "f" + std::to_string(header.UnpSize)) ++failures;
        ++count;
      }
      if (count != 2000) ++failures;
      m_.close(h);
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
}

}  // namespace
}  // namespace lumatree

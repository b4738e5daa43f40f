// A packer plug-in for tests, built in several variants (see tests/CMakeLists.txt):
//   TEST_PLUGIN_CAPS        what GetPackerCaps returns
//   TEST_PLUGIN_CAN_HANDLE  whether CanYouHandleThisFile is exported
// CanYouHandleThisFile accepts a file whose first bytes are "TESTARC" and records every path it
// was asked about in the file named by the environment variable TEST_PLUGIN_LOG.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#define EXPORT extern "C" __attribute__((visibility("default")))

EXPORT int GetPackerCaps() {
  return TEST_PLUGIN_CAPS;
}

#if TEST_PLUGIN_CAN_HANDLE
EXPORT int CanYouHandleThisFile(char* file_name) {
  if (const char* log = std::getenv("TEST_PLUGIN_LOG")) {
    if (FILE* f = std::fopen(log, "ab")) {
      std::fprintf(f, "%s\n", file_name);
      std::fclose(f);
    }
  }
  FILE* f = std::fopen(file_name, "rb");
  if (f == nullptr) return 0;
  char head[7] = {};
  const size_t got = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  return got == sizeof head && std::memcmp(head, "TESTARC", sizeof head) == 0;
}
#endif

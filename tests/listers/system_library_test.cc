// The libraries the listers load by name: a function is bound only where the library loaded and
// has it, so a lister finds a null table rather than a half-filled one.
#include "listers/system_library.h"

#include <gtest/gtest.h>

#include <cstddef>

namespace lumatree::testing {
namespace {

using listers::SystemLibrary;

#if defined(_WIN32)
constexpr char kSystemLibrary[] = "kernel32.dll";
constexpr char kFunction[] = "lstrlenA";
using LengthFn = int(__stdcall*)(const char*);
#else
constexpr char kSystemLibrary[] = "libc.so.6";
constexpr char kFunction[] = "strlen";
using LengthFn = size_t (*)(const char*);
#endif

TEST(SystemLibraryTest, BindsOnlyWhatALoadedLibraryHas) {
  const SystemLibrary library(kSystemLibrary);
  const SystemLibrary missing("liblumatree-no-such-library.so.0");
  LengthFn length = nullptr;
  ASSERT_TRUE(library.Bind(kFunction, &length));
  EXPECT_EQ(length("four"), 4);

  // A slot that was bound before is cleared.
  EXPECT_FALSE(missing.Bind(kFunction, &length));
  EXPECT_EQ(length, nullptr);
  ASSERT_TRUE(library.Bind(kFunction, &length));
  EXPECT_FALSE(library.Bind("lumatree_no_such_function", &length));
  EXPECT_EQ(length, nullptr);
}

}  // namespace
}  // namespace lumatree::testing

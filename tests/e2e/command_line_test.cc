// What every `lumatree` invocation shares: help, usage errors, option placement, the module it
// loads, and exit statuses with one-line messages.
#include <gtest/gtest.h>

#include <string>

#include "e2e/lumatree_runner.h"

namespace lumatree::testing {
namespace {

// Runs the lumatree program as a child process and compares its exit status, standard output and
// standard error with fixed expectations. Each test makes a temporary directory of its own, so
// none depends on files left by another. Status 2 stands for a command line that is wrong in
// itself, and status 1 for a well-formed one whose module cannot be used. The tests move from
// parsing alone, through commands that load a module given by path, to a copied installation that
// has to find its module itself.
TEST(CommandLine, HelpAndUsageErrors) {
  struct Case {
    std::string args;
    int status;
    std::string out_start;  // of standard output, on success
    std::string err;        // the whole of standard error
  };
  // Ends the message of each status 2 row, so a change to the hint's wording is made once here.
  const std::string see = " (see lumatree --help)\n";
  // None of the .lst files named in these rows is created, so the status 2 rows expect the
  // complaint about the arguments and not one about a missing file.
  const Case cases[] = {
      {"--help", 0, "usage: lumatree [--module PATH] COMMAND", ""},
      {"-h", 0, "usage: lumatree [--module PATH] COMMAND", ""},
      {"help", 0, "usage: lumatree [--module PATH] COMMAND", ""},
      {"help extract", 0, "usage: lumatree extract [OPTIONS] LIST [ENTRY...]", ""},
      {"list --help", 0, "usage: lumatree list [OPTIONS] LIST", ""},
      {"", 2, "", "lumatree: no command given" + see},
      {"frob x.lst", 2, "", "lumatree: unknown command 'frob'" + see},
      {"help frob", 2, "", "lumatree: unknown command 'frob'" + see},
      {"list", 2, "", "lumatree: list takes one LIST" + see},
      {"list a.lst b.lst", 2, "", "lumatree: list takes one LIST" + see},
      {"extract", 2, "", "lumatree: extract needs a LIST" + see},
      {"extract --json x.lst", 2, "", "lumatree: extract does not take --json" + see},
      {"list --json=yes x.lst", 2, "", "lumatree: --json takes no value" + see},
      {"list --colour x.lst", 2, "", "lumatree: unknown option --colour" + see},
      {"extract x.lst -d", 2, "", "lumatree: -d needs a value" + see},
      {"--version list x.lst", 2, "", "lumatree: --version takes no command" + see},
  };
  TempDir dir;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.args);
    const RunResult run = RunLumatree(dir, c.args);
    EXPECT_EQ(run.status, c.status);
    // Only the start of the help is compared, so its later lines can change without touching the
    // table, while standard error has to match to the last byte.
    EXPECT_TRUE(run.out.starts_with(c.out_start)) << run.out;
    EXPECT_EQ(run.err, c.err);
  }
}

TEST(CommandLine, OptionsMayComeBeforeTheCommand) {
  TempDir dir;
  WriteFile(dir.File("src/a.txt"), "alpha");
  const std::string list = dir.File("catalogue.lst");
  // The list names src as the source folder and gives a.txt its size, 5, the length of "alpha";
  // the extraction below needs both the list and that file.
  WriteFile(list, ListText(dir.File("src"), {"a.txt\t5"}));

  const RunResult json = RunLumatree(dir, "--json list " + ShellQuote(list));
  EXPECT_EQ(json.status, 0) << json.err;
  EXPECT_TRUE(json.out.starts_with("[\n{\"name\":\"a.txt\",")) << json.out;

  // Covers both ways of giving a value ahead of the command: -d takes the next word, --module
  // takes what follows the equals sign.
  const RunResult extract = RunLumatree(
      dir, "-d " + ShellQuote(dir.File("out")) +
               " --module=" + ShellQuote(std::string(LUMATREE_BINARY_DIR) + "/lumatree.wcx") +
               " extract " + ShellQuote(list));
  EXPECT_EQ(extract.status, 0) << extract.err;
  EXPECT_EQ(ReadFile(dir.File("out/a.txt")), "alpha");
}

TEST(CommandLine, ModuleThatCannotServeFailsWithOneLine) {
  TempDir dir;
  const std::string list = dir.File("catalogue.lst");
  // The list exists, so the failures below come from the module and not from absent input.
  WriteFile(list, "a.txt\t5\r\n");

  const RunResult missing = RunLumatree(dir, "--module " + dir.File("none.wcx") + " list " + list);
  EXPECT_EQ(missing.status, 1);
  EXPECT_TRUE(IsOneMessageLine(missing.err)) << missing.err;
  // Only the text up to the colon is fixed, because the reason after it may differ between
  // systems.
  EXPECT_TRUE(
      missing.err.starts_with("lumatree: cannot load the module " + dir.File("none.wcx") + ": "))
      << missing.err;

  // A shared object that is no packer module at all.
  WriteFile(dir.File("empty.c"), "int nothing_here;\n");
  const std::string empty = dir.File("empty.so");
  // Skipping ends the test here, but the checks on the missing module have already run by then.
  if (RunCommand("cc -shared -fPIC -o " + ShellQuote(empty) + " " +
                 ShellQuote(dir.File("empty.c")) + " 2>/dev/null") != 0) {
    GTEST_SKIP() << "no C compiler to make a module without exports";
  }
  const RunResult lacking = RunLumatree(dir, "--module " + ShellQuote(empty) + " list " + list);
  EXPECT_EQ(lacking.status, 1);
  // This file loads, unlike the missing one, so the failure comes at the lookup of exports and the
  // whole message can be compared.
  EXPECT_EQ(lacking.err, "lumatree: the module " + empty + " lacks the export OpenArchive\n");
}

// An installed lumatree (/usr/bin) finds its module in ../lib/lumatree/; one beside the binary
// wins, as in a build tree. --version names the module it found and the libraries it runs with.
TEST(CommandLine, FindsTheModuleWhereThePackageInstallsIt) {
  TempDir dir;
  const std::string built = std::string(LUMATREE_BINARY_DIR);
  // The && chain makes a failure of any step give a nonzero status, and ASSERT then stops the
  // test, as everything below runs this copy.
  ASSERT_EQ(RunCommand("mkdir -p " + ShellQuote(dir.File("usr/bin")) + " " +
                       ShellQuote(dir.File("usr/lib/lumatree")) + " && cp " +
                       ShellQuote(LumatreeBinary()) + " " + ShellQuote(dir.File("usr/bin")) +
                       " && cp " + ShellQuote(built + "/lumatree.wcx") + " " +
                       ShellQuote(dir.File("usr/lib/lumatree"))),
            0);
  const std::string program = ShellQuote(dir.File("usr/bin/lumatree"));
  std::string out;
  ASSERT_EQ(RunCommand(program + " --version", &out), 0) << out;
  EXPECT_TRUE(out.starts_with("lumatree " LUMATREE_VERSION "\nmodule " LUMATREE_VERSION " " +
                              dir.File("usr/lib/lumatree/lumatree.wcx") + "\n"))
      << out;
  // The leading newline ties each name to the start of a line; the version after it is left open.
  for (const char* library : {"\nzlib ", "\nbzip2 ", "\nliblzma ", "\nlibarchive "}) {
    EXPECT_NE(out.find(library), std::string::npos) << library << " in " << out;
  }

  WriteFile(dir.File("src/a.txt"), "alpha");
  const std::string list = dir.File("found.lst");
  // Packing shows that the module found this way also does real work, not just that its path is
  // reported.
  ASSERT_EQ(RunCommand(program + " pack " + ShellQuote(list) + " -C " +
                       ShellQuote(dir.File("src")) + " a.txt 2>/dev/null"),
            0);
  EXPECT_NE(ReadFile(list).find("a.txt\t5\t"), std::string::npos) << ReadFile(list);

  // The copy under usr/lib/lumatree stays in place, so both candidates exist and the next
  // --version shows which one is preferred.
  ASSERT_EQ(RunCommand("cp " + ShellQuote(built + "/lumatree.wcx") + " " +
                       ShellQuote(dir.File("usr/bin"))),
            0);
  ASSERT_EQ(RunCommand(program + " --version", &out), 0) << out;
  EXPECT_NE(out.find("module " LUMATREE_VERSION " " + dir.File("usr/bin/lumatree.wcx") + "\n"),
            std::string::npos)
      << out;
}

}  // namespace
}  // namespace lumatree::testing

// The command line: every option, every message, a usage text that lists exactly the options
// the parser takes, and what is left behind for the unknown-option check.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engine/tier2_capture.h"
#include "host/host_args.h"

namespace {

// Holds the strings and the argv array the parser rewrites.
struct Argv {
  // The array handed to the parser points into these strings, so the vector must not grow or be
  // copied away once the pointers are taken; a copied Argv would still point at the first one's
  // data.
  std::vector<std::string> strings;
  std::vector<char*> pointers;
  int argc = 0;
  char** argv = nullptr;
  explicit Argv(std::vector<std::string> args) : strings(std::move(args)) {
    // The closing null keeps the rule of main's argv, where argv[argc] is null, and it is not
    // counted in argc. The address of the array is taken only after the last push_back, since a
    // growing vector may move its storage.
    for (std::string& s : strings) pointers.push_back(s.data());
    pointers.push_back(nullptr);
    argc = int(strings.size());
    argv = pointers.data();
  }
  // Reads through argc and argv as the parser left them, not through the vectors, so it shows the
  // shortened array. The null after the last entry must have moved down with it.
  std::vector<std::string> left() const {
    std::vector<std::string> out;
    for (int i = 0; i < argc; i++) out.push_back(argv[i]);
    EXPECT_EQ(argv[argc], nullptr);
    return out;
  }
};

// What one run of the parser gave. After a failed parse `left` stays empty, so a test that looks
// at it should first check `result`.
struct Parsed {
  int result;
  HostArgs args;
  std::vector<std::string> left;
  std::string err;
};

// Runs the parser on an array that dies on return. The tests read the path fields of `args` after
// that, so those must not point into the argument strings. The struct goes in zeroed, which means
// a value other than zero was written by the parser.
Parsed parse(std::vector<std::string> args) {
  Argv a(std::move(args));
  Parsed p{};
  testing::internal::CaptureStderr();
  p.result = ostraveil_host_args_parse(&a.argc, &a.argv, &p.args);
  p.err = testing::internal::GetCapturedStderr();
  if (p.result) p.left = a.left();
  return p;
}

// Relative paths come back from the parser joined to the working directory, so the expected values
// are built from it. If it can't be read the result is empty and those comparisons fail.
std::string cwd() {
  char buffer[4096];
  return getcwd(buffer, sizeof(buffer)) ? buffer : "";
}

// What the usage line and the option lines print for the program "game".
std::string usage_text() {
  // googletest allows one stderr capture at a time, so a test must call this before it starts a
  // capture of its own.
  testing::internal::CaptureStderr();
  ostraveil_host_args_usage("game", "");
  return testing::internal::GetCapturedStderr();
}

// The options the parser takes, as a caller writes them.
const std::vector<std::string> kParserOptions = {
    "--rom", "--no-launcher", "--launcher", "--config", "--expose-coverage-mod", "--coverage-capture=on",
    "--coverage-capture=off", "--paused", "--script", "--framedump", "--resume-state", "--help", "-h"};

// Each option of the usage text's option lines ("  --config <path>  ...", "  --help, -h ..."), with
// whether it takes a value; "=on|off" gives both spellings.
std::vector<std::pair<std::string, bool>> listed_options(const std::string& text) {
  std::vector<std::pair<std::string, bool>> out;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    // A last line without a newline runs to the end of the text; `at` then lands one past the size
    // and the loop ends.
    if (end == std::string::npos) end = text.size();
    std::string line = text.substr(at, end - at);
    at = end + 1;
    if (line.rfind("  -", 0) != 0) continue;
    std::string head = line.substr(2, line.find("  ", 2) - 2);  // up to the description
    // Has to be read before the next step cuts the head at its first space, which takes the
    // "<path>" part away.
    const bool takes_value = head.find(" <") != std::string::npos;
    head = head.substr(0, head.find(' ') == std::string::npos ? head.size() : head.find(' '));
    // For "--help, -h" the cut above leaves "--help,". The comma gives "--help" as the first
    // spelling, then the head is taken again from the whole line after ", " and cut at the space,
    // leaving "-h" for the push below.
    for (size_t comma; (comma = head.find(',')) != std::string::npos;) {
      out.push_back({head.substr(0, comma), takes_value});
      head = line.substr(line.find(", ") + 2);
      head = head.substr(0, head.find(' '));
    }
    // "--coverage-capture=on|off" splits into the name "--coverage-capture=" and the values
    // "on|off". The loop pushes the "on" spelling, the line after it the "off" one. Neither takes
    // a further argument, as the value is part of the option itself.
    if (size_t equals = head.find('='); equals != std::string::npos) {
      std::string name = head.substr(0, equals + 1), values = head.substr(equals + 1);
      for (size_t bar; (bar = values.find('|')) != std::string::npos; values = values.substr(bar + 1))
        out.push_back({name + values.substr(0, bar), false});
      out.push_back({name + values, false});
    } else {
      out.push_back({head, takes_value});
    }
  }
  return out;
}

}  // namespace

TEST(HostArgs, TheUsageTextListsWhatTheParserTakes) {
  const std::string usage = usage_text();
  // rfind with position 0 can only match at the start, so this is a test for a prefix; the same
  // form is used throughout.
  EXPECT_EQ(usage.rfind("usage: game [options] [<rom>]\n\n", 0), 0u);
  EXPECT_NE(usage.find(kHostArgsOptionsText), std::string::npos);

  // Every option the text lists is taken by the parser, and no other one is listed.
  const auto listed = listed_options(kHostArgsOptionsText);
  // Each option is parsed alone, so the two launcher switches can't meet here and fail as
  // exclusive.
  for (const auto& [option, takes_value] : listed) {
    SCOPED_TRACE(option);
    std::vector<std::string> args = {"game", option};
    if (takes_value) args.push_back("value");
    Parsed p = parse(args);
    EXPECT_EQ(p.result, 1) << p.err;
    EXPECT_EQ(p.err, "");
    EXPECT_EQ(p.left, std::vector<std::string>{"game"});
    EXPECT_NE(std::find(kParserOptions.begin(), kParserOptions.end(), option), kParserOptions.end());
  }
  // Every option the parser takes is listed.
  for (const std::string& option : kParserOptions) {
    // Together the two loops hold the usage text and kParserOptions to the same set, so a new
    // option has to be added to both.
    SCOPED_TRACE(option);
    EXPECT_TRUE(std::any_of(listed.begin(), listed.end(), [&](const auto& l) { return l.first == option; }));
  }

  testing::internal::CaptureStderr();
  // Without a program name the usage line prints "<game>", and the extra text comes last, after
  // the options.
  ostraveil_host_args_usage(nullptr, "more\n");
  std::string with_extra = testing::internal::GetCapturedStderr();
  EXPECT_EQ(with_extra.rfind("usage: <game> [options] [<rom>]\n\n", 0), 0u);
  EXPECT_EQ(with_extra.substr(with_extra.size() - 5), "more\n");
  // Every option line puts its text in the 25th column, except the one option that is longer.
  std::string text = kHostArgsOptionsText;
  size_t at = 0;
  while (at < text.size()) {
    size_t end = text.find('\n', at);
    std::string line = text.substr(at, end - at);
    at = end + 1;
    SCOPED_TRACE(line);
    if (line.rfind("  --coverage-capture=on|off ", 0) == 0) continue;
    // Stops the test before the two index reads below could run past a short line. Index 24 is the
    // 25th column; index 23 must be blank so the description starts exactly there.
    ASSERT_GT(line.size(), 24u);
    EXPECT_NE(line[24], ' ');
    EXPECT_EQ(line[23], ' ');
  }
}

TEST(HostArgs, EveryOptionFillsItsField) {
  const std::string here = cwd();
  Parsed p = parse({"game", "--no-launcher", "--paused", "--expose-coverage-mod", "--coverage-capture=on",
                    "--config", "cfg/my.ini", "--script", "/abs/s.txt", "--framedump", "dumps",
                    "--resume-state", "saves/../r.sav", "game.sfc"});
  ASSERT_EQ(p.result, 1) << p.err;
  EXPECT_EQ(p.err, "");
  EXPECT_EQ(p.args.no_launcher, 1);
  EXPECT_EQ(p.args.launcher, 0);
  EXPECT_EQ(p.args.paused, 1);
  EXPECT_EQ(p.args.expose_coverage_mod, 1);
  EXPECT_EQ(p.args.coverage_capture, 1);
  EXPECT_EQ(p.args.help, 0);
  EXPECT_EQ(std::string(p.args.rom), here + "/game.sfc");
  EXPECT_EQ(std::string(p.args.config), here + "/cfg/my.ini");
  EXPECT_EQ(std::string(p.args.script), "/abs/s.txt");
  EXPECT_EQ(std::string(p.args.framedump), here + "/dumps");
  // The path is tidied as well as made absolute: "saves/.." cancels out and leaves r.sav directly
  // in the working directory. An absolute path such as the script's comes back as given.
  EXPECT_EQ(std::string(p.args.resume_state), here + "/r.sav");
  EXPECT_EQ(p.left, std::vector<std::string>{"game"});
  // The coverage switches went on to coverage capture.
  EXPECT_EQ(tier2_capture_exposed(), 1);

  Parsed off = parse({"game", "--launcher", "--coverage-capture=off"});
  ASSERT_EQ(off.result, 1);
  EXPECT_EQ(off.args.launcher, 1);
  EXPECT_EQ(off.args.coverage_capture, 0);
  EXPECT_EQ(off.args.rom, nullptr);
  EXPECT_EQ(off.args.config, nullptr);

  // Three states: 1 for on, 0 for off and -1 when the switch was not given, so "off" can be told
  // from "not mentioned".
  Parsed none = parse({"game"});
  EXPECT_EQ(none.args.coverage_capture, -1);
}

TEST(HostArgs, RomFlagAndPositional) {
  const std::string here = cwd();
  // The flag wins over the positional whatever their order, and the note quotes both names as
  // typed, not as absolute paths. When both name the same file, as in the next case, there is
  // nothing to report.
  Parsed over = parse({"game", "game.sfc", "--rom", "other.sfc"});
  ASSERT_EQ(over.result, 1);
  EXPECT_EQ(std::string(over.args.rom), here + "/other.sfc");
  EXPECT_EQ(over.err, "note: --rom other.sfc overrides the positional ROM game.sfc\n");

  Parsed same = parse({"game", "--rom", "a.sfc", "a.sfc"});
  EXPECT_EQ(same.err, "");
  EXPECT_EQ(std::string(same.args.rom), here + "/a.sfc");

  // A second positional, an empty string and a lone "-" stay behind and are not options.
  Parsed two = parse({"game", "first.sfc", "second.sfc", "", "-", "--bogus"});
  ASSERT_EQ(two.result, 1);
  EXPECT_EQ(std::string(two.args.rom), here + "/first.sfc");
  EXPECT_EQ(two.left, (std::vector<std::string>{"game", "second.sfc", "", "-", "--bogus"}));
}

TEST(HostArgs, UsageErrors) {
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  };
  // Taken for the program "game", the same name as the first argument in each case, so the text
  // matches what the parser prints. The messages are compared whole; a bad coverage value prints
  // its one line without the usage text.
  const std::string usage = usage_text();
  const Case cases[] = {
      {"config without a path", {"game", "--config"}, "--config requires a path\n\n" + usage},
      {"rom without a path", {"game", "x.sfc", "--rom"}, "--rom requires a path\n\n" + usage},
      {"script without a path", {"game", "--script"}, "--script requires a path\n\n" + usage},
      {"framedump without a path", {"game", "--framedump"}, "--framedump requires a path\n\n" + usage},
      {"resume without a path", {"game", "--resume-state"}, "--resume-state requires a path\n\n" + usage},
      {"capture value in capitals", {"game", "--coverage-capture=ON"}, "--coverage-capture requires on or off\n"},
      {"capture without a value", {"game", "--coverage-capture="}, "--coverage-capture requires on or off\n"},
      {"both launcher switches", {"game", "--launcher", "--no-launcher"},
       "--launcher and --no-launcher are mutually exclusive\n\n" + usage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parsed p = parse(c.args);
    EXPECT_EQ(p.result, 0);
    EXPECT_EQ(p.err, c.message);
  }
}

TEST(HostArgs, HelpWinsBeforeTheExclusivityCheck) {
  for (const char* flag : {"--help", "-h"}) {
    SCOPED_TRACE(flag);
    // The two launcher switches stand on both sides of the help flag, so the parse would fail as
    // exclusive if help did not come first.
    Parsed p = parse({"game", "--launcher", flag, "--no-launcher"});
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.args.help, 1);
    EXPECT_EQ(p.err, "");
  }
  // A missing path still counts, since it is found while walking.
  Parsed p = parse({"game", "--help", "--config"});
  EXPECT_EQ(p.result, 0);
}

TEST(HostArgs, NullArgumentsAndNullEntries) {
  HostArgs args;
  int argc = 1;
  char** argv = nullptr;
  EXPECT_EQ(ostraveil_host_args_parse(nullptr, &argv, &args), 0);
  EXPECT_EQ(ostraveil_host_args_parse(&argc, nullptr, &args), 0);
  Argv a({"game", "x", "--paused"});
  // a.argv points at this same array, so the parser sees the null in place of "x".
  a.pointers[1] = nullptr;  // a null entry is skipped
  EXPECT_EQ(ostraveil_host_args_parse(&a.argc, &a.argv, nullptr), 0);
  // Sets the count again for the real parse after the refused call. Afterwards only the program
  // name is left: the null entry is dropped along with the option that was taken.
  a.argc = 3;
  ASSERT_EQ(ostraveil_host_args_parse(&a.argc, &a.argv, &args), 1);
  EXPECT_EQ(args.paused, 1);
  EXPECT_EQ(args.rom, nullptr);
  EXPECT_EQ(a.argc, 1);
}

TEST(HostArgs, RejectUnknown) {
  {
    // A plain word, an empty string and a lone "-" are not unknown options, so the check passes
    // and prints nothing.
    Argv a({"game", "second.sfc", "", "-"});
    testing::internal::CaptureStderr();
    EXPECT_EQ(ostraveil_host_args_reject_unknown(a.argc, a.argv, nullptr, nullptr), 1);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  }
  {
    const std::string usage = usage_text();
    Argv a({"game", "x", "--bogus", "--worse"});
    testing::internal::CaptureStderr();
    // Stops at the first unknown option, so "--worse" is not mentioned. With no name given, the
    // usage line takes "game" from argv[0].
    EXPECT_EQ(ostraveil_host_args_reject_unknown(a.argc, a.argv, nullptr, ""), 0);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "unknown option: --bogus\n\n" + usage);
  }
  {
    Argv a({"./prog", "-x"});
    testing::internal::CaptureStderr();
    // A given name goes before argv[0]: the usage line says "Named", not "./prog".
    EXPECT_EQ(ostraveil_host_args_reject_unknown(a.argc, a.argv, "Named", "tail\n"), 0);
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("unknown option: -x\n\nusage: Named [options]", 0), 0u);
    EXPECT_EQ(err.substr(err.size() - 5), "tail\n");
  }
}

// tests/mods/mod_manifest_test.cpp
//
// The manifest dialect: the value parsers, the id and version rules, the option-value check and
// one table of small manifests against the message (and line) each must fail with.
#include <gtest/gtest.h>

#include "mods/mod_manifest.h"
#include "mods/mod_toml.h"
#include "zip_builder.h"

namespace {

using namespace Ostraveil;

TEST(ModToml, HexU32TakesPrefixesAndQuotesButNoSign) {
  struct Case { const char* text; bool ok; uint32_t value; };
  // The base follows the prefix as in C, so 010 is octal 8, 0x10 is 16, and 08 fails because 8 is
  // not an octal digit. Double quotes around the number are accepted, with blanks inside them
  // ignored, but single quotes are not. The top of the range is 4294967295, written in decimal or
  // hex; one more must fail instead of wrapping to 0.
  const Case cases[] = {
      {"010", true, 8},           {"0x10", true, 16},        {"0X1f", true, 31},
      {"\"0x8000\"", true, 0x8000}, {"\" 12 \"", true, 12},  {"0", true, 0},
      {"4294967295", true, 0xFFFFFFFF}, {"0xFFFFFFFF", true, 0xFFFFFFFF},
      {"-1", false, 0}, {"+1", false, 0}, {"\"-1\"", false, 0}, {"0x100000000", false, 0},
      {"4294967296", false, 0}, {"08", false, 0}, {"0x", false, 0}, {"", false, 0},
      {"\"\"", false, 0}, {"'5'", false, 0}, {"12abc", false, 0}, {"1 2", false, 0},
  };
  // The value is compared just for rows that should parse. The 0 in the failing rows is a filler
  // and promises nothing about what a failed parse leaves in the output.
  for (const Case& c : cases) {
    uint32_t value = 0;
    EXPECT_EQ(parse_hex_u32(c.text, value), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
}

// Unlike parse_hex_u32, parse_int reads decimal and takes a sign: +010 gives 10 here, not 8. Both
// ends of the 64-bit range matter, since INT64_MIN has no positive counterpart and a parser that
// reads the digits first and negates afterwards would overflow on it.
TEST(ModToml, IntBoolAndStringForms) {
  int64_t n = 0;
  EXPECT_TRUE(parse_int(" -9223372036854775808 ", n));
  EXPECT_EQ(n, INT64_MIN);
  EXPECT_TRUE(parse_int("+010", n));
  EXPECT_EQ(n, 10);
  // The first entry is INT64_MAX + 1. The others show that hex, quoted numbers, a lone sign and
  // fractions are refused, not read up to the first odd character.
  for (const char* bad : {"9223372036854775808", "0x10", "\"1\"", "", "-", "1.0"}) {
    EXPECT_FALSE(parse_int(bad, n)) << bad;
  }
  // Booleans are bare, lower-case words. A quoted "true" is a string and fails, which the
  // default_enabled row of the rejection table relies on.
  bool b = false;
  EXPECT_TRUE(parse_bool("true", b));
  EXPECT_TRUE(b);
  EXPECT_FALSE(parse_bool("\"true\"", b));
  EXPECT_FALSE(parse_bool("True", b));

  std::string s;
  // The C++ literal hides one level of escaping: the parser sees a backslash followed by t, and
  // must return a real tab.
  EXPECT_TRUE(parse_string("\"a\\tb\\\"c\\\\d\\n\\r\"", s));
  EXPECT_EQ(s, "a\tb\"c\\d\n\r");
  EXPECT_TRUE(parse_string("\"\"", s));
  EXPECT_EQ(s, "");
  EXPECT_TRUE(parse_string("\"a\"b\"", s));  // an inner quote is copied
  EXPECT_EQ(s, "a\"b");
  // In the second entry the last quote is escaped, so the string never closes. In the third, one
  // quote character may not serve as both the opening and the closing one.
  for (const char* bad : {"\"\\q\"", "\"abc\\\"", "\"", "abc", "'abc'"}) EXPECT_FALSE(parse_string(bad, s)) << bad;

  // Tab, quote, backslash, newline and carriage return become two-character escapes, while the
  // bytes 0x01 and 0xFF pass through unchanged.
  EXPECT_EQ(quote_toml("a\t\"\\\n\r\x01\xff"), "\"a\\t\\\"\\\\\\n\\r\x01\xff\"");
  // The escaped quote must not end the string. If it did, the # before c would count as outside
  // the quotes and the line would be cut there. The carriage return of a CRLF file goes away
  // together with the comment.
  EXPECT_EQ(cut_comment_and_trim("  k = \"a#b\\\"#c\" # note \r"), "k = \"a#b\\\"#c\"");
}

TEST(ModManifest, IdAndVersionRules) {
  const std::string longest(96, 'a');
  for (const std::string& ok : {std::string("a"), std::string("a-b_c.d9"), longest}) EXPECT_TRUE(valid_id(ok)) << ok;
  // Seven ids, each breaking one rule: empty, a leading dot, a trailing dot, upper case, a space,
  // a slash, and 97 characters where 96 still pass.
  for (const std::string& bad : {std::string(""), std::string(".a"), std::string("a."), std::string("A"),
                                 std::string("a b"), std::string("a/b"), longest + "a"}) {
    EXPECT_FALSE(valid_id(bad)) << bad;
  }
  // Versions are looser than ids, as upper case, '+' and '_' are allowed. They are also shorter:
  // the last entry has 31 characters, and the same run of digits with 32 is refused below.
  for (const char* ok : {"1.0.0", "2.0-beta+build_7", "V10", "1234567890123456789012345678901"}) {
    EXPECT_TRUE(valid_version(ok)) << ok;
  }
  // A version is used as a folder name, as in the fixture's packages/id/version layout. Separators
  // and ".." must therefore fail, or a manifest could point outside its own package folder.
  for (const char* bad : {"", "../../x", "/abs", "..", "1..2", ".1", "1.", "a/b", "a\\b", "1 0",
                          "12345678901234567890123456789012", "x\x01"}) {
    EXPECT_FALSE(valid_version(bad)) << bad;
  }
}

TEST(ModManifest, OptionValueCheck) {
  // No type is set here, so this also relies on a new Option being a boolean one.
  Option boolean;
  boolean.label = "Flag";
  Option choice;
  choice.type = kOptionChoice;
  choice.label = "Mode";
  choice.choices = {{"fast", "Fast"}, {"slow", "Slow"}};
  // With min 0, max 10 and step 5 the accepted values are 0, 5 and 10. In the table, 4 lies in
  // range but off the step, while 15 and -5 lie on the step but out of range; the three share one
  // message.
  Option integer;
  integer.type = kOptionInteger;
  integer.label = "Level";
  integer.min = 0;
  integer.max = 10;
  integer.step = 5;
  // A step of 0 must be refused before it is used as a divisor. The value 0 is tried because it
  // lies in range, which leaves the step as the reason for the failure.
  Option no_step = integer;
  no_step.step = 0;
  struct Case { const Option* option; const char* value; const char* error; };
  const Case cases[] = {
      {&boolean, "true", nullptr}, {&boolean, "false", nullptr}, {&boolean, " true", "Flag must be true or false"},
      {&choice, "slow", nullptr}, {&choice, "Slow", "Mode has an unknown choice"},
      {&integer, "5", nullptr}, {&integer, "10", nullptr}, {&integer, "4", "Level is outside its allowed range"},
      {&integer, "15", "Level is outside its allowed range"}, {&integer, "-5", "Level is outside its allowed range"},
      {&integer, "x", "Level is outside its allowed range"}, {&no_step, "0", "Level is outside its allowed range"},
  };
  // The error string is new for each row and must stay empty on success, so a message written for
  // an accepted value fails the test too.
  for (const Case& c : cases) {
    std::string error;
    EXPECT_EQ(validate_option_value(*c.option, c.value, &error), c.error == nullptr) << c.value;
    EXPECT_EQ(error, c.error ? c.error : "") << c.value;
  }
  // The distance from min to value is 2^64 - 1 here. It fits an unsigned 64-bit integer, but a
  // signed subtraction would overflow. The call also passes a null error pointer, which callers
  // may do when they don't want the message.
  Option wide = integer;  // value - min spans more than INT64_MAX
  wide.min = INT64_MIN;
  wide.max = INT64_MAX;
  wide.step = 1;
  EXPECT_TRUE(validate_option_value(wide, "9223372036854775807", nullptr));
}

// These strings build on one another and are initialized in the order they are written, so kSha
// must stay before kTarget, and the three parts before kBase.
const std::string kSha(64, 'a');
const std::string kHead = "format_version = 1\nid = \"p\"\nversion = \"1.0\"\nname = \"P\"\n";
const std::string kTarget = "[[target]]\ngame_id = \"g\"\nrom_sha256 = \"" + kSha + "\"\n";
const std::string kFeature = "[[feature]]\nid = \"f\"\nname = \"F\"\n";
const std::string kBase = kHead + kTarget + kFeature;

// An id that is there but breaks the id rule is named as the fault; one that is not there at all
// is still a missing field.
TEST(ModManifest, ABadPackageIdIsNamed) {
  // kHead can't be used because it fixes the id to p. The loop writes format_version and the id
  // itself, then appends this remainder, which is valid, so the id is the sole fault.
  const std::string rest = "version = \"1.0\"\nname = \"P\"\n" + kTarget + kFeature;
  // Starts with the quote that closes the id in the message. The 120-character id is shown as its
  // first 100 characters and "...", with this text after that.
  const std::string rule = "' (1 to 96 of a-z, 0-9, '-', '.', '_', not starting or ending with '.')";
  struct Case {
    const char* name;
    std::string id;
    std::string message;
  };
  const Case cases[] = {
      {"upper case", "My.Pack", "manifest has an invalid package id 'My.Pack" + rule},
      {"a leading dot", ".pack", "manifest has an invalid package id '.pack" + rule},
      {"too long, shown cut", std::string(120, 'a'),
       "manifest has an invalid package id '" + std::string(100, 'a') + "..." + rule},
      {"empty: missing", "", "manifest is missing required package fields"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Package package;
    std::string error;
    EXPECT_FALSE(parse_manifest("format_version = 1\nid = \"" + c.id + "\"\n" + rest, package, &error));
    EXPECT_EQ(error, c.message);
  }
}

// What one package may hold: the limit itself reads, one more of a kind fails at its header.
TEST(ModManifest, APackageHoldsABoundedNumberOfEachKind) {
  // Every '#' in the block becomes the copy's index, giving ids f0, f1 and so on. The inner loop
  // ends because the digits put in hold no '#'. A block without one, such as kTarget, is repeated
  // unchanged.
  auto repeated = [](const std::string& block, size_t count) {
    std::string text;
    for (size_t i = 0; i < count; i++) {
      std::string b = block;
      for (size_t at = b.find('#'); at != std::string::npos; at = b.find('#')) b.replace(at, 1, std::to_string(i));
      text += b;
    }
    return text;
  };
  // The ids must differ, since a repeated feature id is an error of its own. The feature rows
  // start from kHead + kTarget because kBase already holds one feature, which would put the 256
  // case over the limit.
  const std::string feature = "[[feature]]\nid = \"f#\"\nname = \"F\"\n";
  const std::string option = "[[option]]\nfeature = \"f\"\nid = \"o#\"\nlabel = \"O\"\n";
  const std::string choice = "[[option.choice]]\nvalue = \"v#\"\nlabel = \"V\"\n";
  // The default names the first repeated choice, v0, so it would be a known choice and the count
  // is what fails. The limit applies per option, hence a single option with 257 choices.
  const std::string choice_option = "[[option]]\nfeature = \"f\"\nid = \"c\"\nlabel = \"C\"\ntype = \"choice\"\n"
                                    "default = \"v0\"\n";
  struct Case {
    const char* name;
    std::string text;
    const char* message;  // null: read
  };
  // Counts come from the constants, but the messages and case names spell out the numbers, so a
  // changed limit has to be carried into this table by hand.
  const Case cases[] = {
      {"256 features", kHead + kTarget + repeated(feature, kManifestMaxFeatures), nullptr},
      {"257 features", kHead + kTarget + repeated(feature, kManifestMaxFeatures + 1),
       "manifest declares more than 256 features"},
      {"1025 options", kBase + repeated(option, kManifestMaxOptions + 1), "manifest declares more than 1024 options"},
      {"257 choices", kBase + choice_option + repeated(choice, kManifestMaxChoices + 1),
       "manifest declares more than 256 choices for one option"},
      {"65 targets", kHead + repeated(kTarget, kManifestMaxTargets + 1) + kFeature,
       "manifest declares more than 64 targets"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Package package;
    std::string error;
    EXPECT_EQ(parse_manifest(c.text, package, &error), c.message == nullptr) << error;
    EXPECT_EQ(error, c.message ? c.message : "");
  }
}

TEST(ModManifest, RejectionsCarryTheirMessage) {
  struct Case { std::string text; std::string message; };
  const std::vector<Case> cases = {
      {"id = \"p\"\nversion = \"1\"\nname = \"n\"\n", "manifest is missing required package fields"},
      {kBase.substr(std::string("format_version = 1\n").size()), "manifest is missing required package fields"},
      {"format_version = 2\n", "invalid or unsupported manifest field 'format_version' on line 1"},
      {kHead + kTarget, "manifest is missing required package fields"},
      {"# c\n\n" + kBase + "bogus = 1\n", "invalid or unsupported manifest field 'bogus' on line 13"},
      {kBase + "[feature]\n", "invalid manifest line 11"},
      {kBase + "[[features]]\n", "unsupported manifest section [[features]]"},
      {kBase + "[[option.choice]]\n", "option.choice appears before option"},
      {kBase + "default_enabled = \"true\"\n", "invalid or unsupported manifest field 'default_enabled' on line 11"},
      {kBase + "name = \"a\\qb\"\n", "invalid or unsupported manifest field 'name' on line 11"},
      {kBase + "name = \"ab\\\"\n", "invalid or unsupported manifest field 'name' on line 11"},
      {"\xEF\xBB\xBF" + kBase, "invalid or unsupported manifest field '\xEF\xBB\xBF" "format_version' on line 1"},
      {kHead + "[[target]]\ngame_id = \"g\"\nrom_sha256 = \"" + std::string(64, 'A') + "\"\n" + kFeature,
       "manifest has an invalid target"},
      {kBase + kFeature, "manifest has an invalid or duplicate feature"},
      {kBase + "[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"O\"\ntype = \"integer\"\n", "O is outside its allowed range"},
      {kBase + "[[option]]\nfeature = \"x\"\nid = \"o\"\nlabel = \"O\"\n", "manifest has an invalid option"},
      {kBase + "[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"O\"\ntype = \"choice\"\ndefault = \"z\"\n"
               "[[option.choice]]\nvalue = \"a\"\nlabel = \"A\"\n", "O has an unknown choice"},
      {kBase + "[[option]]\nfeature = \"f\"\nid = \"o\"\nlabel = \"O\"\ntype = \"choice\"\ndefault = \"a\"\n"
               "[[option.choice]]\nvalue = \"a\"\n", "choice option has no valid choices"},
      {kBase + "[[option]]\ntype = \"float\"\n", "invalid or unsupported manifest field 'type' on line 12"},
      {kHead + kTarget + "[[plugin]]\nfeature = \"f\"\nid = \"x\"\n" + kFeature, "plugin has an invalid feature or id"},
      {kBase + "[[plugin]]\nfeature = \"f\"\nid = \"X\"\n", "plugin has an invalid feature or id"},
      {kBase + "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nshared_key = \"Bad\"\n",
       "manifest has an invalid shared resource key or sha256"},
      {kBase + "[[resource]]\nfeature = \"f\"\nid = \"r\"\n", "manifest has an invalid resource"},
      {kBase + "[[resource]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nnormalized_sha1 = \"abc\"\n",
       "manifest has an invalid resource sha1"},
      {kBase + "[[external_rom]]\nfeature = \"f\"\nid = \"r\"\nlabel = \"R\"\nsha256 = \"abc\"\n",
       "manifest has an invalid resource sha256"},
      {kBase + "[[resource]]\nsize = 0\n", "invalid or unsupported manifest field 'size' on line 12"},
      {kBase + "[[patch]]\nfeature = \"f\"\nid = \"p\"\nfile = \"../x.bps\"\n", "manifest has an invalid patch"},
      {kBase + "[[patch]]\nfeature = \"f\"\nid = \"p\"\nfile = \"\\\\x.bps\"\n", "manifest has an invalid patch"},
      {kBase + "[[patch]]\nfeature = \"f\"\nid = \"p\"\nfile = \"c:x.bps\"\n", "manifest has an invalid patch"},
      {kBase + "[[patch]]\nfeature = \"f\"\nid = \"p\"\nfile = \"x.bps\"\ntarget_sha256 = \"1\"\n",
       "manifest has an invalid patch target_sha256"},
      {kBase + "[[variant]]\nfeature = \"f\"\nid = \"v\"\n", "manifest has an invalid or duplicate variant"},
      {kBase + "[[variant]]\nfeature = \"f\"\nid = \"v\"\nmodule = \"m\"\nsource_rom = \"r\"\n",
       "variant 'v' names a source_rom that is not an external_rom of its feature"},
      {kBase + "[[variant]]\nfeature = \"f\"\nid = \"v\"\nmodule = \"m\"\npatch = \"p\"\n",
       "variant 'v' names a patch that is not declared by its feature"},
      {kBase + "[[variant]]\nboot_pokes = \"1=1,2=2,3=3,4=4,5=5,6=6,7=7,8=8,9=9\"\n",
       "invalid or unsupported manifest field 'boot_pokes' on line 12"},
      {kBase + "[[variant]]\nboot_pokes = \"0x1000000=1\"\n", "invalid or unsupported manifest field 'boot_pokes' on line 12"},
      {kBase + "[[variant]]\nboot_pokes = \"1=0x100\"\n", "invalid or unsupported manifest field 'boot_pokes' on line 12"},
      {kBase + "[[variant]]\nboot_entry = 0x1000000\n", "invalid or unsupported manifest field 'boot_entry' on line 12"},
      {kBase + "[[variant]]\nselector_wram = \"0x20000=1\"\n", "invalid or unsupported manifest field 'selector_wram' on line 12"},
      {kBase + "[[variant]]\nselector_wram = \"0x1FFFF=0x100\"\n", "invalid or unsupported manifest field 'selector_wram' on line 12"},
      {kBase + "[[variant]]\nselector_wram = \"0x1FFFF\"\n", "invalid or unsupported manifest field 'selector_wram' on line 12"},
      {kBase + "resolver = \"script\"\n", "invalid or unsupported manifest field 'resolver' on line 11"},
  };
  for (const std::string& version : std::vector<std::string>{"../../x", "/abs", "a/b", "..", std::string(32, '1')}) {
    std::string text = kBase;
    // Relies on "1.0" first appearing in kBase as the version value; format_version is written as
    // a plain 1 and doesn't match.
    text.replace(text.find("1.0"), 3, version);
    std::string error;
    Package p;
    EXPECT_FALSE(parse_manifest(text, p, &error));
    EXPECT_EQ(error, "manifest has an invalid version") << version;
  }
  for (const Case& c : cases) {
    Package package;
    std::string error;
    EXPECT_FALSE(parse_manifest(c.text, package, &error)) << c.text;
    EXPECT_EQ(error, c.message) << c.text;
  }
}

TEST(ModManifest, FullManifestFillsEveryRecord) {
  // Packs the tolerated spellings into one valid manifest: a trailing comment, a CRLF line end,
  // blanks inside the section brackets, a # within quotes, a signed default with a leading zero,
  // and a trailing comma in boot_pokes. The external_rom and the patch carry the ids that the
  // variant names.
  const std::string text = kHead + "author = \"A\" # trailing comment\r\nresolver = \"declarative\"\n" + kTarget +
                           "[[ feature ]]\nid = \"f\"\nname = \"F # not a comment\"\ndefault_enabled = true\n"
                           "[[plugin]]\nfeature = \"f\"\nid = \"plug.one\"\n"
                           "[[option]]\nfeature = \"f\"\nid = \"lvl\"\nlabel = \"L\"\ntype = \"integer\"\nmin = 0\nmax = 10\n"
                           "step = 5\ndefault = +05\n"
                           "[[resource]]\nfeature = \"f\"\nid = \"dir\"\nlabel = \"D\"\nformat = \"folder\"\n"
                           "[[resource]]\nfeature = \"f\"\nid = \"n\"\nlabel = \"N\"\nformat = \"n64\"\n"
                           "[[external_rom]]\nfeature = \"f\"\nid = \"rom\"\nlabel = \"R\"\nsha256 = \"" + kSha + "\"\n"
                           "[[patch]]\nfeature = \"f\"\nid = \"pt\"\nfile = \"p/x.bps\"\n"
                           "[[variant]]\nfeature = \"f\"\nid = \"v\"\nmodule = \"m\"\nsource_rom = \"rom\"\npatch = \"pt\"\n"
                           "boot_pokes = \"0x7E0010=0x01, 0x7E0011=2,\"\nboot_entry = \"0x8000\"\n"
                           "selector_wram = \"0x1FFFF=0xFF\"\nselector_order = -3\n";
  Package p;
  std::string error;
  // Must be an ASSERT, as must the size checks below, because the code after them indexes into the
  // vectors.
  ASSERT_TRUE(parse_manifest(text, p, &error)) << error;
  EXPECT_EQ(p.author, "A");
  ASSERT_EQ(p.features.size(), 1u);
  EXPECT_EQ(p.features[0].name, "F # not a comment");
  EXPECT_TRUE(p.features[0].default_enabled);
  EXPECT_EQ(p.features[0].plugins, std::vector<std::string>{"plug.one"});
  // The default is stored in normal form: +05 in the manifest becomes "5", which also fits the
  // step of 5 from 0.
  EXPECT_EQ(p.options[0].default_value, "5");
  // Two resource sections and one external_rom share this list in the order they were declared, so
  // the ROM is entry 2.
  ASSERT_EQ(p.resources.size(), 3u);
  // A folder has no file pattern. The n64 format brings its own patterns and description, and the
  // ROM entry, which names no format, gets "*" and a general description.
  EXPECT_EQ(p.resources[0].file_patterns, "");
  EXPECT_EQ(p.resources[1].file_patterns, "*.z64,*.v64,*.n64");
  EXPECT_EQ(p.resources[1].file_description, "Nintendo 64 ROM");
  EXPECT_EQ(p.resources[2].file_patterns, "*");
  EXPECT_EQ(p.resources[2].file_description, "Owner resource");
  const VariantDecl& v = p.variants[0];
  // The manifest sets neither the display name nor the save namespace, so both fall back to the
  // variant's id.
  EXPECT_EQ(v.display_name, "v");
  EXPECT_EQ(v.save_namespace, "v");
  // The comma after the last poke must not add an empty third entry.
  ASSERT_EQ(v.boot_pokes.size(), 2u);
  EXPECT_EQ(v.boot_pokes[0].address, 0x7E0010u);
  EXPECT_EQ(v.boot_pokes[1].value, 2);
  EXPECT_EQ(v.boot_entry, 0x8000u);
  // The single "address=value" string is split into a flag that it was given, the address and the
  // value. Both numbers are the highest that pass; 0x20000 and 0x100 are refused in the table
  // above.
  EXPECT_TRUE(v.selector_wram);
  EXPECT_EQ(v.selector_wram_address, 0x1FFFFu);
  EXPECT_EQ(v.selector_wram_value, 0xFF);
  EXPECT_EQ(v.selector_order, -3);
}

}  // namespace

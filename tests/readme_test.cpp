// The README's table of switches against the program's own sources, so that the table cannot fall
// behind: every environment variable the program reads is in it, and nothing in it is read by
// nobody. A read is found three ways: a call of one of the environment readers with a name
// (env_text("SDL_VIDEODRIVER"), getenv), a call of the host's switch reader with a name
// (HostGetenv("RUN_FRAMES") reads OSTRAVEIL_RUN_FRAMES), and a name of a switch family
// (OSTRAVEIL_, VOR_, VEXLIN_, SNES_, PSX_) written whole, as the modules that read through a
// helper of their own do (flag("OSTRAVEIL_NO_D9FF")). Comments do not count.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Token {
  enum Kind { kWord, kText, kPunct } kind;
  std::string value;
};

// The identifiers, string literals and punctuation of a C++ source, without its comments and
// character literals.
std::vector<Token> tokens_of(const std::string& s) {
  std::vector<Token> out;
  size_t i = 0;
  auto word_char = [](char c) { return isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  while (i < s.size()) {
    const char c = s[i];
    if (c == '/' && i + 1 < s.size() && s[i + 1] == '/') {
      while (i < s.size() && s[i] != '\n') i++;
    } else if (c == '/' && i + 1 < s.size() && s[i + 1] == '*') {
      const size_t end = s.find("*/", i + 2);
      i = end == std::string::npos ? s.size() : end + 2;
    } else if (c == 'R' && i + 1 < s.size() && s[i + 1] == '"') {
      const size_t open = s.find('(', i + 2);
      if (open == std::string::npos) break;
      std::string close = ")";
      close.append(s, i + 2, open - (i + 2));
      close += '"';
      const size_t end = s.find(close, open);
      if (end == std::string::npos) break;
      out.push_back({Token::kText, s.substr(open + 1, end - open - 1)});
      i = end + close.size();
    } else if (c == '"' || c == '\'') {
      std::string text;
      for (i++; i < s.size() && s[i] != c; i++) {
        if (s[i] == '\\' && i + 1 < s.size()) text += s[i++];
        text += s[i];
      }
      i++;
      if (c == '"') out.push_back({Token::kText, text});
    } else if (word_char(c)) {
      const size_t start = i;
      while (i < s.size() && word_char(s[i])) i++;
      out.push_back({Token::kWord, s.substr(start, i - start)});
    } else {
      if (!isspace(static_cast<unsigned char>(c))) out.push_back({Token::kPunct, std::string(1, c)});
      i++;
    }
  }
  return out;
}

bool is_name(const std::string& s) {
  if (s.empty() || isdigit(static_cast<unsigned char>(s[0]))) return false;
  for (char c : s)
    if (!isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
  return true;
}

bool is_family_name(const std::string& s) {
  for (const char* family : {"OSTRAVEIL_", "VOR_", "VEXLIN_", "SNES_", "PSX_"}) {
    const size_t n = strlen(family);
    if (s.size() > n && s.compare(0, n, family) == 0) {
      for (char c : s)
        if (!(isupper(static_cast<unsigned char>(c)) || isdigit(static_cast<unsigned char>(c)) || c == '_'))
          return false;
      return true;
    }
  }
  return false;
}

// The environment variables one source reads.
std::set<std::string> switches_read(const std::string& source) {
  static const std::set<std::string> kReaders = {"env_text", "env_nonempty_text", "env_present", "env_nonempty",
                                                 "env_on",   "getenv",            "secure_getenv"};
  static const std::set<std::string> kHostReaders = {"HostGetenv", "HostGetenvLong", "HostEnvClear"};
  const std::vector<Token> t = tokens_of(source);
  std::set<std::string> out;
  for (size_t i = 0; i < t.size(); i++) {
    if (t[i].kind == Token::kText && is_family_name(t[i].value)) out.insert(t[i].value);
    if (t[i].kind != Token::kWord || i + 1 >= t.size() || t[i + 1].value != "(") continue;
    if (kReaders.count(t[i].value) && i + 2 < t.size() && t[i + 2].kind == Token::kText && is_name(t[i + 2].value))
      out.insert(t[i + 2].value);
    if (kHostReaders.count(t[i].value)) {
      int depth = 0;
      for (size_t j = i + 1; j < t.size(); j++) {
        if (t[j].kind == Token::kPunct && t[j].value == "(") depth++;
        if (t[j].kind == Token::kPunct && t[j].value == ")" && --depth == 0) break;
        if (t[j].kind == Token::kText && is_name(t[j].value)) out.insert("OSTRAVEIL_" + t[j].value);
      }
    }
  }
  return out;
}

std::string read_text(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The names in the first column of the README's switch table.
std::set<std::string> switch_table(const std::string& readme) {
  std::set<std::string> names;
  const size_t start = readme.find("\n### Switches\n");
  if (start == std::string::npos) return names;
  std::istringstream in(readme.substr(start + 1));
  std::string line;
  std::getline(in, line);  // the heading
  while (std::getline(in, line) && line.rfind("#", 0) != 0) {
    if (line.rfind("| `", 0) != 0) continue;
    const std::string cell = line.substr(1, line.find('|', 1) - 1);
    for (size_t at = cell.find('`'); at != std::string::npos; at = cell.find('`', at)) {
      const size_t end = cell.find('`', at + 1);
      if (end == std::string::npos) break;
      names.insert(cell.substr(at + 1, end - at - 1));
      at = end + 1;
    }
  }
  return names;
}

}  // namespace

TEST(Readme, TheScannerFindsEachKindOfRead) {
  const std::string source = R"src(
    // getenv("IN_A_COMMENT") and "OSTRAVEIL_IN_A_COMMENT" do not count
    /* nor env_on("IN_A_BLOCK") */
    const char* a = env_nonempty_text("SDL_VIDEODRIVER");
    bool b = env_on ( "HOME" );
    const char* c = HostGetenv(kind == 0 ? "OVERLAY_DUMP" : "REWIND_DUMP");
    long d = HostGetenvLong("RUN_FRAMES", 0);
    bool e = flag("OSTRAVEIL_NO_D9FF") || flag("VOR_NAV_ALWAYS");
    const char* f = "OSTRAVEIL_%s";       // a pattern, no name
    const char* g = "say \"VOR_QUOTED\" ";  // a name inside a longer text is no read
    const char* h = getenv(name);            // a name the call does not show
    char i = '"';
  )src";
  EXPECT_EQ(switches_read(source),
            (std::set<std::string>{"SDL_VIDEODRIVER", "HOME", "OSTRAVEIL_OVERLAY_DUMP", "OSTRAVEIL_REWIND_DUMP",
                                   "OSTRAVEIL_RUN_FRAMES", "OSTRAVEIL_NO_D9FF", "VOR_NAV_ALWAYS"}));
}

TEST(Readme, SwitchTableNamesEverySwitch) {
  const fs::path root = QF_SOURCE_DIR;
  std::map<std::string, std::set<std::string>> read_by;  // switch -> the sources that read it
  for (const char* folder : {"snes", "engine", "runtime", "mods", "host", "launcher", "platform", "game", "runtime_menu"})
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h" && ext != ".inc")) continue;
      for (const std::string& name : switches_read(read_text(entry.path())))
        read_by[name].insert(fs::relative(entry.path(), root).string());
    }
  ASSERT_GT(read_by.size(), 100u) << "the scan found too little to be right";
  const std::set<std::string> table = switch_table(read_text(root / "README.md"));
  ASSERT_FALSE(table.empty()) << "README.md has no \"### Switches\" table";
  for (const auto& [name, sources] : read_by)
    EXPECT_TRUE(table.count(name)) << name << " is read (" << *sources.begin() << ") but not in README.md's switch table";
  for (const std::string& name : table)
    EXPECT_TRUE(read_by.count(name)) << name << " is in README.md's switch table but nothing reads it";
}

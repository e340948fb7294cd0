// tests/support/temp_dir.cpp
#include "support/temp_dir.h"

#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

// Gives a test files and process state that destructors put back: a temporary directory, an
// environment variable, the working directory. The last two are process-wide, so nested scopes
// have to end in reverse order for the first values to return.
TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string pattern = std::string(base && base[0] ? base : "/tmp") + "/qf_test_XXXXXX";
  // mkdtemp replaces the X characters in place, hence the writable string. On failure path_ is
  // empty and the destructor removes nothing.
  char* made = mkdtemp(pattern.data());
  path_ = made ? made : "";
}

static int remove_entry(const char* path, const struct stat*, int, struct FTW*) { return remove(path); }

TempDir::~TempDir() {
  // FTW_DEPTH visits contents before their directory, which must be empty to be removed; FTW_PHYS
  // removes symbolic links without following them.
  if (!path_.empty()) nftw(path_.c_str(), remove_entry, 16, FTW_DEPTH | FTW_PHYS);
}

std::string TempDir::file(const std::string& name) const { return path_ + "/" + name; }

std::string TempDir::write(const std::string& name, const std::string& bytes) const {
  std::string full = file(name);
  write_text_file(full, bytes);
  return full;
}

bool write_text_file(const std::string& path, const std::string& bytes) {
  FILE* f = fopen(path.c_str(), "wb");  // test fixtures only; the program writes through file_publish
  if (!f) return false;
  bool ok = fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return fclose(f) == 0 && ok;
}

bool file_exists(const std::string& path) {
  struct stat info;
  // lstat makes a dangling link count as existing.
  return lstat(path.c_str(), &info) == 0;
}

ScopedEnv::ScopedEnv(const char* name, const char* value) : name_(name) {
  // Saved before the change below; with no old value, the destructor unsets the variable.
  if (const char* old = getenv(name)) old_ = old;
  if (value)
    setenv(name, value, 1);
  else
    unsetenv(name);
}

ScopedEnv::~ScopedEnv() {
  if (old_)
    setenv(name_.c_str(), old_->c_str(), 1);
  else
    unsetenv(name_.c_str());
}

ScopedCwd::ScopedCwd(const std::string& path) {
  char buffer[4096];
  if (getcwd(buffer, sizeof(buffer))) old_ = buffer;
  if (chdir(path.c_str()) != 0) perror("chdir");
}

ScopedCwd::~ScopedCwd() {
  if (!old_.empty() && chdir(old_.c_str()) != 0) perror("chdir");
}

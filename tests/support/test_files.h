// tests/support/test_files.h
//
// Whole files for tests, test programs and benchmarks, read through the program's own
// ReadWholeFile: the assembled test ROMs by name, and any file by path.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The file's bytes; empty when it cannot be read.
std::vector<uint8_t> read_file_bytes(const std::string& path);
// The same as text.
std::string read_file_text(const std::string& path);
// An assembled test ROM from the build's ROM folder, by file name; empty (with a message on
// standard error) when it is missing.
std::vector<uint8_t> read_test_rom(const char* name);

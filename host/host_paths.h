// host/host_paths.h
//
// Where the program is: the executable's own path and folder, absolute forms of paths from the
// command line, and the move of the working directory next to the executable, where the
// configuration, the key bindings, rom.cfg and the saves live.
#pragma once
#include <cstddef>

// The absolute form of path, cleaned of "." and ".." parts and doubled separators (symbolic
// links are not resolved; the file need not exist). 0 when path or out is null or empty, size
// is 0, the working directory cannot be read, or the result (at most 1024 characters) does not
// fit in size bytes.
int ostraveil_abspath(const char* path, char* out, size_t size);

// The executable's full path; 1 when it is known, non-empty and fits.
int ostraveil_exe_path(char* out, size_t size);

// The executable's folder with its trailing separator, followed by relative. 0 when the folder
// cannot be determined (out then holds "./" and relative), an argument is missing, or the result
// does not fit in size bytes.
int ostraveil_exe_dir_path(const char* relative, char* out, size_t size);

// The executable's file name, with a final ".exe" (any case) removed when the name is longer
// than four characters. 0 when it cannot be determined or does not fit.
int ostraveil_exe_basename(char* out, size_t size);

// Moves the working directory to the executable's folder when that folder is writable; 1 on
// success. Prints why on standard error when it declines (except when the folder is unknown).
int ostraveil_anchor_to_exe_dir();

// Test seam: answer every query above as if the executable were at `path` (null restores the
// real one).
void ostraveil_paths_set_exe_path_for_tests(const char* path);

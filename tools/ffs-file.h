// Whole-file reads and writes for the author's commands of the ffs tool
// (build, preview): a file read in one piece, and a file written through a
// temporary beside it that is renamed into place, so that a failure never
// leaves a half-written output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reads the whole file. 1, or 0 with *reason (the system's error text).
int FileReadAll(const std::string& path, std::vector<uint8_t>* bytes, std::string* reason);

// Writes bytes to path through path + ".tmp" + the process id. mode_from (when
// not empty) lends its permission bits, so a program stays executable. 1, or
// 0 with *reason; the temporary file is removed on failure.
int FileWriteAtomic(const std::string& path, const std::vector<uint8_t>& bytes, const std::string& mode_from,
                    std::string* reason);

// The path of the running program, or an empty text when the system does not say.
std::string FileProgramPath();

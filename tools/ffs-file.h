// Whole-file reads and writes for the ffs tool: a file read in one piece, and
// the one writer of every output, through a temporary file beside it that is
// renamed into place, so that a failure never leaves a half-written output.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Reads the whole file. 1, or 0 with *reason (the system's error text).
int FileReadAll(const std::string& path, std::vector<uint8_t>* bytes, std::string* reason);

// Writes bytes to path through a new temporary file beside it (created
// exclusively: never a file that exists, nor through a link planted at its
// name) that is renamed into place, so that a failure leaves no half-written
// file. Through a symbolic link at path, the file it names is replaced and the
// link stays. mode_from (when not empty) lends its permission bits, so that a
// program stays executable; otherwise the file gets those a new file gets.
// 1, or 0 with *reason; the temporary file is removed on failure. Every
// output of the ffs tool is written this way.
int FileWriteAtomic(const std::string& path, const std::vector<uint8_t>& bytes, const std::string& mode_from,
                    std::string* reason);

// The path of the running program, or an empty text when the system does not say.
std::string FileProgramPath();

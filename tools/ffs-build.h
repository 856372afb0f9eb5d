// ffs build: from a product folder to a setup program in one step. The
// script is checked first (ffs check) and nothing is written when it has an
// error; every entry it names is then packed with the script itself and the
// integrity manifest behind the stub program.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ffs-pack.h"

struct BuildOptions {
    std::string script;     // the installation script, packed as install.dat
    std::string directory;  // where the script's files are; empty: the script's folder
    std::string stub;       // the setup program to append to; empty: BuildDefaultStub
    std::string out;
    std::string brand;      // non-empty: the brand text written into the stub's field (BuildBrand)
    // best: the smallest installer that also decodes fastest (method 1 where
    // it is within 2 % of method 2); packing takes about twice as long.
    PackMethod method = PACK_BEST;
    bool progress = false;  // a progress line on standard error (a terminal)
};

struct BuildSummary {
    int entries = 0;             // every entry, the integrity manifest among them, as ffs list counts
    uint64_t decoded_bytes = 0;  // the files as read
    uint64_t stored_bytes = 0;   // their data in the archive
    uint64_t stub_bytes = 0;
    uint64_t out_bytes = 0;
    int warnings = 0;
};

// Builds options.out. Problems of the script are printed to report as ffs
// check prints them, and so is the warning for a script with BRAND LIST and
// an unbranded stub (options.brand brands it first). A signed stub is
// refused: the archive behind it would break its signature. Returns 1 when the program was written, 0 with *error
// when not (then nothing was written).
int BuildInstaller(const BuildOptions& options, std::FILE* report, BuildSummary* summary, std::string* error);

// The setup program built beside the tool whose path is tool_path: in the
// tool's own folder, in the installer folder of the same build tree, in the
// win32 build tree beside a native one, or, for a tool installed as
// PREFIX/bin/ffs, PREFIX/share/bramble/setup.exe. Empty when there is none.
std::string BuildDefaultStub(const std::string& tool_path);

// 1 when program still holds the unbranded brand field ("[BRND42]", 71
// blanks and a zero byte).
int BuildStubUnbranded(const std::vector<uint8_t>& program);

// 1 when program carries a signature: its PE security directory names a
// certificate table.
int BuildProgramSigned(const std::vector<uint8_t>& program);

// Writes text into the unbranded brand field of program. Returns 1, or 0 with
// *error when the text is empty, begins with the marker, or does not fit;
// when program has no unbranded field; or when it is signed (branding
// changes signed bytes and breaks the signature: brand first, then sign).
int BuildBrand(std::vector<uint8_t>* program, const std::string& text, std::string* error);

// "ffs build [-C DIR] [--stub PROGRAM] [--method M] [--brand TEXT] -o OUT
// install.dat" with
// argv holding what follows "build". Returns the exit code (2: command line).
int BuildCommand(int argc, char** argv);

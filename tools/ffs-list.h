// ffs list and ffs verify: what an archive (bare, or behind a setup program)
// holds, by the names its own install.dat gives, and whether every entry is
// as packed.
#pragma once

// "ffs list [--hashes] ARCHIVE" with argv holding what follows "list". A table
// of the entries (size, method, stored size, ratio, name) and a total; with
// --hashes one line per entry in directory order, "HASH METHOD STORED SIZE",
// for scripts. Returns the exit code: 1 when an entry is damaged.
int ListCommand(int argc, char** argv);

// "ffs verify ARCHIVE": every entry's stored bytes against the integrity
// manifest; a damaged entry is named. Returns the exit code.
int VerifyCommand(int argc, char** argv);

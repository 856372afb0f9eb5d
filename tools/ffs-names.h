// The names of an archive's entries. The archive keeps only the CRC-32 of each
// name; the names come from the archive's own install.dat (the entries its
// script asks for, as ffs check lists them), from the names every setup
// program has (install.dat, uninst.exe) and from the integrity manifest's.
// Shared by ffs list, verify and extract, which also count alike through here.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Opens path as the archive (FfsInit). 1, or 0 with *reason saying why it is
// none: a directory, a file that cannot be read, no archive or a damaged one.
int ArchiveOpen(const std::string& path, std::string* reason);

struct ArchiveNames {
    std::map<uint32_t, std::string> by_hash;  // directory hash -> name, for the entries a name maps to
    std::vector<uint32_t> order;              // every directory hash: named ones in script order,
                                              // then the unnamed ones in directory order, the manifest last
    std::vector<std::string> missing;         // names the script asks for that the archive lacks
    std::string script_problem;               // why install.dat gave no names; "" when it did
    bool manifest = false;                    // the archive has an integrity manifest
};

// The names of the entries of the open archive.
void ArchiveNamesRead(ArchiveNames* names);

// The entry's name, or its hash as 8 hex digits when no name maps to it.
std::string ArchiveNameOf(const ArchiveNames& names, uint32_t hash);

// reason with the name of the entry it gives by hash added, where a name maps
// to it: "FFS: Entry 968d9a34 cut short (entry 968d9a34 is readme.txt)".
std::string ArchiveNamedReason(const ArchiveNames& names, const std::string& reason);

// How build, list and verify count an archive: "13 entries (12 files and the
// integrity manifest)", or "4 entries" without a manifest.
std::string ArchiveCountText(uint32_t entries, bool manifest);

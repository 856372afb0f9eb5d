// One help text per command of the ffs tool. Each opens with the synopsis
// that the tool's general usage also shows.
#include "ffs-usage.h"

#include <cstring>

namespace {

// Pairs a command word, spelled exactly as main matches it, with that command's full help text.
struct CommandUsage {
    // The command word as typed after "ffs". Matching is exact and case-sensitive, so "Pack" finds
    // nothing.
    const char* command;
    // The complete text printed on standard output for "ffs COMMAND --help". It ends with a
    // newline, because main prints it with fputs and adds nothing.
    const char* text;
};

// Holds one entry per command that main dispatches. A command with no entry here still works, but
// its --help shows the general usage. The options each text describes must match its command's
// parser, and pack's "2 %" is the margin the static_assert in ffs-tool.cpp pins. Because the
// search stops at the first match, a duplicated command word would hide its later entry.
const CommandUsage kUsages[] = {
    {"pack",
     "Usage: ffs pack -o OUT [--stub PROGRAM] [--method stored|1|2|best] [--turbo] [--exact-case] [--manifest]\n"
     "                [-C DIR] NAME...\n"
     "\n"
     "Packs the files DIR/NAME into the archive OUT under the entry names NAME.\n"
     "A backslash in NAME reads as a slash (\"docs\\guide.txt\" is docs/guide.txt).\n"
     "\n"
     "  -o OUT          the archive to write (through a temporary file)\n"
     "  --stub PROGRAM  OUT is PROGRAM with the archive appended and the trailer\n"
     "                  behind it: a setup program\n"
     "  --method M      stored, 1, 2 or best (per entry: method 1 where its\n"
     "                  stream is at most 2 % larger than method 2's, since it\n"
     "                  decodes about five times faster, else method 2; stored\n"
     "                  where that is no larger); by default method 2, or\n"
     "                  stored where method 2 would be larger\n"
     "  --turbo         lets the installer read entries in stored order without\n"
     "                  searching\n"
     "  --exact-case    names are found only as written (by default the\n"
     "                  installer looks them up without case)\n"
     "  --manifest      adds the integrity manifest (the CRC-32 of every entry's\n"
     "                  stored bytes), which the installer and ffs verify check\n"
     "  -C DIR          read the files from DIR (default: the current folder)\n"},
    {"list",
     "Usage: ffs list [--hashes] ARCHIVE\n"
     "\n"
     "Lists the entries of ARCHIVE (a bare archive or a setup program): decoded\n"
     "size, method (stored, 1 or 2), stored size, ratio and name, then the total.\n"
     "Names come from the archive's own install.dat (its FILE LIST, FONT,\n"
     "MESSAGE and AGREEMENT files, the uninstaller) and install.dat itself; an\n"
     "entry no name maps to is shown by its hash. The count includes the\n"
     "integrity manifest, as ffs build and ffs verify count. Exit code 1 when\n"
     "an entry is damaged (its reason on standard error).\n"
     "\n"
     "  --hashes        for scripts: one line per entry in directory order,\n"
     "                  \"HASH METHOD STORED SIZE\" (hash as 8 hex digits), or\n"
     "                  \"HASH damaged\"; no heading, no total\n"},
    {"cat",
     "Usage: ffs cat ARCHIVE NAME\n"
     "\n"
     "Writes the decoded entry NAME of ARCHIVE to standard output.\n"},
    {"extract",
     "Usage: ffs extract ARCHIVE [-o DIR] [NAME...]\n"
     "\n"
     "Writes the entries NAME of ARCHIVE (a bare archive or a setup program),\n"
     "all of them by default, as files under DIR with their folders. Names\n"
     "come from the archive's own install.dat; an entry no name maps to is\n"
     "written under its hash; the integrity manifest is not written unless\n"
     "named. Every entry is checked (against the manifest, and decoded) before\n"
     "the first file is written: a damaged archive extracts nothing and says\n"
     "why. A name that would land outside DIR (absolute, with a drive, with a\n"
     "'..' part) is refused, and then nothing is written either.\n"
     "\n"
     "  -o DIR          the folder to write under (default: the current folder);\n"
     "                  made when missing\n"},
    {"encode",
     "Usage: ffs encode --method 1|2 IN OUT\n"
     "\n"
     "Writes the file IN as one method-1 or method-2 stream (its \"FFC!\" or\n"
     "\"FFC@\" header included) into OUT.\n"},
    {"decode",
     "Usage: ffs decode IN OUT\n"
     "\n"
     "Writes one method-1 or method-2 stream IN back as its bytes into OUT.\n"},
    {"brand",
     "Usage: ffs brand PROGRAM TEXT\n"
     "\n"
     "Writes TEXT (1 to 79 characters, not beginning with \"[BRND42]\") into the\n"
     "unbranded 80-byte brand field of the setup program PROGRAM (through a\n"
     "symbolic link, into the program it names). A program is branded once.\n"},
    {"verify",
     "Usage: ffs verify ARCHIVE\n"
     "\n"
     "Checks every entry's stored bytes against the archive's integrity\n"
     "manifest, as the installer does before it writes anything; a damaged\n"
     "entry is named. Exit code 1 when one differs or the archive has no\n"
     "manifest.\n"},
    {"check",
     "Usage: ffs check [-C DIR] install.dat\n"
     "\n"
     "Reads the script as the installer does and reports every problem as\n"
     "\"install.dat:LINE: message\" on standard error (warnings as \"...: warning:\n"
     "message\"); without errors, a summary line on standard output. Exit code\n"
     "1 when there is an error, 0 with warnings only.\n"
     "\n"
     "  -C DIR          look for the files the script names in DIR (default:\n"
     "                  the script's folder)\n"},
    {"build",
     "Usage: ffs build [-C DIR] [--stub PROGRAM] [--method stored|1|2|best] [--brand TEXT] -o OUT install.dat\n"
     "\n"
     "Checks the script (as ffs check; nothing is written when it has an\n"
     "error), then packs it as install.dat with every file it names and the\n"
     "integrity manifest behind the setup stub into OUT, and prints a summary.\n"
     "The same folder gives the same bytes on every build, wherever it lies and\n"
     "whatever its files' times.\n"
     "\n"
     "  -o OUT          the setup program to write\n"
     "  -C DIR          read the files from DIR (default: the script's folder)\n"
     "  --stub PROGRAM  the setup stub (default: the setup.exe beside the tool,\n"
     "                  in its build tree, or in PREFIX/share/bramble/ of an\n"
     "                  installed tool)\n"
     "  --method M      stored, 1, 2 or best (as pack takes them); by default\n"
     "                  best, which gives the smallest installer and decodes\n"
     "                  fastest, at about twice the packing time\n"
     "  --brand TEXT    brand the stub with TEXT (1 to 79 characters) as part\n"
     "                  of the build: build, then sign, is the whole workflow\n"},
    {"preview",
     "Usage: ffs preview [-C DIR] install.dat -o PNG [--size WxH]\n"
     "\n"
     "Draws the installer's screen as the script paints it up to its first\n"
     "BREAK (gradient and text items, in the packed fonts) into a PNG file.\n"
     "Linux build only.\n"
     "\n"
     "  -o PNG          the picture to write\n"
     "  -C DIR          read the fonts from DIR (default: the script's folder)\n"
     "  --size WxH      the screen size in pixels (default 1024x768)\n"},
    {"help",
     "Usage: ffs help [KEYWORD]\n"
     "\n"
     "Without KEYWORD, lists the keywords of install.dat with their arguments.\n"
     "With it, prints the keyword's entry of the script reference: each\n"
     "argument's name, kind, longest text and default, what the command does\n"
     "in the windowless and the windowed pass, what makes it fail, and an\n"
     "example line. Letter case does not matter, and a keyword of two words\n"
     "may be written without quotes (ffs help install path). Exit code 1 for\n"
     "a word that is no keyword.\n"},
};

}  // namespace

// Searches the table from the top and returns the first exactly matching text. It returns null for
// an unknown word; main then prints the general usage instead.
const char* UsageOfCommand(const char* command) {
    for (const CommandUsage& usage : kUsages)
        if (std::strcmp(usage.command, command) == 0) return usage.text;
    return nullptr;
}

// ffs build: the program it writes is the stub with an archive that holds the
// script and every file the script names, byte for byte, with the integrity
// manifest; a script with errors writes nothing; an unbranded stub under a
// BRAND LIST is named in a warning.
#include "ffs-build.h"

#include <cstdio>
#include <fstream>

#include <gtest/gtest.h>

#include "bramble-core.h"
#include "ffs-file.h"
#include "ffs-manifest.h"
#include "ffs.h"
#include "test-support.h"

namespace {

// Turns each '|' into the 0x16 mark byte and wraps the line as one command: mark, text, CR LF. For
// example, "FONT:1|face.ttf" becomes the mark, "FONT:1", the mark, "face.ttf" and CR LF.
std::string Cmd(std::string line) {
    for (char& c : line)
        if (c == '|') c = 0x16;
    return "\x16" + line + "\r\n";
}

// A stand-in stub: some program bytes and the brand field as built.
std::string Stub(const std::string& brand) {
    std::string field = brand;
    // The brand field is 79 bytes, followed by a zero byte. The unbranded marker "[BRND42]" is
    // padded with blanks, and any other brand is padded with zeros. This matches the 79-character
    // limit that BuildBrand reports.
    field.resize(79, brand == "[BRND42]" ? ' ' : '\0');
    return std::string("MZ stub program ") + field + '\0' + "tail of the program";
}

// The stand-in stub as a signed PE program: headers whose security directory
// names a certificate table of 16 bytes at the end.
std::string SignedStub() {
    std::string program(0x200, '\0');
    program[0] = 'M';
    program[1] = 'Z';
    program[0x3C] = 0x40;
    program.replace(0x40, 4, std::string("PE\0\0", 4));
    // Offset 0x40 + 4 + 16 is the optional-header size field in the COFF header, which follows the
    // 4-byte "PE\0\0" signature. 224 is the PE32 size of that header.
    program[0x40 + 4 + 16] = static_cast<char>(224);  // optional header size
    // The optional header begins after the 4-byte signature and the 20-byte COFF header, at 0x58.
    // Its first two bytes, 0x0B 0x01, are the little-endian PE32 magic 0x10B.
    const size_t optional = 0x40 + 24;
    program[optional] = 0x0B;  // PE32
    program[optional + 1] = 0x01;
    program[optional + 92] = 16;  // data directories
    program += Stub("[BRND42]");
    // Pads the program to a multiple of 8 so the certificate table starts aligned. For example,
    // 0x200 header bytes plus the 115-byte stub give 627 bytes, which round up to 632.
    program.resize((program.size() + 7) / 8 * 8, '\0');
    const uint32_t table = static_cast<uint32_t>(program.size());
    // Data directories start at optional + 96 and take 8 bytes each. The security directory is
    // entry 4, at optional + 128. Its file offset and its size, 16, are written there in
    // little-endian byte order.
    for (int i = 0; i < 4; ++i) {
        program[optional + 128 + i] = static_cast<char>(table >> (8 * i));
        program[optional + 132 + i] = static_cast<char>(16 >> (8 * i));
    }
    // The explicit length of 16 keeps the embedded zero bytes. The table is a 4-byte length of 16,
    // revision bytes 0x0200, certificate type 2, then filler text.
    return program + std::string("\x10\0\0\0\0\x02\x02\0table...", 16);
}

class BuildTest : public ::testing::Test {
protected:
    void SetUp() override {
        MemoryInit(MEMORY_MAXIMUM, 0);
        dir_ = ScratchDir() + "build";
        Write("product/readme.txt", std::string(3000, 'r') + "end");
        Write("product/bin/tool.dll", "DLL bytes");
        Write("product/face.ttf", "font bytes");
        Write("product/welcome.txt", "Welcome!");
        Write("product/uninst.exe", "MZ uninstaller");
        Write("stub.exe", Stub("[BRND42]"));
        Write("branded.exe", Stub("Acme"));
        Write("signed.exe", SignedStub());
        out_ = dir_ + "/setup.exe";
        std::remove(out_.c_str());
    }

    void Write(const std::string& name, const std::string& content) {
        std::string path = dir_ + "/" + name;
        // Makes each parent folder of the path in turn. The search starts at index 1, so a leading
        // slash never yields an empty folder name. mkdir failing on a folder that already exists
        // is harmless here.
        for (size_t slash = path.find('/', 1); slash != std::string::npos; slash = path.find('/', slash + 1)) {
#ifdef _WIN32
            mkdir(path.substr(0, slash).c_str());
#else
            mkdir(path.substr(0, slash).c_str(), 0755);
#endif
        }
        // Writes in binary mode, so CR LF in scripts and byte-exact stubs reach the file
        // unchanged.
        std::ofstream(path, std::ios::binary) << content;
    }

    // The extra text is always the script's fifth line, which is why a bad MESSAGE there is
    // reported as "install.dat:5:". The script names five product files. Together with install.dat
    // and the manifest, that gives the 7 archive entries checked below.
    std::string Script(const std::string& extra) {
        return Cmd("COMPANY NAME:Acme") + Cmd("FONT:1|face.ttf") + Cmd("FILE LIST:readme.txt,$3bin\\tool.dll") +
               Cmd("UNINSTALL NAME:uninst.exe") + extra + Cmd("BREAK:") + Cmd("MESSAGE:welcome.txt");
    }

    // Builds with report captured; returns BuildInstaller's result.
    int Build(const std::string& script, const std::string& stub, std::string* report, std::string* error,
              const std::string& brand = "") {
        // The script is rewritten on every build, so each case in a loop sees only its own extra
        // line.
        Write("product/install.dat", script);
        BuildOptions options;
        options.brand = brand;
        options.script = dir_ + "/product/install.dat";
        options.stub = dir_ + "/" + stub;
        options.out = out_;
        options.method = PACK_BEST;
        std::string report_path = dir_ + "/report.txt";
        // The report goes to a real file that is read back afterwards. An empty report therefore
        // means BuildInstaller wrote nothing to it.
        std::FILE* file = std::fopen(report_path.c_str(), "w");
        BuildSummary summary;
        int built = BuildInstaller(options, file, &summary, error);
        std::fclose(file);
        *report = ReadText(report_path);
        return built;
    }

    std::string Entry(const char* name) {
        uint32_t size = 0;
        // Returns placeholder texts instead of failing, so a missing or unreadable entry shows up
        // in the comparison message under its own name.
        if (!FfsGetSize(name, &size)) return "<missing>";
        std::string bytes(size, '\0');
        if (!FfsLoad(name, &bytes[0], size)) return "<unreadable>";
        return bytes;
    }

    std::string dir_, out_;
};

TEST_F(BuildTest, PacksTheScriptAndEveryFileItNames) {
    std::string report, error;
    std::string script = Script("");
    ASSERT_EQ(Build(script, "stub.exe", &report, &error), 1) << error;
    EXPECT_EQ(report, "");

    std::vector<uint8_t> program;
    ASSERT_TRUE(FileReadAll(out_, &program, &error));
    std::string stub = Stub("[BRND42]");
    // The output must begin with the stub exactly as written, with the archive appended after it.
    EXPECT_EQ(std::string(program.begin(), program.begin() + stub.size()), stub);

    ASSERT_EQ(FfsInit(out_.c_str()), 1);
    EXPECT_EQ(FfsGetArchive()->count, 7u);  // with the integrity manifest
    int present = 0;
    EXPECT_EQ(FfsManifestVerify(&present), 1);
    EXPECT_EQ(present, 1);
    EXPECT_EQ(Entry("install.dat"), script);
    // The script names readme.txt, but the entry is looked up in capitals. This test therefore
    // expects archive lookups to ignore letter case.
    EXPECT_EQ(Entry("README.TXT"), std::string(3000, 'r') + "end");
    EXPECT_EQ(Entry("bin\\tool.dll"), "DLL bytes");
    EXPECT_EQ(Entry("face.ttf"), "font bytes");
    EXPECT_EQ(Entry("welcome.txt"), "Welcome!");
    EXPECT_EQ(Entry("uninst.exe"), "MZ uninstaller");
    FfsRemove();
}

TEST_F(BuildTest, StopsOnScriptErrorsAndWarnsOfAnUnbrandedStub) {
    struct Case {
        const char* name;
        std::string extra;
        const char* stub;
        int built;
        const char* report;  // a part of what is reported, or "" for nothing
        const char* error;
    };
    const Case kCases[] = {
        {"script error", Cmd("MESSAGE:gone.txt"), "stub.exe", 0, "install.dat:5: MESSAGE file 'gone.txt': no file",
         "1 error in the script; nothing written"},
        {"no stub", "", "none.exe", 0, "", "none.exe: "},
        {"unbranded stub", Cmd("BRAND LIST:readme.txt"), "stub.exe", 1,
         "stub.exe is not branded yet: brand the finished program", ""},
        {"branded stub", Cmd("BRAND LIST:readme.txt"), "branded.exe", 1, "", ""},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        std::remove(out_.c_str());
        std::string report, error;
        EXPECT_EQ(Build(Script(c.extra), c.stub, &report, &error), c.built);
        // A failed build must leave no output file at all, not a partial one.
        EXPECT_EQ(FileExists(out_), c.built == 1);
        // A case with an empty report text expects the report to be entirely empty. Otherwise, the
        // given text must appear somewhere within the report.
        if (*c.report) EXPECT_NE(report.find(c.report), std::string::npos) << report;
        else EXPECT_EQ(report, "");
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST_F(BuildTest, FindsTheSetupProgramBuiltBesideTheTool) {
    struct Case {
        const char* name;
        const char* setup;  // where setup.exe is, below the scratch folder ("" for nowhere)
        const char* found;  // the path BuildDefaultStub gives, below it
    };
    const Case kCases[] = {
        {"same folder", "a/tools/setup.exe", "a/tools/setup.exe"},
        {"build tree", "b/installer/setup.exe", "b/tools/../installer/setup.exe"},
        {"win32 tree of a native build", "c/win32/installer/setup.exe", "c/native/tools/../../win32/installer/setup.exe"},
        {"installed under a prefix", "e/share/bramble/setup.exe", "e/bin/../share/bramble/setup.exe"},
        {"none", "", ""},
    };
    // Indexed in parallel with kCases. "d/tools/ffs" belongs to the "none" case, for which no
    // setup.exe is written.
    const char* const kTools[] = {"a/tools/ffs", "b/tools/ffs", "c/native/tools/ffs", "e/bin/ffs", "d/tools/ffs"};
    for (size_t i = 0; i < sizeof kCases / sizeof kCases[0]; ++i) {
        const Case& c = kCases[i];
        SCOPED_TRACE(c.name);
        Write(std::string("stubs/") + kTools[i], "the tool");
        if (*c.setup) Write(std::string("stubs/") + c.setup, "MZ");
        std::string found = BuildDefaultStub(dir_ + "/stubs/" + kTools[i]);
        // The expected paths keep their ".." segments. The comparison is textual, so
        // BuildDefaultStub must return the path as it built it, without resolving it.
        EXPECT_EQ(found, *c.found ? dir_ + "/stubs/" + c.found : "");
    }
}

}  // namespace

TEST_F(BuildTest, BrandsWithTheBuildAndRefusesSignedPrograms) {
    // --brand: the stub is branded before the archive is packed behind it.
    std::string report, error;
    // The brand text is applied to the stub before packing. Because the stub is then branded, the
    // report stays free of the unbranded-stub warning.
    ASSERT_EQ(Build(Script(Cmd("BRAND LIST:readme.txt")), "stub.exe", &report, &error, "Licensed to Example"), 1)
        << error;
    EXPECT_EQ(report, "");  // no warning of an unbranded stub
    std::vector<uint8_t> program;
    ASSERT_TRUE(FileReadAll(out_, &program, &error));
    const std::string branded = Stub("Licensed to Example");
    EXPECT_EQ(std::string(program.begin(), program.begin() + branded.size()), branded);

    // A signed stub would lose its signature behind the archive.
    std::remove(out_.c_str());
    // The signed stub is rejected before anything is written, and the error names the stub file.
    EXPECT_EQ(Build(Script(""), "signed.exe", &report, &error), 0);
    EXPECT_NE(error.find("signed.exe: the stub is signed"), std::string::npos) << error;
    EXPECT_FALSE(FileExists(out_));

    struct Case {
        const char* what;
        std::string program;
        std::string text;
        const char* error;  // "" when branded
    };
    const Case kCases[] = {
        {"unbranded", Stub("[BRND42]"), "Licensed", ""},
        {"signed", SignedStub(), "Licensed", "the program is signed, and branding changes signed bytes: brand before"},
        {"branded already", Stub("Acme"), "Licensed", "no unbranded brand field"},
        {"empty text", Stub("[BRND42]"), "", "the brand text is empty"},
        {"text with the marker", Stub("[BRND42]"), "[BRND42] again", "the brand text begins with [BRND42]"},
        {"text too long", Stub("[BRND42]"), std::string(80, 't'), "brand text has 80 characters; at most 79 fit"},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        std::vector<uint8_t> bytes(c.program.begin(), c.program.end());
        std::string reason;
        // BuildBrand returns 1 exactly when the case expects no error.
        EXPECT_EQ(BuildBrand(&bytes, c.text, &reason), *c.error ? 0 : 1);
        // rfind with position 0 matches only at the start, so the reason must begin with the
        // expected text.
        EXPECT_EQ(reason.rfind(c.error, 0), 0u) << reason;
        // Only the signed stub counts as signed, and branding an unbranded stub must not make it
        // look signed.
        EXPECT_EQ(BuildProgramSigned(bytes), c.program == SignedStub());
        if (*c.error) {
            // A refused brand must leave every byte of the program unchanged.
            EXPECT_EQ(std::string(bytes.begin(), bytes.end()), c.program);  // left as it was
        }
    }
}

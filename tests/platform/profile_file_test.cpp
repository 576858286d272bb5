/*
 * Tests reading and writing INI-style profile files. The fixture points DBPROBE_CONFIG_DIR at a
 * fresh temporary directory, so bare names such as "WIN.INI" resolve there. Put and Contents write
 * and read raw bytes, which lets each test lay out a file and compare the result byte for byte.
 * The cases cover case-insensitive lookup, integer parsing, edits that keep every other line and
 * the file's line ends, and files that are refused: left untouched, with false returned.
 */
#include "platform/profile_file.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "tests/support/unprivileged.h"

namespace dbprobe::platform {
namespace {

namespace fs = std::filesystem;

// A fresh configuration directory for each test, so that bare names never
// reach the user's own profile files.
class ProfileFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::temp_directory_path() / "profile_file_XXXXXX").string();
        // mkdtemp replaces the XXXXXX in place, hence the writable buffer; if it fails, the
        // assertion ends the test here.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
        // The previous value is saved before it is overwritten, so that TearDown can restore it or
        // unset the variable.
        if (const char* old = std::getenv("DBPROBE_CONFIG_DIR")) oldConfig_ = old;
        setenv("DBPROBE_CONFIG_DIR", dir_.c_str(), 1);
    }
    void TearDown() override {
        if (oldConfig_)
            setenv("DBPROBE_CONFIG_DIR", oldConfig_->c_str(), 1);
        else
            unsetenv("DBPROBE_CONFIG_DIR");
        std::error_code ec;
        // The error_code form keeps a failed cleanup from throwing out of TearDown.
        fs::remove_all(dir_, ec);
    }

    void Put(const std::string& name, const std::string& contents) {
        // Binary mode keeps "\r\n" as given; the temporary stream is flushed and closed at the end
        // of the statement, before the code under test opens the file.
        std::ofstream(dir_ / name, std::ios::binary) << contents;
    }
    std::string Contents(const std::string& name) {
        std::ifstream in(dir_ / name, std::ios::binary);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    fs::path dir_;
    std::optional<std::string> oldConfig_;
};

// Built with traps: an entry before any section, a header padded with blanks, a commented-out key,
// a line without "=", a second "trace" key and a second section of the same name.
const char* const kSample =
    "; settings of the tester\r\n"
    "top=outside any section\r\n"
    "[Fonts]\r\n"
    "Size = 10\r\n"
    "[ ZQODBC ]\r\n"
    ";Trace=9\r\n"
    "  Trace  =   1   \r\n"
    "TraceFile= my log.txt \r\n"
    "Empty=\r\n"
    "no equals sign here\r\n"
    "trace=2\r\n"
    "[zqodbc]\r\n"
    "Profile=1\r\n";

TEST_F(ProfileFileTest, ReadsSectionsAndKeysWithoutRegardToCase) {
    Put("WIN.INI", kSample);
    struct Case {
        const char* section;
        const char* key;
        std::optional<std::string> value;
    };
    const Case cases[] = {
        {"ZQODBC", "Trace", "1"},  // the first of two entries; blanks and "\r" trimmed
        {"zqodbc", "TRACE", "1"},
        {"ZqOdbc", "tracefile", "my log.txt"},
        {"ZQODBC", "Empty", ""},
        {"ZQODBC", ";Trace", std::nullopt},  // a comment is no entry
        {"ZQODBC", "no equals sign here", std::nullopt},
        {"ZQODBC", "Profile", std::nullopt},  // only the first section of a name counts
        {"Fonts", "size", "10"},
        {"Fonts", "Trace", std::nullopt},
        {"", "top", std::nullopt},
        {"Missing", "Trace", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.section) + "/" + c.key);
        EXPECT_EQ(ReadProfileString("WIN.INI", c.section, c.key), c.value);
    }
    // A profile file that does not exist reads as no entry.
    EXPECT_EQ(ReadProfileString("OTHER.INI", "ZQODBC", "Trace"), std::nullopt);
}

TEST_F(ProfileFileTest, IntegersAreTheDecimalNumberAtTheStartOfTheValue) {
    struct Case {
        const char* line;  // nullptr: no entry
        long expected;
    };
    // Only an optional sign followed directly by digits counts: "N=12abc" gives 12, while "N= - 5"
    // and "N=-" give the default -99, and a number too large for long is clamped to LONG_MAX.
    const Case cases[] = {
        {"N=12", 12},    {"N=  7  ", 7},  {"N=-3", -3},   {"N=+4", 4},
        {"N=12abc", 12}, {"N=0", 0},      {"N=abc", -99}, {"N=", -99},
        {"N=-", -99},    {"N= - 5", -99}, {nullptr, -99}, {"N=99999999999999999999999", LONG_MAX},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line != nullptr ? c.line : "(none)");
        // With nullptr, section S holds only an empty line, so N is missing.
        Put("n.ini", std::string("[S]\n") + (c.line != nullptr ? c.line : "") + "\n");
        EXPECT_EQ(ReadProfileInt("n.ini", "S", "N", -99), c.expected);
    }
    EXPECT_EQ(ReadProfileInt("absent.ini", "S", "N", 5), 5);
}

TEST_F(ProfileFileTest, WritingCreatesTheFileAndItsDirectories) {
    // A new file is written with "\n" line ends.
    ASSERT_TRUE(WriteProfileString("dbprobe.INI", "__Dont_Touch_Me__", "Sectors", "0"));
    EXPECT_EQ(Contents("dbprobe.INI"), "[__Dont_Touch_Me__]\nSectors=0\n");

    const fs::path nested = dir_ / "a" / "b" / "x.ini";
    // The path holds a slash, so it is used as given, and the missing directories a and b are
    // created.
    ASSERT_TRUE(WriteProfileString(nested.string(), "S", "K", "v"));
    EXPECT_EQ(ReadProfileString(nested.string(), "s", "k"), "v");
}

TEST_F(ProfileFileTest, WritingChangesOnlyTheEntryAndKeepsEverythingElse) {
    const std::string before =
        "; head comment\n"
        "[A]\n"
        "One=1\n"
        "Two = 2\n"
        "\n"
        "; about B\n"
        "[B]\n"
        "x=y\n";
    struct Case {
        const char* what;
        const char* section;
        const char* key;
        const char* value;  // nullptr: delete
        std::string after;
    };
    // A replaced line is rewritten as "key=value" in the caller's spelling ("TWO=22"), blanks
    // around a value are dropped ("  w  " becomes "w"), new keys go after the last entry rather
    // than after the blank line, and deleting a missing key still succeeds with no byte changed.
    const Case cases[] = {
        {"replace, matched without case", "a", "TWO", "22",
         "; head comment\n[A]\nOne=1\nTWO=22\n\n; about B\n[B]\nx=y\n"},
        {"add after the section's last entry", "A", "Three", "3",
         "; head comment\n[A]\nOne=1\nTwo = 2\nThree=3\n\n; about B\n[B]\nx=y\n"},
        {"add to the last section", "B", "z", "  w  ",
         "; head comment\n[A]\nOne=1\nTwo = 2\n\n; about B\n[B]\nx=y\nz=w\n"},
        {"new section at the end", "C", "k", "v",
         "; head comment\n[A]\nOne=1\nTwo = 2\n\n; about B\n[B]\nx=y\n[C]\nk=v\n"},
        {"delete", "A", "one", nullptr, "; head comment\n[A]\nTwo = 2\n\n; about B\n[B]\nx=y\n"},
        {"delete what is not there", "B", "One", nullptr, before},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The file is laid out again for each case, so the cases do not build on one another.
        Put("w.ini", before);
        if (c.value != nullptr)
            EXPECT_TRUE(WriteProfileString("w.ini", c.section, c.key, c.value));
        else
            EXPECT_TRUE(DeleteProfileKey("w.ini", c.section, c.key));
        EXPECT_EQ(Contents("w.ini"), c.after);
    }
}

TEST_F(ProfileFileTest, WindowsLineEndsAreReadAndKept) {
    Put("crlf.ini", "[S]\r\nA=1\r\n");
    // A line that is added takes the line end the file already uses.
    ASSERT_TRUE(WriteProfileString("crlf.ini", "S", "B", "2"));
    EXPECT_EQ(Contents("crlf.ini"), "[S]\r\nA=1\r\nB=2\r\n");
    EXPECT_EQ(ReadProfileInt("crlf.ini", "S", "A", 0), 1);
    Put("lf.ini", "[S]\nA=1\n");
    ASSERT_TRUE(WriteProfileString("lf.ini", "S", "B", "2"));
    EXPECT_EQ(Contents("lf.ini"), "[S]\nA=1\nB=2\n");
    // Mixed ends: the header with a stray return is the section the write
    // changes, and what was written reads back.
    Put("mixed.ini", "; x\n[S\r\r\nK=1\rme1\n");
    ASSERT_TRUE(WriteProfileString("mixed.ini", "S", "K", "written"));
    EXPECT_EQ(ReadProfileString("mixed.ini", "S", "K"), "written");
    // The expected bytes pin down how the rewrite treats the stray returns in the header and the
    // entry.
    EXPECT_EQ(Contents("mixed.ini"), "; x\n[S\r\nK=written\n");
}

TEST_F(ProfileFileTest, AFailedWriteReportsFalseAndLeavesNoFile) {
    // A plain file stands where a directory must be created, so the write cannot succeed.
    Put("blocker", "a plain file where a directory is needed");
    const fs::path inside = dir_ / "blocker" / "x.ini";
    EXPECT_FALSE(WriteProfileString(inside.string(), "S", "K", "v"));
    EXPECT_EQ(ReadProfileString(inside.string(), "S", "K"), std::nullopt);
}

// What stands where a profile is expected but is no readable regular file:
// read as empty at once (no blocking, no endless read) and left as it is.
TEST_F(ProfileFileTest, AFileThatIsNoUsableProfileIsSkippedAndNeverWritten) {
    const fs::path fifo = dir_ / "fifo.ini";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    fs::create_symlink("/dev/zero", dir_ / "zero.ini");
    // "[S]\nA=1\n" is 8 bytes, so this file is 8 bytes over kMaxProfileBytes.
    Put("big.ini", "[S]\nA=1\n" + std::string(kMaxProfileBytes, ';'));
    for (const char* name : {"fifo.ini", "zero.ini", "big.ini"}) {
        const auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(ReadProfileString(name, "S", "A"), std::nullopt) << name;
        EXPECT_EQ(CheckProfile(name).status, ProfileStatus::Unusable) << name;
        EXPECT_FALSE(WriteProfileString(name, "S", "A", "2")) << name;
        EXPECT_FALSE(DeleteProfileKey(name, "S", "A")) << name;
        // Opening or reading the fifo without care would block, and /dev/zero never ends; the
        // two-second bound catches either.
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2)) << name;
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(fs::read_symlink(dir_ / "zero.ini"), "/dev/zero");
    EXPECT_EQ(fs::file_size(dir_ / "big.ini"), kMaxProfileBytes + 8);
    // Only the three files: no temporary file left beside them.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 3);
}

// A profile its user cannot read (but may write) is not replaced by one
// holding only what this program wrote: the user's sections would be lost.
TEST_F(ProfileFileTest, AnUnreadableFileIsNeverWritten) {
    const std::string before = "[Mine]\nKeep=1\n";
    Put("locked.ini", before);
    const fs::path file = dir_ / "locked.ini";
    // Mode 0200 lets the owner write the file but not read it.
    ASSERT_EQ(chmod(file.c_str(), 0200), 0);
    ASSERT_TRUE(testing::GiveToUnprivileged(dir_));
    // Both go to the unprivileged user, for whom mode 0200 really keeps the reader out, unlike a
    // privileged one.
    ASSERT_TRUE(testing::GiveToUnprivileged(file));
    const int result = testing::RunUnprivileged([] {
        if (ReadProfileString("locked.ini", "Mine", "Keep")) return 1;
        if (CheckProfile("locked.ini").status != ProfileStatus::Unusable) return 2;
        if (WriteProfileString("locked.ini", "S", "K", "v")) return 3;
        return 0;
    });
    // RunUnprivileged gives -1 when it cannot run the function; otherwise the result is the
    // lambda's code, which names the first check that failed.
    ASSERT_NE(result, -1) << "could not run as an unprivileged user";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(Contents("locked.ini"), before);
}

// A write goes through a link to its target, keeps the target's mode and
// leaves no temporary file behind.
TEST_F(ProfileFileTest, AWriteKeepsTheLinkAndTheMode) {
    fs::create_directories(dir_ / "real");
    Put("real/target.ini", "[S]\r\nA=1\r\n");
    ASSERT_EQ(chmod((dir_ / "real/target.ini").c_str(), 0600), 0);
    // The relative target resolves against the link's directory, dir_.
    fs::create_symlink("real/target.ini", dir_ / "link.ini");
    ASSERT_TRUE(WriteProfileString("link.ini", "S", "B", "2"));
    EXPECT_TRUE(fs::is_symlink(dir_ / "link.ini"));
    EXPECT_EQ(Contents("real/target.ini"), "[S]\r\nA=1\r\nB=2\r\n");
    EXPECT_EQ(fs::status(dir_ / "real/target.ini").permissions(),
              fs::perms::owner_read | fs::perms::owner_write);
    // A single entry shows the write left no temporary file beside its target.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_ / "real"), fs::directory_iterator()), 1);
    // A new file gets the usual mode for new files.
    ASSERT_TRUE(WriteProfileString("new.ini", "S", "A", "1"));
    const mode_t mask = umask(0);
    // umask can only be read by setting it, so it is set to 0 and then put back at once.
    umask(mask);
    // For example, a mask of 022 gives 0644.
    EXPECT_EQ(static_cast<mode_t>(fs::status(dir_ / "new.ini").permissions()), 0666 & ~mask);
}

}  // namespace
}  // namespace dbprobe::platform

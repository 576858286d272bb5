/*
 * Exercises TraceLogger through the files it leaves on disk. Each fixture test gets a TraceDirs,
 * which points DBPROBE_CONFIG_DIR at a fresh WIN.INI directory and makes a fresh work directory
 * current, so a log named without a directory lands where Contents can read it back. A FakeClock
 * installed with SetTraceClock fixes the line prefix P and lets timer cases set the time directly.
 * Trace settings are cached per process, so each change to WIN.INI or the environment is followed
 * by ForgetTraceSettings before the next logger is built. Only the first logger of a process
 * writes the version line, so that line is tested in child processes.
 */
#include "odbc/session/trace_logger.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tests/support/trace_clock.h"

namespace dbprobe::odbc {
namespace {

namespace fs = std::filesystem;

using testing::FakeClock;

// Has the same shape as the system prefix that HasSystemPrefix checks: a TraceHex id, the thread
// number in parentheses, the time and a blank. FakeClock makes every part of it fixed.
const std::string P = "01A2BH(7) 12:34:56.789 ";  // the line prefix under FakeClock

// A file that was never created reads as an empty string, which the tests use to mean that nothing
// was written yet.
std::string Contents(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh directory holding the configuration (WIN.INI) and, as the current
// directory, the log files; restores the process's state afterwards.
class TraceDirs {
public:
    // mkdtemp replaces the XXXXXX in place. Without a directory of its own the test would write
    // into the real working and configuration directories, so the run stops instead.
    TraceDirs() {
        std::string pattern = (fs::temp_directory_path() / "trace_logger_XXXXXX").string();
        if (mkdtemp(pattern.data()) == nullptr) std::abort();
        root = pattern;
        config = root / "config";
        work = root / "work";
        fs::create_directories(config);
        fs::create_directories(work);
        // The old value is kept so the destructor can restore or unset it. Nested TraceDirs
        // objects, as in the fixture's SetUp, therefore unwind to the outer object's settings.
        if (const char* old = std::getenv("DBPROBE_CONFIG_DIR")) oldConfig_ = old;
        setenv("DBPROBE_CONFIG_DIR", config.c_str(), 1);
        oldCwd_ = fs::current_path();
        fs::current_path(work);
        // Settings are cached per process, so the cache is dropped to make the next logger read
        // the new, still empty, configuration directory.
        ForgetTraceSettings();
    }
    // Undoes the constructor. The cache is dropped again so that no later test sees settings read
    // from the deleted directory, and the error_code overloads keep the destructor from throwing.
    ~TraceDirs() {
        ForgetTraceSettings();
        std::error_code ec;
        fs::current_path(oldCwd_, ec);
        if (oldConfig_)
            setenv("DBPROBE_CONFIG_DIR", oldConfig_->c_str(), 1);
        else
            unsetenv("DBPROBE_CONFIG_DIR");
        fs::remove_all(root, ec);
    }
    TraceDirs(const TraceDirs&) = delete;
    TraceDirs& operator=(const TraceDirs&) = delete;

    // Replaces the trace settings with these entries of the ZQODBC section.
    void Settings(const std::string& entries) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the cache is dropped and read again.
        std::ofstream(config / "WIN.INI", std::ios::binary) << "[ZQODBC]\n" << entries;
        ForgetTraceSettings();
    }
    // Returns bare file names rather than paths, so they compare directly with the expected log
    // names.
    std::vector<std::string> WorkFiles() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(work))
            names.push_back(entry.path().filename());
        return names;
    }

    fs::path root, config, work;

private:
    std::optional<std::string> oldConfig_;
    fs::path oldCwd_;
};

class TraceLoggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The version line belongs to the process's first logger; take it
        // here, with no file, so that no test's expected lines depend on the
        // order the tests run in. Its own test runs in a fresh process.
        static const bool versionTaken = [] {
            // The lambda runs once per process. The nested TraceDirs keeps that first logger away
            // from the real configuration and, when it ends, puts back the fixture's own directory
            // and environment.
            TraceDirs empty;
            TraceLogger first("", false);
            return true;
        }();
        (void)versionTaken;
        // Installed after the version logger, so that logger used the system clock. TearDown
        // removes it before clock_ is destroyed.
        SetTraceClock(&clock_);
    }
    void TearDown() override { SetTraceClock(nullptr); }

    FakeClock clock_;
    TraceDirs dirs_;
};

// Each case writes through a fresh logger into a file of its own. The inner block destroys the
// logger, finishing its output, before the file is read.
TEST_F(TraceLoggerTest, LinesAreBuiltAndWrittenExactly) {
    struct Case {
        const char* what;
        std::function<void(TraceLogger&, FakeClock&)> write;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"one line", [](TraceLogger& l, FakeClock&) { l.WriteText("Hello", true); },
         P + "Hello\r\n"},
        {"pieces make one line",
         [](TraceLogger& l, FakeClock&) {
             // WriteText without endLine adds the piece to the started line; the prefix is written
             // only once, before the first piece.
             l.WriteText("a");
             l.WriteText("b");
             l.EndLine();
         },
         P + "ab\r\n"},
        {"ending a line that was never started writes nothing",
         [](TraceLogger& l, FakeClock&) {
             l.EndLine();
             l.WriteText("x", true);
             l.EndLine();
         },
         P + "x\r\n"},
        {"an empty text with endLine is an empty line",
         [](TraceLogger& l, FakeClock&) { l.WriteText("", true); }, P + "\r\n"},
        {"WriteLine finishes the started line first",
         [](TraceLogger& l, FakeClock&) {
             l.WriteText("a");
             l.WriteLine("b");
         },
         P + "a\r\n" + P + "b\r\n"},
        {"handle with text",
         [](TraceLogger& l, FakeClock&) {
             // The handle is written as bare upper-case hex with no leading zero or H, after the
             // text and the handle kind, each separated by a blank.
             l.WriteHandle("Environment", reinterpret_cast<void*>(0x1A2B), "Allocating", false);
             l.EndLine();
         },
         P + "Allocating Environment 1A2B\r\n"},
        {"handle without text, null handle",
         [](TraceLogger& l, FakeClock&) {
             l.WriteText("Allocating");
             // With an empty text nothing separates the kind from the earlier piece, and a null
             // handle is written as 0.
             l.WriteHandle("Connection", nullptr, "", false);
             l.EndLine();
         },
         P + "AllocatingConnection 0\r\n"},
        {"timer started with the handle",
         [](TraceLogger& l, FakeClock& c) {
             // FakeClock counts hundredths of a second. From 500 to 1734 is 1234 ticks, written as
             // 12.34 secs.
             c.now = 500;
             // With the timer flag set, WriteHandle returns the current clock value as the mark
             // that WriteTimeTaken later measures from.
             const long mark =
                 l.WriteHandle("Statement", reinterpret_cast<void*>(0xABCDEF), "Executing", true);
             EXPECT_EQ(mark, 500);
             c.now = 1734;
             l.WriteTimeTaken(mark);
         },
         P + "Executing Statement ABCDEF Time Taken:12.34 secs\r\n"},
        {"timer with texts, hundredths padded",
         [](TraceLogger& l, FakeClock& c) {
             // From 10 to 15 is 5 hundredths, written as 0.05 because the hundredths are padded to
             // two digits.
             c.now = 10;
             const long mark = l.StartTimer("Connecting");
             c.now = 15;
             l.WriteTimeTaken(mark, " done");
         },
         P + "Connecting done Time Taken:0.05 secs\r\n"},
        {"a clock that went back counts as no time",
         [](TraceLogger& l, FakeClock& c) {
             // A mark later than the current time, 900 against 800, is written as 0.00 rather than
             // as a negative time.
             c.now = 900;
             const long mark = l.StartTimer();
             c.now = 800;
             l.WriteTimeTaken(mark);
         },
         P + " Time Taken:0.00 secs\r\n"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].what);
        const std::string name = "case" + std::to_string(i) + ".log";
        {
            TraceLogger log("/LOGFILE=" + name, false);
            ASSERT_TRUE(log.ProfileOn());
            cases[i].write(log, clock_);
        }
        EXPECT_EQ(Contents(dirs_.work / name), cases[i].expected);
    }
}

TEST_F(TraceLoggerTest, BytesOutsideThePrintableRangesAreEscaped) {
    struct Case {
        std::string text;
        std::string shown;
    };
    // Bytes 0x20 to 0x7E and 0xC0 to 0xFE are written unchanged. Every other byte appears as its
    // TraceHex form in angle brackets, for example 0x1F as <01FH>, including the leading zero that
    // TraceHex always adds.
    const std::vector<Case> cases = {
        {"a\nb", "a<0AH>b"}, {"\r", "<0DH>"},    {std::string(1, '\0'), "<00H>"},
        {"\x1F", "<01FH>"},  {" ~", " ~"},       {"\x7F", "<07FH>"},
        {"\x80", "<080H>"},  {"\xBF", "<0BFH>"}, {"\xC0", "\xC0"},
        {"\xC8", "\xC8"},    {"\xFE", "\xFE"},   {"\xFF", "<0FFH>"},
    };
    std::string expected;
    {
        TraceLogger log("/LOGFILE=escape.log", false);
        for (const Case& c : cases) {
            log.WriteText(c.text, true);
            // Each case is a separate line because it is written with endLine set, so each one
            // carries its own prefix.
            expected += P + c.shown + "\r\n";
        }
    }
    EXPECT_EQ(Contents(dirs_.work / "escape.log"), expected);
}

TEST_F(TraceLoggerTest, LineModeWritesWholeLinesAndFlushModeEveryPiece) {
    struct Case {
        const char* what;
        const char* settings;
        bool flushBeforeSecondPiece;  // SetFlushOn(true) halfway
        std::string afterFirstPiece;
        std::string afterSecondPiece;
    };
    // Without Flush nothing reaches the file before EndLine. With Flush every piece is written at
    // once, the prefix along with the first piece. Switching Flush on halfway writes the buffered
    // piece together with the second one.
    const Case cases[] = {
        {"line mode", "Profile=1\n", false, "", ""},
        {"Flush setting", "Profile=1\nFlush=1\n", false, P + "abc", P + "abcdef"},
        {"Flush switched on halfway", "Profile=1\n", true, "", P + "abcdef"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dirs_.Settings(c.settings);
        // The file is removed first so that an empty Contents means this logger has written
        // nothing yet.
        fs::remove(dirs_.work / "ODBC.LOG");
        // An empty driver string leaves the file name to the settings, whose default is ODBC.LOG.
        TraceLogger log("", false);
        log.WriteText("abc");
        EXPECT_EQ(Contents(dirs_.work / "ODBC.LOG"), c.afterFirstPiece);
        if (c.flushBeforeSecondPiece) log.SetFlushOn(true);
        log.WriteText("def");
        EXPECT_EQ(Contents(dirs_.work / "ODBC.LOG"), c.afterSecondPiece);
        log.EndLine();
        EXPECT_EQ(Contents(dirs_.work / "ODBC.LOG"), P + "abcdef\r\n");
    }
}

TEST_F(TraceLoggerTest, LoggersNamingOneFileShareItAndNeverTruncateIt) {
    // The earlier contents must survive, because loggers append to the file.
    std::ofstream(dirs_.work / "shared.log", std::ios::binary) << "earlier run\r\n";
    TraceLogger first("/LOGFILE=shared.log", false);
    first.WriteText("one", true);
    // The same file spelled another way ("//" is a '/' in a driver string),
    // and a logger created after the first one wrote.
    std::string fullName = (dirs_.work / "." / "shared.log").string();
    // Doubles every '/'. After an insert at position at, the original slash sits at at+1, so the
    // search resumes at at+2; for example "/tmp/x" becomes "//tmp//x".
    for (std::size_t at = fullName.find('/'); at != std::string::npos;
         at = fullName.find('/', at + 2))
        fullName.insert(at, "/");
    // This logger is created after first has written. Its line falls between first's lines in call
    // order, in the one file.
    TraceLogger second("/LOGFILE=" + fullName, false);
    second.WriteText("two", true);
    first.WriteText("three", true);
    EXPECT_EQ(Contents(dirs_.work / "shared.log"),
              "earlier run\r\n" + P + "one\r\n" + P + "two\r\n" + P + "three\r\n");
}

TEST_F(TraceLoggerTest, NoSettingsAndNoLogFileSwitchCreateNoFile) {
    for (const char* driverString :
         {"", "        ", "/BINDCONSTANTS=FALSE/ALLOWDETAILS", "LOGFILE=x.log"}) {
        SCOPED_TRACE(driverString);
        TraceLogger log(driverString, false);
        EXPECT_FALSE(log.TraceOn());
        EXPECT_FALSE(log.ProfileOn());
        log.WriteText("lost", true);
        // Even a timed handle write creates no file.
        log.WriteHandle("Statement", &log, "lost", true);
    }
    // The environment logger also depends only on the settings, and here there are none.
    std::unique_ptr<TraceLogger> environment = TraceLogger::ForEnvironment();
    EXPECT_FALSE(environment->TraceOn());
    EXPECT_FALSE(environment->ProfileOn());
    EXPECT_TRUE(dirs_.WorkFiles().empty());
    // Reading the settings must not create the profile file.
    EXPECT_FALSE(fs::exists(dirs_.config / "WIN.INI"));
}

TEST_F(TraceLoggerTest, LogFileSwitchOfTheDriverString) {
    struct Case {
        std::string driverString;
        std::string file;      // the log that must appear; empty: none
        std::string contents;  // what the logger's creation wrote into it
    };
    // A bracketed message after the name is written as the first line, escaped like any other
    // text, even when the bracket is never closed. When there are two LOGFILE switches the last
    // one wins, and blanks around '=' are allowed.
    const std::vector<Case> cases = {
        {"/LOGFILE=a.log", "a.log", ""},
        {"/LOGFILE=b.log [Hello]", "b.log", P + "Hello\r\n"},
        {"Owner text/X=1  /LOGFILE = c.log [Hi there]  /ALLOWDETAILS", "c.log", P + "Hi there\r\n"},
        {"/LOGFILE=d.log[with\na line feed]", "d.log", P + "with<0AH>a line feed\r\n"},
        {"/LOGFILE=e.log [not closed", "e.log", P + "not closed\r\n"},
        {"/LOGFILE=f.log []", "f.log", P + "\r\n"},
        {"/LOGFILE=first.log/LOGFILE=g.log", "g.log", ""},
        // The name must be written exactly so, after a '/'.
        {"LOGFILE=h.log", "", ""},
        {"/logfile=i.log", "", ""},
        {"/ LOGFILE=j.log", "", ""},
        {"/LOGFILE=", "", ""},
        {"/LOGFILE", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driverString);
        // Clears the work directory so that each case sees only the file it creates itself.
        for (const std::string& name : dirs_.WorkFiles()) fs::remove(dirs_.work / name);
        {
            TraceLogger log(c.driverString, false);
            // A log named by the switch turns the profile on, but not the call trace.
            EXPECT_EQ(log.ProfileOn(), !c.file.empty());
            EXPECT_FALSE(log.TraceOn());
            if (!c.file.empty()) {
                EXPECT_EQ(log.LogFileName(), c.file);
            }
        }
        if (c.file.empty()) {
            EXPECT_TRUE(dirs_.WorkFiles().empty());
        } else {
            EXPECT_EQ(dirs_.WorkFiles(), std::vector<std::string>{c.file});
            EXPECT_EQ(Contents(dirs_.work / c.file), c.contents);
        }
    }
    // A log named without a directory lies in the current directory, never
    // beside the profile.
    EXPECT_TRUE(fs::is_empty(dirs_.config));
}

TEST_F(TraceLoggerTest, LogFileWithoutANameUsesTheTraceFileSetting) {
    // An empty name followed by a bracketed message falls back to the TraceFile setting, whereas
    // "/LOGFILE=" alone opens nothing, as the previous test shows.
    dirs_.Settings("TraceFile=named.log\n");
    { TraceLogger log("/LOGFILE= [Only a message]", false); }
    EXPECT_EQ(Contents(dirs_.work / "named.log"), P + "Only a message\r\n");
}

TEST_F(TraceLoggerTest, AnEncryptedFileListsDetailsOnlyWithAllowDetails) {
    struct Case {
        const char* settings;
        const char* driverString;
        bool encrypted;
        bool detailsOn;
        bool propertyAllowed;  // whether SetDetailsOn(true) takes effect
    };
    // Details from the settings are dropped for an encrypted file unless the driver string carries
    // /ALLOWDETAILS in upper case, with or without a value. The same condition decides whether
    // SetDetailsOn(true) takes effect, and Details=0 with the switch starts off but can be
    // switched on.
    const Case cases[] = {
        {"Details=1\n", "", false, true, true},
        {"Details=1\n", "", true, false, false},
        {"Details=1\n", "/ALLOWDETAILS", true, true, true},
        {"Details=1\n", "/ALLOWDETAILS=1 /LOGFILE=x.log", true, true, true},
        {"Details=1\n", "/allowdetails", true, false, false},
        {"Details=0\n", "/ALLOWDETAILS", true, false, true},
        {"", "", false, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.settings) + c.driverString + (c.encrypted ? " ENCRYPT" : ""));
        dirs_.Settings(c.settings);
        TraceLogger log(c.driverString, c.encrypted);
        EXPECT_EQ(log.DetailsOn(), c.detailsOn);
        log.SetDetailsOn(true);
        EXPECT_EQ(log.DetailsOn(), c.propertyAllowed);
        // Switching details off works in every case.
        log.SetDetailsOn(false);
        EXPECT_FALSE(log.DetailsOn());
    }
}

TEST_F(TraceLoggerTest, SettingsAreReadFromTheProfileOnceUntilForgotten) {
    // The fixture's empty configuration directory gives the defaults.
    const TraceSettings defaults = CurrentTraceSettings();
    EXPECT_EQ(defaults.trace, 0);
    EXPECT_EQ(defaults.debug, 0);
    EXPECT_EQ(defaults.profile, 0);
    EXPECT_EQ(defaults.flush, 0);
    EXPECT_EQ(defaults.details, 0);
    EXPECT_EQ(defaults.traceFile, "ODBC.LOG");

    // A lower-case section name, keys in mixed case and CRLF line ends are all accepted. The
    // TraceFile value loses its surrounding blanks but keeps the inner one.
    std::ofstream(dirs_.config / "WIN.INI", std::ios::binary)
        << "[zqodbc]\r\ntrace=1\r\nDEBUG=2\r\nProfile=3\r\nFlush=4\r\nDetails=5\r\nTraceFile=  my "
           "trace.log  \r\n";
    // The values cached by the read above are still in force.
    EXPECT_EQ(CurrentTraceSettings().trace, 0) << "read once, kept until forgotten";
    ForgetTraceSettings();
    const TraceSettings& s = CurrentTraceSettings();
    EXPECT_EQ(s.trace, 1);
    EXPECT_EQ(s.debug, 2);
    EXPECT_EQ(s.profile, 3);
    EXPECT_EQ(s.flush, 4);
    EXPECT_EQ(s.details, 5);
    EXPECT_EQ(s.traceFile, "my trace.log");

    // A long name is kept whole: cut short it would name another file.
    dirs_.Settings("TraceFile=" + std::string(300, 'n') + "\n");
    EXPECT_EQ(CurrentTraceSettings().traceFile, std::string(300, 'n'));
    // An empty value falls back to ODBC.LOG.
    dirs_.Settings("TraceFile=\n");
    EXPECT_EQ(CurrentTraceSettings().traceFile, "ODBC.LOG");
}

TEST_F(TraceLoggerTest, TraceSettingSwitchesTheCallTraceOfFilesAndEnvironment) {
    // Trace=1 turns the call trace on for both a file's logger and the environment logger, and
    // both write into the one TraceFile in call order; details stay off.
    dirs_.Settings("Trace=1\nTraceFile=calls.log\n");
    TraceLogger file("", false);
    EXPECT_TRUE(file.TraceOn());
    EXPECT_FALSE(file.ProfileOn());
    std::unique_ptr<TraceLogger> environment = TraceLogger::ForEnvironment();
    EXPECT_TRUE(environment->TraceOn());
    EXPECT_FALSE(environment->DetailsOn());
    environment->WriteText("from the environment", true);
    file.WriteText("from the file", true);
    EXPECT_EQ(Contents(dirs_.work / "calls.log"),
              P + "from the environment\r\n" + P + "from the file\r\n");
}

TEST_F(TraceLoggerTest, PropertiesSwitchTheTraceAndTheLogFile) {
    TraceLogger log("", false);
    ASSERT_FALSE(log.TraceOn());
    // With no file named, turning the trace on opens the file from the settings, ODBC.LOG by
    // default.
    log.SetTraceOn(true);  // opens the settings' file
    EXPECT_TRUE(log.TraceOn());
    log.WriteText("half");
    // The started line is finished in ODBC.LOG with its own line end, as the expected contents
    // show.
    log.UseLogFile("other.log");  // the started line stays with the old file
    log.WriteText("moved", true);
    log.SetTraceOn(false);
    EXPECT_FALSE(log.TraceOn());
    // An empty name detaches the logger, which also turns the trace off; after that,
    // SetTraceOn(true) has no effect.
    log.UseLogFile("");
    EXPECT_FALSE(log.TraceOn());
    log.SetTraceOn(true);
    EXPECT_FALSE(log.TraceOn()) << "detached: no file to trace into";
    log.WriteText("lost", true);

    // Naming a file again turns the trace back on without a call to SetTraceOn.
    log.UseLogFile("last.log");
    EXPECT_TRUE(log.TraceOn());
    log.WriteText("last", true);

    EXPECT_EQ(Contents(dirs_.work / "ODBC.LOG"), P + "half\r\n");
    EXPECT_EQ(Contents(dirs_.work / "other.log"), P + "moved\r\n");
    EXPECT_EQ(Contents(dirs_.work / "last.log"), P + "last\r\n");
}

TEST_F(TraceLoggerTest, ALogFileNamedWhileEverythingIsOffIsNotCreated) {
    TraceLogger log("", false);
    // The name is recorded, but the file is opened only while tracing or profiling is on.
    log.UseLogFile("idle.log");
    EXPECT_EQ(log.LogFileName(), "idle.log");
    EXPECT_TRUE(dirs_.WorkFiles().empty());
}

TEST_F(TraceLoggerTest, TheDebuggerNameWritesToStandardError) {
    ::testing::internal::CaptureStderr();
    {
        // DEBUG: names no file. Output goes to standard error with the usual prefix and line end,
        // and no file appears.
        TraceLogger log("/LOGFILE=DEBUG:", false);
        log.WriteText("to the");
        log.WriteText(" debugger", true);
    }
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), P + "to the debugger\r\n");
    EXPECT_TRUE(dirs_.WorkFiles().empty());
}

TEST(TraceThreadNumber, IsStableForAThreadAndDistinctBetweenThreads) {
    // Numbers start at 1, stay the same within a thread, and a second thread gets a different one.
    const long mine = TraceThreadNumber();
    EXPECT_GE(mine, 1);
    EXPECT_EQ(TraceThreadNumber(), mine);
    long other = 0;
    std::thread([&] { other = TraceThreadNumber(); }).join();
    EXPECT_GE(other, 1);
    EXPECT_NE(other, mine);
}

TEST(TraceHex, WritesALeadingZeroUpperCaseDigitsAndH) {
    // Digits are upper case, a single 0 always comes first even before a numeric digit, and H
    // comes last.
    EXPECT_EQ(TraceHex(0), "00H");
    EXPECT_EQ(TraceHex(10), "0AH");
    EXPECT_EQ(TraceHex(0xABCDEF12UL), "0ABCDEF12H");
}

// The prefix of the system clock: this process's id, thread 1 (the first
// thread that logs), then the local time as HH:MM:SS.mmm and a blank.
bool HasSystemPrefix(std::string_view line, std::string_view rest) {
    // In the child process the pid goes through TraceHex, and the logging thread is the first one
    // to log, hence (1).
    const std::string head = TraceHex(static_cast<unsigned long>(getpid())) + "(1) ";
    if (line.substr(0, head.size()) != head) return false;
    line.remove_prefix(head.size());
    // Each '0' in the shape stands for any digit; every other character must match exactly, as the
    // loop below checks.
    const std::string_view shape = "00:00:00.000 ";
    // The line must be exactly the prefix, the time and the expected rest, so a line that is
    // longer or shorter fails.
    if (line.size() != shape.size() + rest.size() || line.substr(shape.size()) != rest)
        return false;
    for (std::size_t i = 0; i < shape.size(); ++i) {
        const bool digit = line[i] >= '0' && line[i] <= '9';
        if (shape[i] == '0' ? !digit : line[i] != shape[i]) return false;
    }
    return true;
}

// Runs in a process of its own: creates loggers, checks the log, and reports
// through the exit code (the log goes to standard error for the record).
[[noreturn]] void VersionScenario(bool firstLoggerHasFile) {
    bool ok = false;
    std::string log;
    {
        TraceDirs dirs;
        {
            // Both loggers exist at the same time. The version line may appear only if the
            // process's first logger has a file.
            TraceLogger first(firstLoggerHasFile ? "/LOGFILE=v.log" : "", false);
            TraceLogger second("/LOGFILE=v.log", false);
            second.WriteText("second", true);
        }
        // The file is read after both loggers are destroyed, so their output is complete.
        log = Contents(dirs.work / "v.log");
        std::vector<std::string> expected;
        if (firstLoggerHasFile) expected.push_back("Version: 6.200.01.001");
        expected.push_back("second");
        std::vector<std::string_view> lines;
        std::string_view rest = log;
        for (std::size_t end = rest.find("\r\n"); end != std::string_view::npos;
             end = rest.find("\r\n")) {
            lines.push_back(rest.substr(0, end));
            rest.remove_prefix(end + 2);
        }
        ok = rest.empty() && lines.size() == expected.size();
        for (std::size_t i = 0; ok && i < lines.size(); ++i)
            ok = HasSystemPrefix(lines[i], expected[i]);
    }
    // The log is echoed so that a failing child shows what it wrote; the exit code carries the
    // verdict.
    std::fprintf(stderr, "%s", log.c_str());
    std::exit(ok ? 0 : 1);
}

TEST(TraceVersionDeathTest, OnlyTheFirstLoggerOfTheProcessWritesTheVersion) {
    // A process whose loggers are all still to come: a fresh one, not a fork
    // of this one.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    for (bool firstLoggerHasFile : {true, false}) {
        SCOPED_TRACE(firstLoggerHasFile ? "first logger has a file" : "first logger has none");
        // The empty pattern accepts any output on standard error, so only the exit code decides.
        EXPECT_EXIT(VersionScenario(firstLoggerHasFile), ::testing::ExitedWithCode(0), "");
    }
}

}  // namespace
}  // namespace dbprobe::odbc

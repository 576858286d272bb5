// dbprobe-cli as a script runs it: arguments, exit codes, what it prints, its
// report and its trace, against the real data sources.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "tests/support/test_dsns.h"
#include "tests/support/unprivileged.h"

namespace dbprobe::app {
namespace {

struct Outcome {
    int exitCode = -1;
    std::string output;
};

class CliTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ =
            std::filesystem::temp_directory_path() / ("dbprobe-cli-" + std::to_string(::getpid()));
        std::filesystem::remove_all(dir_);
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    // Runs the program with its output into a pipe and its own settings
    // directory. Under the sanitizers the child checks no leaks: the driver
    // manager unloads its installer library, whose cache it never frees, and
    // an unloaded library's allocations cannot be told apart from ours (the
    // test process itself pins it and checks leaks in full).
    Outcome Run(const std::string& arguments) const {
        const std::string command =
            "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" DBPROBE_CONFIG_DIR='" +
            dir_.string() + "' '" DBPROBE_CLI "' " + arguments + " 2>&1";
        Outcome outcome;
        FILE* pipe = popen(command.c_str(), "r");
        if (pipe == nullptr) return outcome;
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            outcome.output.append(buffer, n);
        const int status = pclose(pipe);
        outcome.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        return outcome;
    }
    std::string File(const char* name) const { return (dir_ / name).string(); }
    static std::string Read(const std::string& path) {
        std::ifstream in(path);
        std::stringstream all;
        all << in.rdbuf();
        return all.str();
    }
    nlohmann::json Report() const { return nlohmann::json::parse(Read(File("report.json"))); }

    std::filesystem::path dir_;
};

TEST_F(CliTest, BadArgumentsRunNothing) {
    const char* cases[] = {"",
                           "--on-error maybe --dsn x",
                           "--dsn",
                           "--no-such-option",
                           "--dsn x --rows 0",
                           "--dsn x --rows 1000001",
                           "--dsn x --rows -5",
                           "--dsn x --rows many"};
    for (const char* arguments : cases) {
        const Outcome o = Run(arguments);
        EXPECT_EQ(o.exitCode, 2) << arguments << "\n" << o.output;
        EXPECT_EQ(o.output.find("Vytvářím"), std::string::npos) << arguments;
    }
    EXPECT_EQ(Run("--version").exitCode, 0);
    EXPECT_EQ(Run("--help").exitCode, 0);
}

// Refused before anything runs, each with its reason on one line.
TEST_F(CliTest, AnEmptyDataSourceOrAnUnwritableOutputIsABadArgument) {
    std::filesystem::create_directories(dir_ / "a-directory");
    struct Case {
        std::string arguments;
        const char* reason;
    };
    const Case cases[] = {
        {"--dsn ''", "--dsn is empty"},
        {"--dsn '   '", "--dsn is empty"},
        {"--dsn x --report " + File("missing/r.json"), "No such file or directory"},
        {"--dsn x --trace " + File("a-directory"), "it is a directory"},
        {"--dsn x --trace ''", "the path is empty"},
        {"--dsn x --trace " + File("") + std::string(5000, 'n'), "more than the 4095"},
    };
    for (const Case& c : cases) {
        const Outcome o = Run(c.arguments);
        EXPECT_EQ(o.exitCode, 2) << c.arguments.substr(0, 100) << "\n" << o.output;
        EXPECT_NE(o.output.find(c.reason), std::string::npos) << o.output;
        EXPECT_EQ(o.output.find("Vytvářím"), std::string::npos) << c.reason;
    }
    // Nothing was left behind by the checks.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "missing"));
}

// Every form a password may take is masked in the output, the report and the
// trace of a run; a decoy attribute ending in PWD is not taken for it.
TEST_F(CliTest, EveryPasswordFormIsHidden) {
    struct Case {
        const char* dsn;
        const char* shown;  // the data source in the report
    };
    const Case cases[] = {
        {"DSN=NOPE;PASSWORD=Sekret1", "DSN=NOPE;PASSWORD=********"},
        {"DSN=NOPE;pwd=Sekret2", "DSN=NOPE;pwd=********"},
        {"DSN=NOPE; Pwd = Sekret3;UID=sa", "DSN=NOPE; Pwd =********;UID=sa"},
        {"DSN=NOPE;PWD={Sek;ret4}}x}", "DSN=NOPE;PWD=********"},
        {"DSN=NOPE;OLDPWD=decoy;PWD=Sekret5", "DSN=NOPE;OLDPWD=decoy;PWD=********"},
        {"NOPE,sa,Sek;ret=6", "NOPE,sa,********"},
        {"NOPE,sa,\"Sek,ret7\"", "NOPE,sa,********"},
    };
    for (const Case& c : cases) {
        const Outcome o = Run(std::string("--dsn '") + c.dsn + "' --on-error stop --trace " +
                              File("trace.log") + " --report " + File("report.json"));
        EXPECT_EQ(o.exitCode, 5) << c.dsn << "\n" << o.output;
        EXPECT_EQ(Report()["data_source"], c.shown) << c.dsn;
        const std::string trace = Read(File("trace.log"));
        EXPECT_NE(trace.find("Connecting to "), std::string::npos) << c.dsn;
        for (const std::string& text : {o.output, Read(File("report.json")), trace})
            for (const char* piece : {"Sek", "ret"})
                EXPECT_EQ(text.find(piece), std::string::npos) << c.dsn << ": " << piece;
        if (std::string(c.dsn).find("decoy") != std::string::npos) {
            EXPECT_NE(trace.find("OLDPWD=decoy"), std::string::npos);
        }
        std::filesystem::remove(File("trace.log"));
    }
}

// Text from the user or the server cannot forge lines of the output.
TEST_F(CliTest, ControlCharactersAreShownEscaped) {
    const Outcome o = Run("--dsn \"$(printf 'NOPE\\nverdict: passed\\033[2J')\" --on-error stop");
    EXPECT_EQ(o.exitCode, 5) << o.output;
    EXPECT_NE(o.output.find("NOPE\\nverdict: passed\\x1b[2J"), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find("\nverdict: passed"), std::string::npos) << o.output;
    EXPECT_EQ(o.output.find('\x1b'), std::string::npos);
}

// The settings file: left whole when it cannot be used, and no reason to wait.
TEST_F(CliTest, AnUnusableSettingsFileIsLeftWholeAndTheRunStartsAtOnce) {
    const std::filesystem::path ini = dir_ / "dbprobe.INI";
    struct Case {
        const char* what;
        std::function<void()> make;
    };
    const Case cases[] = {
        {"a FIFO", [&] { ASSERT_EQ(mkfifo(ini.c_str(), 0644), 0); }},
        {"a link to /dev/zero", [&] { std::filesystem::create_symlink("/dev/zero", ini); }},
    };
    for (const Case& c : cases) {
        std::filesystem::remove(ini);
        c.make();
        const auto started = std::chrono::steady_clock::now();
        const Outcome o = Run("--dsn NOPE --on-error stop");
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10)) << c.what;
        EXPECT_EQ(o.exitCode, 5) << c.what << "\n" << o.output;
        const std::size_t warning = o.output.find("dbprobe-cli: warning: ");
        EXPECT_NE(warning, std::string::npos) << c.what << "\n" << o.output;
        EXPECT_EQ(o.output.find("dbprobe-cli: warning: ", warning + 1), std::string::npos);
        EXPECT_TRUE(std::filesystem::is_symlink(ini) || std::filesystem::is_fifo(ini)) << c.what;
    }
}

TEST_F(CliTest, StoppingAtTheFirstPromptExitsWithFive) {
    const Outcome o = Run("--dsn NOPE --on-error stop --report " + File("report.json"));
    EXPECT_EQ(o.exitCode, 5) << o.output;
    EXPECT_NE(
        o.output.find(
            "== Chyba ==\n"
            "   Při zápisu do databáze NOPE došlo k chybě !\n"
            "   Číslo chyby: 0x90 --> Data source name not found and no default driver specified\n"
            "   Zdrojový soubor:Test_Korvelandix\n"
            "   \n"
            "   Chcete v testu pokračovat nebo ho ukončit?\n"
            "   [1] Pokračovat  [2] Ukončit\n"
            "   -> 2\n"),
        std::string::npos)
        << o.output;
    EXPECT_NE(o.output.find("Test přerušen z důvodu chyby !"), std::string::npos);
    EXPECT_EQ(Report()["verdict"], "stopped");
}

TEST_F(CliTest, GoingOnRecordsEveryErrorAndHidesThePassword) {
    const Outcome o = Run("--dsn NOPE,sa,tajne --on-error continue --trace " + File("trace.log") +
                          " --report " + File("report.json"));
    EXPECT_EQ(o.exitCode, 1) << o.output.substr(0, 2000);
    const nlohmann::json report = Report();
    EXPECT_EQ(report["verdict"], "failed");
    EXPECT_EQ(report["data_source"], "NOPE,sa,********");
    // CREATE, OPEN, each insert, REMOVE.
    ASSERT_EQ(report["errors"].size(), 1003u);
    EXPECT_EQ(report["errors"][0]["step"], "create");
    EXPECT_EQ(report["errors"][0]["code"], 90);
    EXPECT_EQ(report["errors"][0]["file_error_code"], "IM002");
    EXPECT_EQ(report["errors"][2]["step"], "insert");
    EXPECT_EQ(report["errors"][1002]["step"], "remove");
    EXPECT_EQ(report["rows_written"], 0);
    // A failing row's status stands before its messages; the rows that fail
    // the same way after it are counted in one line.
    EXPECT_NE(o.output.find("Zapisuji data do tabulky (1/1000)\n== Chyba při čtení souboru =="),
              std::string::npos);
    EXPECT_NE(o.output.find("Zapisuji data do tabulky (1000/1000)\n"
                            "   \u2026 the same error 999 more times (rows 2\u20131000)\n"),
              std::string::npos)
        << o.output;
    for (const std::string& text : {o.output, Read(File("report.json")), Read(File("trace.log"))})
        EXPECT_EQ(text.find("tajne"), std::string::npos);
}

class CliRealTest : public CliTest, public ::testing::WithParamInterface<const char*> {};

// Every statement text the trace shows, prepared ("Preparing Statement H : sql")
// or executed directly ("Executing Statement H:sql"), each once.
std::set<std::string> Statements(const std::string& trace) {
    std::set<std::string> seen;
    std::istringstream lines(trace);
    std::string line;
    while (std::getline(lines, line)) {
        std::size_t at = line.find("Preparing Statement ");
        std::size_t text = at == std::string::npos ? std::string::npos : line.find(" : ", at);
        if (text != std::string::npos) {
            text += 3;
        } else if ((at = line.find("Executing Statement ")) != std::string::npos) {
            text = line.find(':', at);
            if (text != std::string::npos) ++text;
        }
        if (text == std::string::npos) continue;
        const std::size_t end = line.find(" Time Taken:", text);
        seen.insert(line.substr(text, end == std::string::npos ? std::string::npos : end - text));
    }
    return seen;
}

// The statements the test sends on each backend, each distinct text once.
std::set<std::string> ExpectedStatements(const std::string& dsn) {
    const std::string table =
        dsn == "dbprobe-maria" ? "CREATE TABLE Test_Korvelandix (CISLO INTEGER NOT NULL,NAZEV "
                                 "CHAR(255), POZNAMKA LONG VARCHAR)"
        : dsn == "dbprobe-pg"
            ? "CREATE TABLE Test_Korvelandix (CISLO int4 NOT NULL,NAZEV char(255), POZNAMKA text)"
            : "CREATE TABLE Test_Korvelandix (CISLO integer NOT NULL,NAZEV char(255), POZNAMKA "
              "text)";
    return {table,
            "CREATE UNIQUE INDEX KeyTstCislo ON Test_Korvelandix (CISLO )",
            "CREATE INDEX KeyTstNazev ON Test_Korvelandix (NAZEV ,CISLO )",
            "SELECT CISLO,NAZEV,POZNAMKA FROM Test_Korvelandix WHERE 0 = 1",
            "SELECT CISLO,NAZEV,POZNAMKA FROM Test_Korvelandix  ORDER BY CISLO DESC ",
            "INSERT INTO Test_Korvelandix (CISLO,NAZEV,POZNAMKA) VALUES (?,?,?)",
            "SELECT CISLO,NAZEV,POZNAMKA FROM Test_Korvelandix ",
            "DELETE FROM Test_Korvelandix WHERE CISLO = ? ",
            "DROP TABLE Test_Korvelandix"};
}

TEST_P(CliRealTest, TheWholeTestPassesWithItsReportAndTrace) {
    DBPROBE_REQUIRE_DSN(GetParam());
    const Outcome o = Run(std::string("--dsn ") + GetParam() + " --trace " + File("trace.log") +
                          " --report " + File("report.json"));
    EXPECT_EQ(o.exitCode, 0) << o.output;
    // Of each loop only its first and last status go into the pipe.
    for (const char* shown :
         {"Zapisuji data do tabulky (1/1000)\n", "Zapisuji data do tabulky (1000/1000)\n",
          "Mažu data z tabulky (1/1000)\n", "Mažu data z tabulky (1001/1000)\n"})
        EXPECT_NE(o.output.find(shown), std::string::npos) << shown << o.output;
    EXPECT_EQ(o.output.find("(2/1000)"), std::string::npos);
    EXPECT_NE(o.output.find("Test byl úspěšně dokončen !"), std::string::npos);

    const nlohmann::json report = Report();
    EXPECT_EQ(report["verdict"], "passed");
    EXPECT_EQ(report["rows_written"], 1000);
    EXPECT_EQ(report["rows_deleted"], 1000);
    EXPECT_EQ(report["national_text"]["rows_compared"], 1000);
    EXPECT_EQ(report["national_text"]["rows_matched"], 1000);
    EXPECT_TRUE(report["national_text"]["first_mismatch"].is_null());
    EXPECT_FALSE(report["dbms_name"].get<std::string>().empty());
    for (const auto& step : report["steps"]) EXPECT_EQ(step["status"], "passed") << step["name"];

    EXPECT_EQ(Statements(Read(File("trace.log"))), ExpectedStatements(GetParam()));
}

// The settings file as a user may leave it: unreadable for them, a count far
// beyond its rows; a symlinked, private one. The run passes, and the file is
// as it was (or, where it is written, keeps its link and mode).
TEST_P(CliRealTest, TheSettingsFileStaysTheUsersOwn) {
    DBPROBE_REQUIRE_DSN(GetParam());
    // One backend is enough; a server's, which the unprivileged user can reach
    // (the SQLite file belongs to root).
    if (std::string(GetParam()) != "dbprobe-pg") GTEST_SKIP() << "run on dbprobe-pg";
    const std::filesystem::path ini = dir_ / "dbprobe.INI";
    const std::string mine = "[Mine]\nKeep=1\n[__Dont_Touch_Me__]\nSectors=0\n";

    // Unreadable for the user who runs the program.
    std::ofstream(ini) << mine;
    ASSERT_EQ(chmod(ini.c_str(), 0200), 0);
    // The data sources file holds passwords and is root's: the user gets a copy.
    const char* odbcIni = std::getenv("ODBCINI");
    ASSERT_NE(odbcIni, nullptr);
    std::filesystem::copy_file(odbcIni, dir_ / "odbc.ini");
    ASSERT_TRUE(testing::GiveToUnprivileged(dir_));
    ASSERT_TRUE(testing::GiveToUnprivileged(ini));
    ASSERT_TRUE(testing::GiveToUnprivileged(dir_ / "odbc.ini"));
    const std::string cli = std::string("'" DBPROBE_CLI "' --dsn ") + GetParam();
    const int code = testing::RunUnprivileged([&] {
        // Tests run as root; the program runs here as the unprivileged user.
        setenv("ODBCINI", (dir_ / "odbc.ini").c_str(), 1);
        const std::string command =
            "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" DBPROBE_CONFIG_DIR='" +
            dir_.string() + "' " + cli + " >'" + dir_.string() + "/out.txt' 2>&1";
        const int status = std::system(command.c_str());
        return WIFEXITED(status) ? WEXITSTATUS(status) : 99;
    });
    const std::string output = Read(File("out.txt"));
    EXPECT_EQ(code, 0) << output;
    EXPECT_NE(output.find("dbprobe-cli: warning: "), std::string::npos) << output;
    ASSERT_EQ(chmod(ini.c_str(), 0600), 0);
    EXPECT_EQ(Read(ini.string()), mine);

    // A count far beyond the rows present: the run starts at once.
    std::filesystem::remove(ini);
    std::ofstream(ini) << "[__Dont_Touch_Me__]\nSectors=100000000\n";
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Run(std::string("--dsn ") + GetParam()).exitCode, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
    EXPECT_EQ(Read(ini.string()), "[__Dont_Touch_Me__]\nSectors=0\n");

    // A private file behind a link: written through the link, mode kept.
    std::filesystem::remove(ini);
    std::filesystem::create_directories(dir_ / "kept");
    std::ofstream(dir_ / "kept" / "real.ini") << "[Mine]\r\nKeep=1\r\n";
    ASSERT_EQ(chmod((dir_ / "kept" / "real.ini").c_str(), 0600), 0);
    std::filesystem::create_symlink("kept/real.ini", ini);
    EXPECT_EQ(Run(std::string("--dsn ") + GetParam()).exitCode, 0);
    EXPECT_TRUE(std::filesystem::is_symlink(ini));
    EXPECT_EQ(Read((dir_ / "kept" / "real.ini").string()),
              "[Mine]\r\nKeep=1\r\n[__Dont_Touch_Me__]\r\nSectors=0\r\n");
    EXPECT_EQ(std::filesystem::status(dir_ / "kept" / "real.ini").permissions(),
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

// A run that passed but whose report or trace was lost does not exit 0.
TEST_P(CliRealTest, AnOutputLostAtTheEndIsNotASuccess) {
    DBPROBE_REQUIRE_DSN(GetParam());
    if (std::string(GetParam()) != "dbprobe-pg") GTEST_SKIP() << "run on dbprobe-pg";
    for (const char* option : {"--report", "--trace"}) {
        const Outcome o = Run(std::string("--dsn ") + GetParam() + " " + option + " /dev/full");
        EXPECT_EQ(o.exitCode, 4) << option << "\n" << o.output;
        EXPECT_NE(o.output.find("could not be written"), std::string::npos) << o.output;
    }
}

INSTANTIATE_TEST_SUITE_P(Backends, CliRealTest,
                         ::testing::Values("dbprobe-sqlite", "dbprobe-pg", "dbprobe-maria"),
                         testing::DsnTestName());

}  // namespace
}  // namespace dbprobe::app

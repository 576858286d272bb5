// What a run tells beyond its verdict, against the real servers: the hints
// (what to change), the latency figures and the growth of the insert loop,
// --rows, the HTML page as a real parser reads it, and the report the window
// program leaves in its state directory.

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "app/program_globals.h"
#include "app/report/kept_reports.h"
#include "app/startup.h"
#include "app/test_table.h"
#include "framework/platform/scripted/scripted_window_services.h"
#include "odbc/session/environment.h"
#include "platform/runtime_settings.h"
#include "tests/support/scoped_config_dir.h"
#include "tests/support/test_dsns.h"

namespace dbprobe::app {
namespace {

namespace fs = std::filesystem;

// Gives an empty string for an unset variable, so the commands built from it never read a null
// pointer.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Runs the command through popen and returns all of its standard output; if popen fails, the
// result is empty and *exitCode is left as it was.
std::string Shell(const std::string& command, int* exitCode = nullptr) {
    std::string out;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return out;
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
    const int status = pclose(pipe);
    // A child that did not exit normally, for example one killed by a signal, reports -1.
    if (exitCode != nullptr) *exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// Reads the whole file; a missing file gives an empty string.
std::string Read(const fs::path& path) {
    std::ifstream in(path);
    std::stringstream all;
    all << in.rdbuf();
    return all.str();
}

// SQL as the servers' administrators, through their private sockets.
std::string PgAdmin(const std::string& sql) {
    // Connects as postgres to database dbprobe over the socket directory of the test environment;
    // -X skips psqlrc, -tA prints bare unaligned values, and stderr is merged so errors come back
    // as text. The SQL sits inside shell double quotes, so it must not contain a double quote.
    return Shell("psql -X -tA -h '" + Env("DBPROBE_TEST_ENV") + "/pg/run' -p " +
                 Env("DBPROBE_PG_PORT") + " -U postgres -d dbprobe -c \"" + sql + "\" 2>&1");
}
std::string MariaAdmin(const std::string& sql) {
    // Client settings come from the environment's my.cnf; -N -B print rows without headers,
    // tab-separated.
    return Shell("mariadb --defaults-file='" + Env("DBPROBE_TEST_ENV") +
                 "/maria/my.cnf' -N -B -e \"" + sql + "\" 2>&1");
}

// One command-line run: its exit code, stdout and stderr together, the parsed JSON report, and
// where its HTML page was asked to go.
struct CliRun {
    int exitCode = -1;
    std::string output;
    // Stays null when no report file was written; an unparsable file becomes a discarded value,
    // because parse is called with exceptions off.
    nlohmann::json report;
    fs::path html;

    std::vector<std::string> HintCodes() const {
        std::vector<std::string> codes;
        for (const auto& h : report["hints"]) codes.push_back(h["hint"]);
        return codes;
    }
    // Returns the first hint with this code, or nullptr; the pointer refers into report and lives
    // only as long as this CliRun.
    const nlohmann::json* Hint(const std::string& code) const {
        for (const auto& h : report["hints"])
            if (h["hint"] == code) return &h;
        return nullptr;
    }
};

class ReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory name includes the process id, so test processes running side by side do
        // not share files; it is emptied both before and after each test.
        dir_ = fs::temp_directory_path() / ("dbprobe-report-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    CliRun Cli(const std::string& dataSource, const std::string& extra = "") const {
        CliRun run;
        const fs::path report = dir_ / "report.json";
        run.html = dir_ / "report.html";
        // Old files are removed first, so a run that writes no report cannot be judged by an
        // earlier one.
        fs::remove(report);
        fs::remove(run.html);
        const std::string command =
            "ASAN_OPTIONS=\"${ASAN_OPTIONS:+$ASAN_OPTIONS:}detect_leaks=0\" DBPROBE_CONFIG_DIR='" +
            dir_.string() + "' '" DBPROBE_CLI "' --dsn '" + dataSource +
            "' --on-error continue --report '" + report.string() + "' --html '" +
            run.html.string() + "' " + extra + " 2>&1";
        run.output = Shell(command, &run.exitCode);
        std::ifstream in(report);
        if (in) run.report = nlohmann::json::parse(in, nullptr, false);
        return run;
    }

    // python3's HTML parser over the page (tests/support/check_html.py).
    static std::string CheckHtml(const fs::path& page, int* exitCode) {
        // The script's exit code goes to *exitCode, and its output is returned for the tests to
        // search, such as the "svg=2" and hint codes below.
        return Shell("python3 '" DBPROBE_SOURCE_DIR "/tests/support/check_html.py' '" +
                         page.string() + "' 2>&1",
                     exitCode);
    }

    // Kept for scripts/test, which renders them in a browser.
    static void KeepArtifact(const fs::path& page, const std::string& name) {
        // Errors go into error_code and are ignored, so a missing artifact directory never fails a
        // test.
        std::error_code error;
        fs::create_directories(DBPROBE_TEST_ARTIFACTS, error);
        fs::copy_file(page, fs::path(DBPROBE_TEST_ARTIFACTS) / name,
                      fs::copy_options::overwrite_existing, error);
    }

    fs::path dir_;
};

// Each failure signature gives its hint, printed after the verdict and in the
// report, with the exact setting to change.
TEST_F(ReportTest, KnownFailuresGiveTheirHints) {
    struct Case {
        const char* dsn;
        // The name DsnAvailable must find before the case runs; null for the unknown data source,
        // which always runs.
        const char* needs;
        const char* code;
        const char* sqlState;
        const char* names;  // the setting the sentence must name
    } cases[] = {
        {"dbprobe-pg-default", "dbprobe-pg", "pg-client-encoding", "22021",
         "ConnSettings = SET client_encoding TO 'WIN1250'"},
        {"dbprobe-maria-default", "dbprobe-maria", "mariadb-charset", "22008", "CHARSET = cp1250"},
        {"dbprobe-no-such-source", nullptr, "unknown-data-source", "IM002", "dbprobe-sqlite"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dsn);
        if (c.needs != nullptr && !testing::DsnAvailable(c.needs)) {
            // A server that is not up skips its case locally but counts as a failure in CI.
            if (testing::InCi()) ADD_FAILURE() << c.needs << " is not up in CI";
            continue;
        }
        const CliRun run = Cli(c.dsn, "--rows 20");
        EXPECT_EQ(run.exitCode, 1) << run.output.substr(0, 2000);
        const nlohmann::json* hint = run.Hint(c.code);
        ASSERT_NE(hint, nullptr) << run.report["hints"].dump();
        EXPECT_EQ((*hint)["sqlstate"], c.sqlState);
        EXPECT_NE((*hint)["text"].get<std::string>().find(c.names), std::string::npos)
            << (*hint)["text"];
        EXPECT_GT((*hint)["errors"].get<int>(), 0);
        // Printed after the verdict.
        const std::size_t verdict = run.output.find("verdict: failed");
        ASSERT_NE(verdict, std::string::npos);
        EXPECT_NE(run.output.find(std::string("hint ") + c.code + ": ", verdict),
                  std::string::npos);
        // The old keys stay.
        for (const char* key : {"verdict", "data_source", "dbms_name", "steps", "errors",
                                "rows_written", "rows_deleted", "national_text"})
            EXPECT_TRUE(run.report.contains(key)) << key;
    }
}

// A user who may read and write but not create tables: the hint names the
// grant, on both servers.
TEST_F(ReportTest, AUserWithoutCreateRightsIsToldWhichGrantIsMissing) {
    // Counts the servers reached; the test is skipped only when neither is up.
    int tried = 0;
    if (testing::DsnAvailable("dbprobe-pg")) {
        ++tried;
        // Dropped before and after the run, so a role left by an interrupted run does not stop the
        // CREATE ROLE.
        PgAdmin("DROP OWNED BY dbprobe_noddl; DROP ROLE IF EXISTS dbprobe_noddl");
        PgAdmin(
            "CREATE ROLE dbprobe_noddl LOGIN PASSWORD 'noddl-pw'; "
            "REVOKE CREATE ON SCHEMA public FROM PUBLIC; "
            "GRANT CONNECT ON DATABASE dbprobe TO dbprobe_noddl");
        // The user name and password follow the data source name, separated by commas.
        const CliRun run = Cli("dbprobe-pg,dbprobe_noddl,noddl-pw", "--rows 5");
        PgAdmin("DROP OWNED BY dbprobe_noddl; DROP ROLE IF EXISTS dbprobe_noddl");
        const nlohmann::json* hint = run.Hint("no-create-privilege");
        ASSERT_NE(hint, nullptr) << run.output.substr(0, 3000);
        EXPECT_EQ((*hint)["sqlstate"], "42501");
        EXPECT_EQ((*hint)["step"], "create");
        EXPECT_NE((*hint)["text"].get<std::string>().find("GRANT CREATE ON SCHEMA public"),
                  std::string::npos);
        // The password must show up neither in the printed output nor on the page.
        EXPECT_EQ(run.output.find("noddl-pw"), std::string::npos);
        EXPECT_EQ(Read(run.html).find("noddl-pw"), std::string::npos);
    }
    if (testing::DsnAvailable("dbprobe-maria")) {
        ++tried;
        // Only data rights on dbprobe.* are granted, with no CREATE, to a user bound to host
        // 127.0.0.1.
        MariaAdmin(
            "DROP USER IF EXISTS 'dbprobe_noddl'@'127.0.0.1'; "
            "CREATE USER 'dbprobe_noddl'@'127.0.0.1' IDENTIFIED BY 'noddl-pw'; "
            "GRANT SELECT, INSERT, UPDATE, DELETE ON dbprobe.* TO 'dbprobe_noddl'@'127.0.0.1'");
        const CliRun run = Cli("dbprobe-maria,dbprobe_noddl,noddl-pw", "--rows 5");
        MariaAdmin("DROP USER IF EXISTS 'dbprobe_noddl'@'127.0.0.1'");
        const nlohmann::json* hint = run.Hint("no-create-privilege");
        ASSERT_NE(hint, nullptr) << run.output.substr(0, 3000);
        EXPECT_EQ((*hint)["step"], "create");
        EXPECT_NE((*hint)["text"].get<std::string>().find("GRANT CREATE"), std::string::npos);
    }
    if (tried == 0) {
        if (testing::InCi()) FAIL() << "no server is up in CI";
        GTEST_SKIP() << "no server is up";
    }
}

// psqlODBC reading every row of the numbering read's result makes the insert
// loop slow down as the table grows; with the result read through a cursor it
// does not, and no hint says so.
TEST_F(ReportTest, AGrowingNumberingReadIsNamedOnlyWithoutDeclareFetch) {
    DBPROBE_REQUIRE_DSN("dbprobe-pg");
    // The same 2000 rows against both data sources; the figures are printed for a person reading
    // the log, before any check can stop the test.
    const CliRun plain = Cli("dbprobe-pg", "--rows 2000");
    const CliRun declare = Cli("dbprobe-pg-declare", "--rows 2000");
    const nlohmann::json& p = plain.report["latency"]["growth"];
    const nlohmann::json& d = declare.report["latency"]["growth"];
    std::printf(
        "[ figures ] 2000 rows, numbering read first/last tenth ms: plain %.3f/%.3f "
        "(%.1fx), declare/fetch %.3f/%.3f (%.1fx); insert loop %.1fx and %.1fx\n",
        p["numbering_read"]["first_tenth_ms"].get<double>(),
        p["numbering_read"]["last_tenth_ms"].get<double>(),
        p["numbering_read"]["factor"].get<double>(),
        d["numbering_read"]["first_tenth_ms"].get<double>(),
        d["numbering_read"]["last_tenth_ms"].get<double>(),
        d["numbering_read"]["factor"].get<double>(), p["insert_loop"]["factor"].get<double>(),
        d["insert_loop"]["factor"].get<double>());
    EXPECT_EQ(plain.exitCode, 0) << plain.output.substr(0, 2000);
    EXPECT_EQ(declare.exitCode, 0) << declare.output.substr(0, 2000);
    // The plain run's insert loop must be flagged as growing, and its hint must name both
    // settings.
    EXPECT_TRUE(p["insert_loop"]["growing"].get<bool>());
    const nlohmann::json* hint = plain.Hint("numbering-read-growth");
    ASSERT_NE(hint, nullptr) << plain.report["hints"].dump();
    const std::string text = (*hint)["text"];
    EXPECT_NE(text.find("UseDeclareFetch = 1"), std::string::npos) << text;
    EXPECT_NE(text.find("Fetch = 1"), std::string::npos) << text;
    EXPECT_NE(plain.output.find("hint numbering-read-growth:"), std::string::npos);

    EXPECT_EQ(declare.Hint("numbering-read-growth"), nullptr) << declare.report["hints"].dump();
    // A large --rows: both loops ran it in full.
    for (const CliRun* run : {&plain, &declare}) {
        EXPECT_EQ(run->report["rows_written"], 2000);
        EXPECT_EQ(run->report["rows_deleted"], 2000);
        EXPECT_EQ(run->report["latency"]["operations"]["numbering_read"]["count"], 2000);
        EXPECT_NE(run->output.find("(2000/2000)"), std::string::npos);
    }
    // The cursor read must grow less than half as much; for example, a plain factor of 6.0
    // requires the declare/fetch factor to be below 3.0.
    EXPECT_LT(d["numbering_read"]["factor"].get<double>(),
              p["numbering_read"]["factor"].get<double>() / 2);
}

// --rows, small (the large one is the growth test's): the loops run N times
// and the statuses say so; the latency counts follow.
TEST_F(ReportTest, RowsSetsTheLengthOfBothLoops) {
    DBPROBE_REQUIRE_DSN("dbprobe-sqlite");
    // With 1 and 3 rows, every count must follow the number given.
    for (int rows : {1, 3}) {
        SCOPED_TRACE(rows);
        const CliRun run = Cli("dbprobe-sqlite", "--rows " + std::to_string(rows));
        const std::string n = std::to_string(rows);
        EXPECT_EQ(run.exitCode, 0) << run.output.substr(0, 2000);
        EXPECT_EQ(run.report["rows"], rows);
        EXPECT_EQ(run.report["rows_written"], rows);
        EXPECT_EQ(run.report["rows_deleted"], rows);
        EXPECT_EQ(run.report["national_text"]["rows_matched"], rows);
        EXPECT_NE(run.output.find("Zapisuji data do tabulky (" + n + "/" + n + ")"),
                  std::string::npos);
        // The delete status is checked at its first step, "(1/n)".
        EXPECT_NE(run.output.find("Mažu data z tabulky (1/" + n + ")"), std::string::npos);
        // The 1000 of a run without --rows must not appear anywhere in the output.
        EXPECT_EQ(run.output.find("/1000)"), std::string::npos);
        const nlohmann::json& ops = run.report["latency"]["operations"];
        EXPECT_EQ(ops["numbering_read"]["count"], rows);
        EXPECT_EQ(ops["insert"]["count"], rows);
        EXPECT_EQ(ops["delete"]["count"], rows);
        // Operations done once per run count 1, whatever the number of rows.
        for (const char* once : {"connect", "create", "open", "close", "remove"})
            EXPECT_EQ(ops[once]["count"], 1) << once;
    }
}

// A passing and a failing run as pages: the parser reads them whole, they
// fetch nothing, they carry the hint, the charts and the masked source.
TEST_F(ReportTest, TheHtmlPageStandsAloneAndCarriesTheRun) {
    struct Case {
        const char* dsn;
        const char* needs;
        const char* artifact;
        const char* hintCode;
    } cases[] = {
        {"dbprobe-maria", "dbprobe-maria", "report-maria-passed.html", nullptr},
        {"dbprobe-pg-default", "dbprobe-pg", "report-pg-default-failed.html", "pg-client-encoding"},
        {"dbprobe-sqlite,someone,p<&>w", "dbprobe-sqlite", "report-sqlite-masked.html", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dsn);
        if (!testing::DsnAvailable(c.needs)) {
            if (testing::InCi()) ADD_FAILURE() << c.needs << " is not up in CI";
            continue;
        }
        const CliRun run = Cli(c.dsn, "--rows 300");
        int parsed = -1;
        const std::string check = CheckHtml(run.html, &parsed);
        EXPECT_EQ(parsed, 0) << check;
        // "svg=2" in the script's output is taken as the page's two charts.
        EXPECT_NE(check.find("svg=2"), std::string::npos) << check;
        const std::string page = Read(run.html);
        EXPECT_NE(page.find("CREATE TABLE Test_Korvelandix"), std::string::npos);
        EXPECT_NE(page.find(run.report["verdict"].get<std::string>()), std::string::npos);
        EXPECT_EQ(page.find("p<&>w"), std::string::npos);
        EXPECT_EQ(page.find("p&lt;&amp;&gt;w"), std::string::npos);
        if (c.hintCode != nullptr) {
            EXPECT_NE(check.find(c.hintCode), std::string::npos) << check;
        }
        KeepArtifact(run.html, c.artifact);
    }
}

// The window program, on the scripted window services: its run leaves the
// JSON and HTML report in the state directory, the window's texts unchanged.
TEST_F(ReportTest, AWindowRunLeavesItsTwoReports) {
    DBPROBE_REQUIRE_DSN("dbprobe-sqlite");
    // Settings are reset before and after, so the window run reads only the scoped configuration.
    testing::ScopedConfigDir config{"report-window"};
    platform::ResetSettings();
    auto services = std::make_unique<platform::ScriptedWindowServices>();
    platform::ScriptedWindowServices* screen = services.get();
    platform::InstallServices(std::move(services));
    const fs::path state = dir_ / "state";
    // Points the state directory into dir_, so the reports land in dir_/state/dbprobe/reports and
    // are removed by TearDown.
    setenv("XDG_STATE_HOME", state.c_str(), 1);
    RunKeeper keeper;
    // The keeper records the files the run leaves; it is detached again right after the run.
    SetRunObserver(&keeper);
    Globals().dataSource.Assign("dbprobe-sqlite");
    // The scripted Accepted event on control 13 is the window's only input.
    screen->ScriptNextWindow({{platform::event::Accepted, 13}});
    EXPECT_EQ(RunProgram(), 0);
    SetRunObserver(nullptr);
    unsetenv("XDG_STATE_HOME");
    bool thousand = false;
    // A run without --rows must have shown "(1000/1000)" in control 8 on some redisplay.
    for (const auto& s : screen->Redisplays()) {
        auto it = s.texts.find(8);
        if (it != s.texts.end() && it->second.find("(1000/1000)") != std::string::npos)
            thousand = true;
    }
    platform::RemoveServices();
    platform::ResetSettings();
    odbc::EndProgram();

    EXPECT_TRUE(thousand);
    const fs::path reports = state / "dbprobe" / "reports";
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(reports))
        names.push_back(entry.path().filename().string());
    // Exactly two files: Kept() lists the JSON first and the HTML second, as they are read below.
    ASSERT_EQ(names.size(), 2u);
    ASSERT_EQ(keeper.Kept().size(), 2u);
    const nlohmann::json report = nlohmann::json::parse(Read(keeper.Kept()[0]));
    EXPECT_EQ(report["verdict"], "passed");
    EXPECT_EQ(report["rows_written"], 1000);
    EXPECT_EQ(report["latency"]["operations"]["insert"]["count"], 1000);
    int parsed = -1;
    // The comma operator runs CheckHtml first, then compares the exit code it stored.
    EXPECT_EQ((CheckHtml(keeper.Kept()[1], &parsed), parsed), 0);
}

}  // namespace
}  // namespace dbprobe::app

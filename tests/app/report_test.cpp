// The pieces of a run's report that need no server: the hint table, the
// latency figures and growth, the chart, the page's escaping, and how the
// window program keeps its reports.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "app/report/hints.h"
#include "app/report/html_report.h"
#include "app/report/kept_reports.h"
#include "app/report/latency.h"
#include "app/report/run_record.h"

namespace dbprobe::app {
namespace {

namespace fs = std::filesystem;

// Each case gives a server name, driver file, step, SQLSTATE and message, and the hint code
// FindHints must return. The same SQLSTATE gives a hint for one server and none for another, and
// "already exists" counts only in the create step. So the server name, the driver and the step
// take part in the match, not the state alone.
TEST(HintsTest, EachSignatureGivesItsHint) {
    struct Case {
        const char* dbms;
        const char* driver;
        const char* step;
        const char* sqlState;
        const char* message;
        const char* code;  // nullptr: no hint
    } cases[] = {
        {"PostgreSQL", "psqlodbca.so", "insert", "22021",
         "ERROR: invalid byte sequence for encoding \"UTF8\": 0xc4 0xc1", "pg-client-encoding"},
        // 22021 from another server is not PostgreSQL's client encoding.
        {"SQLite", "libsqlite3odbc.so", "insert", "22021", "", nullptr},
        {"MariaDB", "libmaodbc.so", "insert", "22008", "Incorrect string value: '\\xC4'",
         "mariadb-charset"},
        {"MariaDB", "libmaodbc.so", "insert", "HY000", "Incorrect string value: '\\xC4'",
         "mariadb-charset"},
        {"", "", "create", "42000",
         "CREATE command denied to user 'u'@'127.0.0.1' for table `dbprobe`.`Test_Korvelandix`",
         "no-create-privilege"},
        {"", "", "create", "42501", "ERROR: permission denied for schema public",
         "no-create-privilege"},
        {"", "", "create", "IM002", "Data source name not found", "unknown-data-source"},
        {"", "", "create", "28P01", "password authentication failed", "login-refused"},
        {"", "", "create", "28000", "Access denied for user", "login-refused"},
        {"", "", "create", "08001", "Could not connect to the server", "server-unreachable"},
        {"PostgreSQL", "psqlodbca.so", "insert", "08S01", "server closed the connection",
         "server-unreachable"},
        {"MariaDB", "libmaodbc.so", "insert", "HYT00", "Query timeout", "timeout"},
        {"PostgreSQL", "psqlodbca.so", "create", "42P07",
         "ERROR: relation \"test_korvelandix\" already exists", "table-exists"},
        {"MariaDB", "libmaodbc.so", "create", "42S01", "Table 'Test_Korvelandix' already exists",
         "table-exists"},
        // "already exists" outside CREATE is something else.
        {"MariaDB", "libmaodbc.so", "insert", "23000", "Duplicate entry; already exists", nullptr},
        {"PostgreSQL", "psqlodbca.so", "insert", "HY000", "something new", nullptr},
    };
    for (const Case& c : cases) {
        // The case table has no names, so the state and message label any failure.
        SCOPED_TRACE(std::string(c.sqlState) + " " + c.message);
        HintFacts facts;
        facts.dbmsName = c.dbms;
        facts.driverName = c.driver;
        // The same error is given twice, so the case also checks that identical errors fold into
        // one hint whose errors count is 2.
        facts.errors = {{c.step, c.sqlState, c.message}, {c.step, c.sqlState, c.message}};
        const std::vector<Hint> hints = FindHints(facts);
        if (c.code == nullptr) {
            // The streamed code is evaluated only when the expectation fails, that is when hints
            // is non-empty, so front() never runs on an empty vector.
            EXPECT_TRUE(hints.empty()) << hints.front().code;
            continue;
        }
        ASSERT_EQ(hints.size(), 1u);  // one hint for the repeated error
        EXPECT_EQ(hints[0].code, c.code);
        EXPECT_EQ(hints[0].errors, 2);
        EXPECT_EQ(hints[0].step, c.step);
        EXPECT_EQ(hints[0].sqlState, c.sqlState);
        // No opening brace may reach the hint text shown to the user.
        EXPECT_EQ(hints[0].text.find('{'), std::string::npos) << hints[0].text;
    }
}

// For an unknown data source, the hint text lists the known names joined by ", " in the order
// given.
TEST(HintsTest, TheUnknownDataSourceHintListsTheKnownOnes) {
    HintFacts facts;
    facts.errors = {{"create", "IM002", "Data source name not found"}};
    facts.knownDsns = {"firma", "sklad"};
    const std::vector<Hint> hints = FindHints(facts);
    ASSERT_EQ(hints.size(), 1u);
    EXPECT_NE(hints[0].text.find("firma, sklad"), std::string::npos) << hints[0].text;
}

// Hints that come from facts rather than from errors: growth of the numbering read and the insert
// loop, and national text that came back changed. None of these hints counts any errors.
TEST(HintsTest, ChangedTextAndGrowthHaveTheirOwnHints) {
    // The last tenth of rows is about 21 times slower than the first, and the growing flag is set.
    Growth growing;
    growing.samples = 2000;
    growing.firstTenthMs = 0.7;
    growing.lastTenthMs = 14.9;
    growing.factor = 21.3;
    growing.growing = true;
    struct Case {
        const char* driver;
        bool changed;
        bool grows;
        std::vector<std::string> codes;
        const char* names;
    } cases[] = {
        {"psqlodbca.so", false, true, {"numbering-read-growth"}, "UseDeclareFetch = 1"},
        {"libmaodbc.so", false, true, {"numbering-read-growth"}, "14.90 ms"},
        {"libmaodbc.so", true, false, {"national-text-changed"}, "CHARSET = cp1250"},
        {"libmaodbc.so", false, false, {}, ""},
    };
    // Both drivers get the same growth code, but different wording. One names a driver setting;
    // the other quotes the last-tenth figure with two decimals, so 14.9 prints as "14.90 ms".
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        HintFacts facts;
        facts.driverName = c.driver;
        facts.textChanged = c.changed;
        // The same growth is given to both loops, so a case either has growth everywhere or
        // nowhere.
        if (c.grows) facts.insertLoop = facts.numberingRead = growing;
        const std::vector<Hint> hints = FindHints(facts);
        ASSERT_EQ(hints.size(), c.codes.size());
        for (std::size_t i = 0; i < hints.size(); ++i) {
            EXPECT_EQ(hints[i].code, c.codes[i]);
            EXPECT_NE(hints[i].text.find(c.names), std::string::npos) << hints[i].text;
            EXPECT_EQ(hints[i].errors, 0);
        }
    }
}

// Checks every rule in the table, not only the ones the other cases reach: a non-empty code
// without spaces, and a text over 40 characters.
TEST(HintsTest, EveryRuleHasACodeAndACzechSentence) {
    for (const HintRule& rule : HintRules()) {
        EXPECT_FALSE(rule.code.empty());
        EXPECT_GT(rule.text.size(), 40u) << rule.code;
        EXPECT_EQ(rule.code.find(' '), std::string_view::npos) << rule.code;
    }
}

// With nearest rank, the values 1..100 give the value p for percentile p. One element is returned
// for any p, and an empty input gives 0.
TEST(LatencyTest, PercentilesAreNearestRank) {
    std::vector<std::int64_t> sorted;
    for (int i = 1; i <= 100; ++i) sorted.push_back(i);
    EXPECT_EQ(Percentile(sorted, 50), 50);
    EXPECT_EQ(Percentile(sorted, 95), 95);
    EXPECT_EQ(Percentile(sorted, 99), 99);
    EXPECT_EQ(Percentile(sorted, 100), 100);
    EXPECT_EQ(Percentile({7}, 99), 7);
    EXPECT_EQ(Percentile({}, 50), 0);

    // Samples go in as nanoseconds, out of order. Figures sorts them: 3+1+2 ms make 6,000,000 ns,
    // which is 0.006 s; the median is 2 ms and the maximum 3 ms.
    Latency l;
    l.Reserve(3);
    for (std::int64_t ns : {3'000'000, 1'000'000, 2'000'000}) l.Add(OperationKind::Insert, ns);
    const KindFigures f = l.Figures(OperationKind::Insert);
    EXPECT_EQ(f.count, 3);
    EXPECT_DOUBLE_EQ(f.totalSeconds, 0.006);
    EXPECT_DOUBLE_EQ(f.p50Ms, 2.0);
    EXPECT_DOUBLE_EQ(f.maxMs, 3.0);
    // A kind that never got a sample reports count 0.
    EXPECT_EQ(l.Figures(OperationKind::Delete).count, 0);
}

TEST(LatencyTest, GrowthComparesTheLastTenthWithTheFirst) {
    // Builds a series of n rows from a per-row time in milliseconds, stored as nanoseconds.
    auto series = [](int n, auto msOfRow) {
        std::vector<std::int64_t> v;
        for (int i = 0; i < n; ++i) v.push_back(static_cast<std::int64_t>(msOfRow(i) * 1e6));
        return v;
    };
    // Growth needs the last tenth to be clearly above the first. Periodic spikes, a faster end, 50
    // rows, or times rising only from 0.01 to about 0.11 ms all count as not growing; the last
    // shows there is an absolute floor, not only a ratio.
    struct Case {
        const char* what;
        std::vector<std::int64_t> rows;
        bool growing;
    } cases[] = {
        {"linear per row (quadratic total)", series(1000, [](int i) { return 0.5 + 0.01 * i; }),
         true},
        {"flat", series(1000, [](int) { return 1.0; }), false},
        {"flat with spikes", series(1000, [](int i) { return i % 7 == 0 ? 40.0 : 1.0; }), false},
        {"faster at the end", series(1000, [](int i) { return i < 500 ? 4.0 : 1.0; }), false},
        {"too few rows", series(50, [](int i) { return 0.5 + i; }), false},
        {"growing but under the noise floor", series(1000, [](int i) { return 0.01 + 0.0001 * i; }),
         false},
    };
    for (const Case& c : cases) {
        const Growth g = GrowthOfSeries(c.rows);
        EXPECT_EQ(g.growing, c.growing)
            << c.what << ": " << g.firstTenthMs << " -> " << g.lastTenthMs;
    }
    // For 1000 rows the first tenth is rows 0 to 99, centred on index 49.5, giving 0.5 + 0.495 =
    // 0.995 ms. The last tenth is rows 900 to 999, centred on 949.5, giving 9.995 ms.
    const Growth g = GrowthOfSeries(cases[0].rows);
    EXPECT_NEAR(g.firstTenthMs, 0.5 + 0.01 * 49.5, 0.01);
    EXPECT_NEAR(g.lastTenthMs, 0.5 + 0.01 * 949.5, 0.01);
}

// RowSeries adds the two kinds index by index. Row 0 is 100,000 + 1,000,000 = 1,100,000 ns.
TEST(LatencyTest, ALoopsRowIsItsTwoOperations) {
    Latency l;
    l.Reserve(200);
    for (int i = 0; i < 200; ++i) {
        // The numbering read rises by 20 µs per row, from 0.1 ms to 4.08 ms at row 199; the insert
        // stays flat at 1 ms.
        l.Add(OperationKind::NumberingRead, 100'000 + 20'000LL * i);
        l.Add(OperationKind::Insert, 1'000'000);
    }
    const std::vector<std::int64_t> rows =
        l.RowSeries(OperationKind::NumberingRead, OperationKind::Insert);
    ASSERT_EQ(rows.size(), 200u);
    EXPECT_EQ(rows[0], 1'100'000);
    EXPECT_TRUE(l.GrowthOf(OperationKind::NumberingRead).growing);
    // Reports growing even though the inserts alone are flat.
    EXPECT_TRUE(l.InsertLoopGrowth().growing);
    // The delete loop has no rows here, so it does not count as growing.
    EXPECT_FALSE(l.DeleteLoopGrowth().growing);  // no rows
}

TEST(HtmlReportTest, TheChartDrawsEverySeriesAndStaysWithinItsBox) {
    std::vector<std::int64_t> a, b;
    for (int i = 0; i < 5000; ++i) {
        a.push_back(1'000'000 + 1000LL * i);
        // A single row at index 4000 takes 900 ms; every other row of b takes 0.5 ms.
        b.push_back(i == 4000 ? 900'000'000 : 500'000);  // one slow row
    }
    // The label holds HTML special characters, which must come out escaped in the SVG text.
    const std::string svg = LatencyChart({{"a <&>", "#123456", &a}, {"b", "#654321", &b}});
    // rfind with position 0 is a prefix test: the output starts with the svg element itself.
    EXPECT_EQ(svg.rfind("<svg ", 0), 0u);
    EXPECT_EQ(svg.find("a <&>"), std::string::npos);
    EXPECT_NE(svg.find("a &lt;&amp;&gt;"), std::string::npos);
    // Counts polyline elements; each series with rows gives one.
    std::size_t polylines = 0;
    for (std::size_t at = svg.find("<polyline"); at != std::string::npos;
         at = svg.find("<polyline", at + 1))
        ++polylines;
    EXPECT_EQ(polylines, 2u);
    // The x axis is labelled with the last row number, 5000.
    EXPECT_NE(svg.find(">5000<"), std::string::npos);  // the last row
    // The lone slow row (900 ms) does not set the scale: medians of runs of rows.
    EXPECT_EQ(svg.find(">900"), std::string::npos);
    // With 10 as a second argument, the chart still draws the 5000-row series as a line.
    EXPECT_NE(LatencyChart({{"none", "#000", &a}}, 10).find("polyline"), std::string::npos);
    const std::vector<std::int64_t> empty;
    // A series with no rows gives no polyline.
    EXPECT_EQ(LatencyChart({{"none", "#000", &empty}}).find("polyline"), std::string::npos);
}

TEST(HtmlReportTest, EverythingFromTheServerIsEscaped) {
    // The third comma field of the data source is a password. It must show as eight asterisks,
    // while the rest of the field is escaped like any server text.
    RunRecord record("dsn<b>,user,se<cr>et", 10);
    record.dbmsName = "<script>alert(1)</script>";
    record.errors.push_back({"create", 90, "x", "42000", "near \"<table>\" & more"});
    const std::string page = HtmlReport(record);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_NE(page.find("&lt;script&gt;"), std::string::npos);
    EXPECT_NE(page.find("near &quot;&lt;table&gt;&quot; &amp; more"), std::string::npos);
    EXPECT_EQ(page.find("se<cr>et"), std::string::npos);
    EXPECT_NE(page.find("dsn&lt;b&gt;,user,********"), std::string::npos);
    // The first "http" on the page is the SVG namespace URI, so the page contains no other address
    // before it.
    EXPECT_EQ(page.find("http"), page.find("http://www.w3.org/2000/svg"));  // only the namespace
}

// Each test gets a temporary directory of its own, named with the process id so that parallel test
// processes do not share it. The directory is removed both before and after the test.
class KeptReportsTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("dbprobe-kept-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        // Names are bare file names, sorted, so the oldest report comes first.
        for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path dir_;
};

// KeepReports writes a JSON and an HTML file per run, named by start time. It removes the oldest
// reports beyond the limit of 20 runs and leaves other files alone.
TEST_F(KeptReportsTest, RunsAreNamedByStartTimeAndOnlyTheNewestAreKept) {
    // A file of someone else's stays.
    fs::create_directories(dir_);
    // A file that is not a report must survive the pruning.
    std::ofstream(dir_ / "notes.txt") << "mine";
    // The loop makes 23 runs, minutes 10 to 32, against a limit of 20.
    for (int minute = 10; minute < 33; ++minute) {
        RunRecord record("dsn,user,Secret9", 1);
        // In the file name, the colons and the zone offset are dropped from the start time.
        record.startedAt = "2026-03-01T08:" + std::to_string(minute) + ":05+0100";
        const std::vector<fs::path> written = KeepReports(record, dir_, "dsn,user,Secret9", 20);
        ASSERT_EQ(written.size(), 2u);
        EXPECT_EQ(written[0].filename(),
                  "dbprobe-2026-03-01T08" + std::to_string(minute) + "05.json");
        EXPECT_EQ(written[1].extension(), ".html");
    }
    const std::vector<std::string> names = Names();
    // 20 runs times two files, plus notes.txt, makes 41.
    ASSERT_EQ(names.size(), 41u);  // 20 runs, two files each, and notes.txt
    // Within the oldest kept run, the .html name sorts before the .json one.
    EXPECT_EQ(names.front(), "dbprobe-2026-03-01T081305.html");  // 10, 11, 12 went
    // "notes.txt" sorts after every "dbprobe-" name.
    EXPECT_EQ(names.back(), "notes.txt");

    // Two runs in one second both stay; the password is in neither file.
    RunRecord again("dsn,user,Secret9", 1);
    // The same second as the last run of the loop, so the new files get a "-2" suffix instead of
    // overwriting.
    again.startedAt = "2026-03-01T08:32:05+0100";
    const std::vector<fs::path> second = KeepReports(again, dir_, "dsn,user,Secret9", 20);
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[0].filename(), "dbprobe-2026-03-01T083205-2.json");
    // Reads each written file whole and checks that the password typed in the data source is
    // absent.
    for (const fs::path& p : second) {
        std::ifstream in(p);
        std::stringstream all;
        all << in.rdbuf();
        EXPECT_EQ(all.str().find("Secret9"), std::string::npos) << p;
    }
}

// ReportDirectory uses XDG_STATE_HOME only when it is absolute. Otherwise it uses
// HOME/.local/state. Either way it appends dbprobe/reports.
TEST(ReportDirectoryTest, StateHomeElseHome) {
    // Both variables are saved first and restored at the end, so later tests see the environment
    // unchanged.
    const char* oldState = std::getenv("XDG_STATE_HOME");
    const std::string keptState = oldState != nullptr ? oldState : "";
    const std::string keptHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    setenv("XDG_STATE_HOME", "/var/tmp/st", 1);
    EXPECT_EQ(ReportDirectory(), fs::path("/var/tmp/st/dbprobe/reports"));
    setenv("XDG_STATE_HOME", "relative", 1);  // not absolute: ignored
    setenv("HOME", "/home/u", 1);
    EXPECT_EQ(ReportDirectory(), fs::path("/home/u/.local/state/dbprobe/reports"));
    unsetenv("XDG_STATE_HOME");
    EXPECT_EQ(ReportDirectory(), fs::path("/home/u/.local/state/dbprobe/reports"));
    setenv("HOME", keptHome.c_str(), 1);
    if (oldState != nullptr)
        setenv("XDG_STATE_HOME", keptState.c_str(), 1);
    else
        unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace dbprobe::app

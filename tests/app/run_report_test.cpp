// The headless runner's report: secrets kept out, the verdict from how the
// run ended.

#include "app/cli/run_report.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace dbprobe::app {
namespace {

// The forms themselves are tabled with the masking rule; here: the report
// shows the data source through it.
TEST(RunReportTest, TheDataSourceIsShownMasked) {
    // Covers both forms the data source can be typed in: a comma list, and a key=value string
    // whose braced password contains a semicolon.
    for (const char* typed : {"mydsn,sa,secret", "DSN=x;uid=sa;password={se;cret}"}) {
        const RunReport report(typed);
        const std::string json = report.Json();
        EXPECT_EQ(json.find("secret"), std::string::npos) << json;
        // The semicolon inside the braces must not end the masked value early.
        EXPECT_EQ(json.find("se;cret"), std::string::npos) << json;
        EXPECT_NE(json.find("********"), std::string::npos) << json;
    }
}

// How the run ended sets the verdict. Finishing without errors passes with exit 0, and errors or
// changed text fail it with exit 1. A halt before the end gives "stopped" and exits with the
// halt's code. A halt with code 0 gives "fatal" and exit 3.
TEST(RunReportTest, TheVerdictFollowsHowTheRunEnded) {
    struct Case {
        const char* what;
        bool finished;
        bool errors;
        bool mismatch;
        int halt;  // -1 none
        const char* verdict;
        int exitCode;
    };
    const Case cases[] = {
        {"clean", true, false, false, -1, "passed", 0},
        {"prompts answered", true, true, false, -1, "failed", 1},
        {"the text came back changed", true, false, true, -1, "failed", 1},
        {"stopped at a prompt", false, true, false, 5, "stopped", 5},
        {"fatal framework error", false, false, false, 0, "fatal", 3},
    };
    for (const Case& c : cases) {
        RunReport report("dsn");
        report.RowRead("abc", "abc");
        // The text read differs from the text written, and first_mismatch records the bytes read
        // in hex.
        if (c.mismatch) report.RowRead("ab?", "abc");
        if (c.finished) report.Finished(c.errors);
        if (c.halt >= 0) report.Halted(c.halt);
        EXPECT_EQ(report.Verdict(), c.verdict) << c.what;
        EXPECT_EQ(report.ExitCode(), c.exitCode) << c.what;
        const nlohmann::json j = nlohmann::json::parse(report.Json());
        EXPECT_EQ(j["verdict"], c.verdict);
        if (c.mismatch) {
            EXPECT_EQ(j["national_text"]["first_mismatch"], "61 62 3f");
        } else {
            EXPECT_TRUE(j["national_text"]["first_mismatch"].is_null());
        }
    }
}

// The delete step passes only when it removes as many rows as were written; fewer or more fails
// it. A halt marks it "stopped", and the step after it stays "not run".
TEST(RunReportTest, StepStatusesSayWhatHappened) {
    struct Case {
        const char* what;
        int written, deleted;
        int halt;  // -1 none: the run reached its verdict
        const char* deleteStatus;
        const char* verdict;
    };
    const Case cases[] = {
        {"every row deleted", 3, 3, -1, "passed", "passed"},
        {"the delete loop ended early without a prompt", 3, 1, -1, "failed", "failed"},
        {"stopped inside the delete loop", 3, 1, 5, "stopped", "stopped"},
        {"a row written twice came back in the delete loop", 3, 4, -1, "failed", "failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        RunReport report("dsn");
        report.StepStarted("insert");
        for (int i = 0; i < c.written; ++i) report.RowWritten();
        report.StepEnded("insert", true);
        report.StepStarted("delete");
        for (int i = 0; i < c.deleted; ++i) report.RowDeleted();
        // A halted run gets neither StepEnded nor Finished, just as a stopped run would.
        if (c.halt >= 0) {
            report.Halted(c.halt);
        } else {
            report.StepEnded("delete", true);
            report.Finished(false);
        }
        const nlohmann::json j = nlohmann::json::parse(report.Json());
        EXPECT_EQ(j["steps"][2]["status"], "passed");
        EXPECT_EQ(j["steps"][3]["name"], "delete");
        EXPECT_EQ(j["steps"][3]["status"], c.deleteStatus);
        EXPECT_EQ(j["steps"][4]["status"], "not run");
        EXPECT_EQ(report.Verdict(), c.verdict);
    }
}

}  // namespace
}  // namespace dbprobe::app

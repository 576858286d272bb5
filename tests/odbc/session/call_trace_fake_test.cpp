// The ODBC call trace as it reaches the log: one line per call, with the
// clock, process and thread fixed so the lines can be compared whole.

#include <gtest/gtest.h>
#include <sqlext.h>

#include <functional>
#include <sstream>

#include "odbc/dispatch/operation.h"
#include "odbc/session/diagnostics.h"
#include "odbc/session/environment.h"
#include "odbc/session/session.h"
#include "odbc/session/statement_calls.h"
#include "odbc/session/trace_logger.h"
#include "odbc/session/trace_text.h"
#include "tests/support/attached_table.h"
#include "tests/support/fake_session.h"
#include "tests/support/trace_capture.h"
#include "tests/support/trace_clock.h"

namespace dbprobe::odbc {
namespace {

using testing::AttachedTable;

// SetUp installs the fake trace clock only after the base setup, and TearDown removes it only
// after the base teardown, so every trace line written in between carries the fixed clock prefix.
class CallTraceTest : public testing::FakeOdbcTest {
protected:
    void SetUp() override {
        FakeOdbcTest::SetUp();
        SetTraceClock(&clock_);
    }
    void TearDown() override {
        FakeOdbcTest::TearDown();
        SetTraceClock(nullptr);
    }
    // The lines written since `from`, without their prefix.
    static std::vector<std::string> LinesAfter(const std::string& text, std::size_t from) {
        // Splits the text from offset `from` and strips a trailing carriage return. It then
        // removes kFakeClockPrefix, so a line without that prefix is kept with a leading "?" and
        // fails the comparison visibly.
        std::vector<std::string> lines;
        std::istringstream in(text.substr(from));
        std::string line;
        const std::string& prefix = testing::kFakeClockPrefix;
        while (std::getline(in, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            lines.push_back(line.rfind(prefix, 0) == 0 ? line.substr(prefix.size()) : "?" + line);
        }
        return lines;
    }
    testing::FakeClock clock_;
};

TEST_F(CallTraceTest, EveryStatementAllocatedIsFreedInTheTrace) {
    testing::TraceCapture trace;
    {
        AttachedTable file("MYDSN");
        ASSERT_EQ(file.Connect(), 0);
        ASSERT_EQ(EnsureStatement(file.State(), file.State().insertStatement), 0);
        file.State().stateFlags |= 1;  // open, as CLOSE requires
        file.Run(op::CLOSE);           // frees both
        ASSERT_EQ(file.Connect(), 0);
        // The last one goes with the file's state.
    }
    const std::string text = trace.Text();
    // The two Connect calls each allocate one statement and EnsureStatement adds the insert
    // statement, so three allocations are expected.
    EXPECT_EQ(trace.Count("Allocating Statement "), 3) << text;
    // Every allocation needs a matching free in the trace, including the statement released when
    // the file goes out of scope at the end of the block.
    EXPECT_EQ(testing::UnfreedStatements(text), std::vector<std::string>{}) << text;
}

TEST_F(CallTraceTest, LinesOfStatementCalls) {
    testing::TraceCapture trace;
    AttachedTable file("MYDSN,sa,secret");
    ASSERT_EQ(file.Connect(), 0);
    Statement& s = file.Main();
    // Builds the handle text the way the trace prints it, so the expected lines can embed it.
    const std::string h = tracetext::Handle(s.hstmt);

    struct Case {
        std::function<void()> call;
        std::vector<std::string> lines;
    };
    SQLLEN rows = 0;
    const Case cases[] = {
        {[&] { ExecuteDirect(s, "DROP TABLE x"); },
         {"Executing Statement " + h + ":DROP TABLE x Time Taken:0.00 secs"}},
        {[&] { Prepare(s, "SELECT 1"); },
         {"Resetting Parameters Statement " + h + " Time Taken:0.00 secs",
          "Preparing Statement " + h + " : SELECT 1 Time Taken:0.00 secs"}},
        {[&] { RowCount(s, &rows); },
         {"Number of rows effected by Statement " + h + " was 0 Time Taken:0.00 secs"}},
        {[&] { SetStatementOption(s, SQL_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON, true); },
         {"Setting Asynchronous calling on for Statement " + h + " Time Taken:0.00 secs"}},
        {[&] {
             // A failure is queued for the next SQLExecDirect. The newline in its message is
             // logged as <0AH>, so the entry stays on one line, and the error line falls between
             // the statement text and the timing.
             Push("SQLExecDirect", SQL_ERROR, "42S02", "[Fake]no such table\nreally");
             ExecuteDirect(s, "DELETE FROM x");
         },
         {"Executing Statement " + h + ":DELETE FROM x",
          "Error Occurred: 42S02 [Fake]no such table<0AH>really", " Time Taken:0.00 secs"}},
        {[&] {
             // Clears the earlier failure so it does not carry into this case.
             ForgetFailure(file.State());
             // The expected lines show this busy error logged twice, each time followed by a
             // period.
             Push("SQLExecDirect", SQL_ERROR, "S1000", OdbcEnvironment::kDefaultBusyMessage, 2);
             ExecuteDirect(s, "UPDATE x");
         },
         {"Executing Statement " + h + ":UPDATE x",
          std::string("Error Occurred: S1000 ") + OdbcEnvironment::kDefaultBusyMessage, ".",
          std::string("Error Occurred: S1000 ") + OdbcEnvironment::kDefaultBusyMessage,
          ". Time Taken:0.00 secs"}},
    };
    for (const Case& c : cases) {
        // Each case compares only the lines written after its own start, measured by the trace
        // size before the call.
        const std::size_t before = trace.Text().size();
        c.call();
        EXPECT_EQ(LinesAfter(trace.Text(), before), c.lines);
    }
}

TEST_F(CallTraceTest, TheConnectLineHidesThePassword) {
    testing::TraceCapture trace;
    AttachedTable file("MYDSN,sa,secret,APP=probe");
    ASSERT_EQ(file.Connect(), 0);
    const std::string text = trace.Text();
    // The comma form is traced as DSN, UID and PWD attributes with the password masked, and the
    // extra APP attribute follows unchanged.
    EXPECT_NE(
        text.find("Connecting to DSN=MYDSN;UID=sa;PWD=********;APP=probe Time Taken:0.00 secs"),
        std::string::npos)
        << text;
    // The typed password must appear nowhere in the trace.
    EXPECT_EQ(text.find("secret"), std::string::npos);
    EXPECT_NE(text.find("Unknown Backend"), std::string::npos);
    EXPECT_NE(text.find("Maximum Statements per connection is 255"), std::string::npos);
}

}  // namespace
}  // namespace dbprobe::odbc

// OPEN against the real drivers and servers.

#include <gtest/gtest.h>

#include "odbc/dispatch/operation.h"
#include "odbc/session/environment.h"
#include "odbc/session/runtime_error_state.h"
#include "odbc/session/statement_calls.h"
#include "odbc/sql/open.h"
#include "tests/support/attached_table.h"
#include "tests/support/test_dsns.h"
#include "tests/support/trace_capture.h"

namespace dbprobe::odbc {
namespace {

using testing::AttachedTable;

// The mode every OPEN in these tests passes.
constexpr std::int64_t kReadWriteDenyWrite = 0x22;

using testing::RunSql;

// Destroys instances of the test table until its declaration is no longer
// counted as verified (the list is process-wide).
void ForgetVerification(const std::string& dsn) {
    for (bool more = true; more;) {
        AttachedTable any(dsn);
        more = VerifiedTableCount(any.table.File()) > 1;
        any.Run(op::DESTROY);
    }
}

// SetUp skips the test when the data source is not configured, then drops any leftover table and
// its verification entries so each OPEN starts unverified; TearDown repeats the cleanup.
class OpenRealTest : public ::testing::TestWithParam<const char*> {
protected:
    void SetUp() override {
        DBPROBE_REQUIRE_DSN(GetParam());
        RunSql(GetParam(), "DROP TABLE Test_Korvelandix");
        ForgetVerification(GetParam());
        ClearErrors();
    }
    void TearDown() override {
        if (testing::DsnAvailable(GetParam())) {
            RunSql(GetParam(), "DROP TABLE Test_Korvelandix");
            ForgetVerification(GetParam());
        }
        EndProgram();
    }
    // Returns the error code of the operation just run.
    static int Run(AttachedTable& table, int operation, Arguments args = {}) {
        table.Run(operation, std::move(args));
        return CurrentErrors().errorCode;
    }
    static int Open(AttachedTable& table) {
        return Run(table, op::OPEN, Arguments::WithNumbers({kReadWriteDenyWrite}));
    }
};

// CREATE then OPEN needs one catalog lookup and one describe SELECT; after CLOSE, a second OPEN
// adds neither.
TEST_P(OpenRealTest, OpensTheCreatedTableWithOneCatalogLookup) {
    testing::TraceCapture trace;
    AttachedTable table(GetParam());
    table.vars.primaryKeyName.Assign("KeyTstCislo");
    table.vars.secondKeyName.Assign("KeyTstNazev");
    ASSERT_EQ(Run(table, op::CREATE), 0) << CurrentErrors().fileErrorText;
    ASSERT_EQ(Open(table), 0) << CurrentErrors().fileErrorCode << " "
                              << CurrentErrors().fileErrorText << "\n"
                              << trace.Text();
    EXPECT_EQ(trace.Count("Getting columns for"), 1) << trace.Text();
    EXPECT_EQ(trace.Count(" : SELECT CISLO,NAZEV,POZNAMKA FROM Test_Korvelandix WHERE 0 = 1"), 1);
    EXPECT_NE(table.State().mainStatement.statement, nullptr);
    EXPECT_EQ(table.State().openMode, kReadWriteDenyWrite);

    // Verified and described: the second OPEN sends neither a catalog query
    // nor a describe statement.
    ASSERT_EQ(Run(table, op::CLOSE), 0);
    ASSERT_EQ(Open(table), 0) << CurrentErrors().fileErrorText;
    EXPECT_EQ(trace.Count("Getting columns for"), 1);
    // The only traced prepare stays the first OPEN's describe step.
    EXPECT_EQ(trace.Count("Preparing Statement "), 1);
}

// With no table created, OPEN returns 2 and keeps no statement.
TEST_P(OpenRealTest, AMissingTableIsFileNotFound) {
    AttachedTable table(GetParam());
    EXPECT_EQ(Open(table), 2) << CurrentErrors().fileErrorText;
    EXPECT_EQ(table.State().mainStatement.statement, nullptr);
}

TEST_P(OpenRealTest, AMissingColumnNamesTheField) {
    testing::TraceCapture trace;
    // The table lacks NAZEV, the second declared field, so OPEN returns 47, names field 2 and
    // traces the invalid name once.
    RunSql(GetParam(), "CREATE TABLE Test_Korvelandix (CISLO INTEGER, POZNAMKA VARCHAR(20))");
    AttachedTable table(GetParam());
    EXPECT_EQ(Open(table), 47);
    EXPECT_EQ(CurrentErrors().fileErrorCode, "FIELD : 2 : NAME : D00001");
    EXPECT_EQ(CurrentErrors().fileErrorText, "Component does not match physical file structure");
    EXPECT_EQ(trace.Count("Invalid field name: NAZEV"), 1) << trace.Text();
}

// Runs every test once per listed data source.
INSTANTIATE_TEST_SUITE_P(Backends, OpenRealTest,
                         ::testing::Values("dbprobe-sqlite", "dbprobe-pg", "dbprobe-maria"),
                         testing::DsnTestName());

}  // namespace
}  // namespace dbprobe::odbc

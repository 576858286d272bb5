// The describe step against the real drivers and servers.

#include <gtest/gtest.h>
#include <sqlext.h>

#include "odbc/dispatch/operation.h"
#include "odbc/session/environment.h"
#include "odbc/session/runtime_error_state.h"
#include "odbc/session/statement_calls.h"
#include "odbc/sql/describe.h"
#include "tests/support/attached_table.h"
#include "tests/support/test_dsns.h"
#include "tests/support/trace_capture.h"

namespace dbprobe::odbc {
namespace {

using testing::AttachedTable;

class DescribeRealTest : public ::testing::TestWithParam<const char*> {
protected:
    void TearDown() override {
        if (testing::DsnAvailable(GetParam()))
            testing::RunSql(GetParam(), "DROP TABLE Test_Korvelandix");
        EndProgram();
    }
};

TEST_P(DescribeRealTest, LearnsTheColumnTypesOnceForEveryInstance) {
    DBPROBE_REQUIRE_DSN(GetParam());
    testing::TraceCapture trace;
    AttachedTable table(GetParam());
    table.vars.primaryKeyName.Assign("KeyTstCislo");
    table.vars.secondKeyName.Assign("KeyTstNazev");
    table.Run(op::DESTROY);  // no descriptions left from another test
    table.Run(op::CREATE);
    ASSERT_EQ(CurrentErrors().errorCode, 0) << CurrentErrors().fileErrorText;

    ASSERT_EQ(DescribeColumns(table.State()), 0) << CurrentErrors().fileErrorText;
    const DriverState& state = table.State();
    EXPECT_EQ(state.fields[0].description.sqlType, SQL_INTEGER);
    EXPECT_EQ(state.fields[0].description.cType, SQL_C_SLONG);
    EXPECT_TRUE(state.fields[1].description.sqlType == SQL_CHAR ||
                state.fields[1].description.sqlType == SQL_VARCHAR ||
                state.fields[1].description.sqlType == SQL_WCHAR)
        << state.fields[1].description.sqlType;
    EXPECT_EQ(state.fields[1].description.cType, SQL_C_CHAR);
    EXPECT_EQ(state.blobs[0].description.cType, SQL_C_CHAR);
    EXPECT_EQ(state.fields[0].description.access, access::Writable);
    EXPECT_EQ(trace.Count("Preparing Statement "), 1);
    EXPECT_EQ(trace.Count(" : SELECT CISLO,NAZEV,POZNAMKA FROM Test_Korvelandix WHERE 0 = 1"), 1)
        << trace.Text();

    // Another instance of the same declaration takes the descriptions from the
    // registry and sends nothing.
    app::TestDat other(table.vars);
    Arguments args;
    CallDriver(op::NAME, other.File(), args);
    DriverState& otherState = *other.File().driverState;
    ASSERT_EQ(EnsureStatement(otherState, otherState.mainStatement), 0);
    LoadDescriptions(otherState);
    ASSERT_EQ(DescribeColumns(otherState), 0);
    EXPECT_EQ(otherState.fields[1].description.cType, SQL_C_CHAR);
    EXPECT_EQ(trace.Count("Preparing Statement "), 1);
}

// The same declaration on two data sources in one process: each gets the
// column types of its own table, checked and described once per source.
TEST(DescriptionsPerDataSource, OneDeclarationOnTwoDataSources) {
    DBPROBE_REQUIRE_DSN("dbprobe-sqlite");
    std::string other;
    for (const char* dsn : {"dbprobe-pg", "dbprobe-maria"})
        if (other.empty() && testing::DsnAvailable(dsn)) other = dsn;
    if (other.empty()) GTEST_SKIP() << "needs a second data source";
    const std::string sqlite = "dbprobe-sqlite";
    for (const std::string& dsn : {sqlite, other})
        testing::RunSql(dsn, "DROP TABLE Test_Korvelandix");
    // The same columns by name, of other types on the second source.
    testing::RunSql(sqlite,
                    "CREATE TABLE Test_Korvelandix (CISLO INTEGER NOT NULL, NAZEV CHAR(255), "
                    "POZNAMKA TEXT)");
    testing::RunSql(other,
                    "CREATE TABLE Test_Korvelandix (CISLO NUMERIC(9,0) NOT NULL, NAZEV "
                    "VARCHAR(255), POZNAMKA TEXT)");
    testing::TraceCapture trace;
    auto open = [&](AttachedTable& table) {
        ClearErrors();
        table.Run(op::OPEN, Arguments::WithNumbers({0x22}));
        EXPECT_EQ(CurrentErrors().errorCode, 0) << CurrentErrors().fileErrorText;
        table.Run(op::CLOSE);
    };
    AttachedTable first(sqlite);
    open(first);
    AttachedTable second(other);
    open(second);
    EXPECT_EQ(first.State().fields[0].description.sqlType, SQL_INTEGER);
    EXPECT_TRUE(second.State().fields[0].description.sqlType == SQL_NUMERIC ||
                second.State().fields[0].description.sqlType == SQL_DECIMAL)
        << second.State().fields[0].description.sqlType;
    EXPECT_EQ(second.State().fields[1].description.sqlType, SQL_VARCHAR);
    EXPECT_EQ(trace.Count(" : SELECT CISLO,NAZEV,POZNAMKA FROM Test_Korvelandix WHERE 0 = 1"), 2)
        << trace.Text();
    EXPECT_EQ(trace.Count("Getting columns for "), 2);

    // Opening again on either source reuses that source's descriptions and
    // check: nothing more is sent.
    open(second);
    open(first);
    EXPECT_EQ(first.State().fields[0].description.sqlType, SQL_INTEGER);
    EXPECT_NE(second.State().fields[0].description.sqlType, SQL_INTEGER);
    EXPECT_EQ(trace.Count(" : SELECT CISLO,NAZEV,POZNAMKA FROM Test_Korvelandix WHERE 0 = 1"), 2);
    EXPECT_EQ(trace.Count("Getting columns for "), 2);

    first.Run(op::DESTROY);
    second.Run(op::DESTROY);
    for (const std::string& dsn : {sqlite, other})
        testing::RunSql(dsn, "DROP TABLE Test_Korvelandix");
    EndProgram();
}

INSTANTIATE_TEST_SUITE_P(Backends, DescribeRealTest,
                         ::testing::Values("dbprobe-sqlite", "dbprobe-pg", "dbprobe-maria"),
                         testing::DsnTestName());

}  // namespace
}  // namespace dbprobe::odbc

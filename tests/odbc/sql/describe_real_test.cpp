// The describe step against the real drivers and servers.

#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstring>

#include "odbc/dispatch/operation.h"
#include "odbc/session/environment.h"
#include "odbc/session/runtime_error_state.h"
#include "odbc/session/statement_calls.h"
#include "odbc/sql/describe.h"
#include "tests/support/attached_table.h"
#include "tests/support/declared_file.h"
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

// NOVERIFY: OPEN neither checks nor describes, so a column missing on the
// server shows only when a statement names it.
TEST_P(DescribeRealTest, NoVerifyOpensATableWithAMissingColumn) {
    DBPROBE_REQUIRE_DSN(GetParam());
    testing::RunSql(GetParam(), "DROP TABLE Test_Korvelandix");
    testing::RunSql(GetParam(),
                    "CREATE TABLE Test_Korvelandix (CISLO INTEGER NOT NULL, POZNAMKA TEXT)");
    testing::TraceCapture trace;
    AttachedTable table(GetParam());
    table.Run(op::DESTROY);  // a fresh instance: nothing described before
    table.vars.driverString.Assign("/NOVERIFY=TRUE");
    table.Run(op::OPEN, Arguments::WithNumbers({0x22}));
    EXPECT_EQ(CurrentErrors().errorCode, 0) << CurrentErrors().fileErrorText;
    EXPECT_EQ(trace.Count("Getting columns for "), 0);
    EXPECT_EQ(trace.Count("Preparing Statement "), 0) << trace.Text();

    // The first statement that needs the columns meets the server's answer.
    table.Run(op::SETfile);
    ClearErrors();
    table.Run(op::ADD);
    EXPECT_EQ(CurrentErrors().errorCode, 90);
    EXPECT_FALSE(CurrentErrors().fileErrorText.empty());
    table.Run(op::CLOSE);
    table.Run(op::DESTROY);
}

// GATHERATOPEN on a file without BLOBs: the catalog gives the column types,
// and still a READONLY switch and an identity column keep their columns out
// of INSERT.
TEST_P(DescribeRealTest, GatherAtOpenKeepsReadOnlyAndIdentityColumnsOutOfInsert) {
    DBPROBE_REQUIRE_DSN(GetParam());
    const std::string dsn = GetParam();
    const char* identity = dsn == "dbprobe-pg"      ? "ID SERIAL PRIMARY KEY"
                           : dsn == "dbprobe-maria" ? "ID INTEGER AUTO_INCREMENT PRIMARY KEY"
                                                    : "ID INTEGER PRIMARY KEY AUTOINCREMENT";
    testing::RunSql(dsn, "DROP TABLE Gather_Table");
    testing::RunSql(dsn, std::string("CREATE TABLE Gather_Table (") + identity +
                             ", NAME CHAR(12), STAV CHAR(4) DEFAULT 'novy')");
    testing::Declaration d;
    d.recordSize = 20;
    d.layout = {testing::Group(0, 20, 3), testing::Field(kind::LONG, 0, 4, "G:ID"),
                testing::Field(kind::STRING, 4, 12, "G:NAME"),
                testing::Field(kind::STRING, 16, 4, "G:STAV")};
    d.layout[3].externalName = "STAV |READONLY";
    testing::DeclaredFile file(d, "Gather_Table", dsn.c_str());
    file.file.driverString = TextRef::Terminated("/GATHERATOPEN=TRUE");
    testing::TraceCapture trace;
    Arguments mode = Arguments::WithNumbers({0x22});
    ClearErrors();
    Dispatch(op::OPEN, &file.file, mode);
    ASSERT_EQ(CurrentErrors().errorCode, 0) << CurrentErrors().fileErrorText;
    char* record = static_cast<char*>(file.file.recordBuffer);
    std::memset(record, ' ', 20);
    const std::int32_t id = 0;
    std::memcpy(record, &id, 4);
    std::memcpy(record + 4, "Zluty kun", 9);
    EXPECT_EQ(file.Run(op::ADD), 0) << CurrentErrors().fileErrorText;
    EXPECT_EQ(trace.Count(" : INSERT INTO Gather_Table (NAME) VALUES (?)"), 1) << trace.Text();
    file.Run(op::CLOSE);
    file.Run(op::DESTROY);

    // The server numbered the row and filled its default.
    AttachedTable probe(dsn);
    ASSERT_EQ(probe.Connect(), 0);
    ASSERT_TRUE(SQL_SUCCEEDED(
        ExecuteDirect(probe.Main(), "SELECT ID, STAV FROM Gather_Table WHERE ID > 0")));
    EXPECT_TRUE(SQL_SUCCEEDED(Fetch(probe.Main())));
    testing::RunSql(dsn, "DROP TABLE Gather_Table");
}

INSTANTIATE_TEST_SUITE_P(Backends, DescribeRealTest,
                         ::testing::Values("dbprobe-sqlite", "dbprobe-pg", "dbprobe-maria"),
                         testing::DsnTestName());

}  // namespace
}  // namespace dbprobe::odbc

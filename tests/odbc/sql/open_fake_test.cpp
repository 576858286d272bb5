// OPEN against the scripted fake driver manager: the catalog lookup, the
// SELECT fallback and the answers a real server does not give on demand.

#include <gtest/gtest.h>
#include <sqlext.h>

#include "odbc/dispatch/operation.h"
#include "odbc/session/data_source.h"
#include "odbc/session/statement.h"
#include "odbc/sql/open.h"
#include "tests/support/attached_table.h"
#include "tests/support/fake_session.h"
#include "tests/support/trace_capture.h"

namespace dbprobe::odbc {
namespace {

using testing::AttachedTable;

// The open mode every OPEN here uses unless a test passes another.
constexpr std::int64_t kReadWriteDenyWrite = 0x22;

// Queues the answer of SQLColumns: one catalog row per column name.
void QueueCatalog(const std::vector<const char*>& columns) {
    static const char* names[] = {"TABLE_QUALIFIER", "TABLE_OWNER", "TABLE_NAME", "COLUMN_NAME",
                                  "DATA_TYPE",       "TYPE_NAME",   "PRECISION",  "LENGTH",
                                  "SCALE",           "RADIX",       "NULLABLE"};
    // Cells go row by row, eleven per catalog row to match the eleven names above; the null
    // qualifier and owner are cells without a value.
    std::vector<const char*> cells;
    for (const char* c : columns)
        cells.insert(cells.end(), {nullptr, nullptr, "Test_Korvelandix", c, "12", "VARCHAR", "255",
                                   "255", "0", "10", "1"});
    fake_odbc_queue_result_set(11, names, static_cast<int>(columns.size()), cells.data());
}

// Queues the result columns that a prepared SELECT on the table describes.
void QueueSelectColumns(const std::vector<const char*>& columns) {
    // Column names only and no rows, which is what describing a SELECT that matches nothing
    // returns.
    fake_odbc_queue_result_set(static_cast<int>(columns.size()), columns.data(), 0, nullptr);
}

const std::vector<const char*> kTestColumns = {"CISLO", "NAZEV", "POZNAMKA"};

class OpenTest : public testing::FakeOdbcTest {
protected:
    void SetUp() override {
        FakeOdbcTest::SetUp();
        // The verified-table list is process-wide: start without an entry.
        for (bool more = true; more;) {
            AttachedTable any("MYDSN");
            more = VerifiedTableCount(any.table.File()) > 1;
            any.Run(op::DESTROY);
        }
        UseLibrary(FAKE_ODBC_LIBRARY);
    }
    // Returns the error code of the OPEN just run; 0 means success.
    static int Open(AttachedTable& table, std::int64_t mode = kReadWriteDenyWrite) {
        table.Run(op::OPEN, Arguments::WithNumbers({mode}));
        return CurrentErrors().errorCode;
    }
};

// After a successful OPEN and CLOSE, an OPEN in mode 0x12 whose statement allocation fails returns
// 90 and leaves openMode at the earlier 0x22.
TEST_F(OpenTest, AFailedOpenKeepsTheModeOfTheLastSuccessfulOne) {
    QueueCatalog({"CISLO", "NAZEV", "POZNAMKA"});
    QueueSelectColumns(kTestColumns);
    AttachedTable table("MYDSN");
    ASSERT_EQ(Open(table), 0) << CurrentErrors().fileErrorText;
    table.Run(op::CLOSE);
    // Scripts one failing answer for the next SQLAllocStmt.
    Push("SQLAllocStmt", SQL_ERROR, "HY001", "[Fake]no memory");
    EXPECT_EQ(Open(table, 0x12), 90);
    EXPECT_EQ(table.State().openMode, kReadWriteDenyWrite);
}

TEST_F(OpenTest, CatalogLookupOnceThenTheFileCountsAsVerified) {
    QueueCatalog({"cislo", "Nazev", "POZNAMKA"});  // case does not matter
    QueueSelectColumns(kTestColumns);
    AttachedTable table("MYDSN");
    ASSERT_EQ(Open(table), 0) << CurrentErrors().fileErrorCode << " "
                              << CurrentErrors().fileErrorText;
    // Qualifier and owner are passed as null, the table name as declared, and % asks for every
    // column.
    EXPECT_EQ(Texts("SQLColumns"), std::vector<std::string>{"(null) (null) Test_Korvelandix %"});
    // The describe step names the declared fields and adds WHERE 0 = 1, so the server returns
    // column descriptions but no rows.
    EXPECT_EQ(
        Texts("SQLPrepare"),
        std::vector<std::string>{"SELECT CISLO,NAZEV,POZNAMKA FROM Test_Korvelandix WHERE 0 = 1"});
    EXPECT_EQ(table.State().openMode, kReadWriteDenyWrite);
    ASSERT_NE(table.State().mainStatement.statement, nullptr);
    EXPECT_TRUE(table.State().mainStatement.statement->pendingColumns.empty());
    EXPECT_EQ(table.State().lastOwner, std::optional<std::string>("MYDSN"));
    // One entry in the verified-table list for this declaration after the first OPEN.
    EXPECT_EQ(VerifiedTableCount(table.table.File()), 1);

    // Verified and described: the second OPEN asks the server nothing.
    table.Run(op::CLOSE);
    ASSERT_EQ(Open(table), 0);
    EXPECT_EQ(Calls("SQLColumns"), 1);
    EXPECT_EQ(Calls("SQLPrepare"), 1);
    // The count rises with each OPEN, so the second OPEN adds an entry without any catalog query.
    EXPECT_EQ(VerifiedTableCount(table.table.File()), 2);

    // A new owner detaches the file, connects anew and checks again.
    table.Run(op::CLOSE);
    // Changing the data source between OPENs makes the next OPEN connect anew, which the second
    // SQLDriverConnect shows.
    table.vars.dataSource.Assign("OTHERDSN");
    QueueCatalog(kTestColumns);
    QueueSelectColumns(kTestColumns);
    ASSERT_EQ(Open(table), 0) << CurrentErrors().fileErrorText;
    EXPECT_EQ(Calls("SQLColumns"), 2);
    EXPECT_EQ(Calls("SQLDriverConnect"), 2);
    EXPECT_EQ(Calls("SQLPrepare"), 2);  // its own descriptions too
    EXPECT_EQ(table.State().lastOwner, std::optional<std::string>("OTHERDSN"));

    // DESTROY of the instances takes the entries away: MYDSN counts two
    // opens, OTHERDSN one.
    for (int i = 0; i < 2; ++i) {
        EXPECT_GT(VerifiedTableCount(table.table.File()), 0);
        AttachedTable other("MYDSN");
        other.Run(op::DESTROY);
    }
    EXPECT_EQ(VerifiedTableCount(table.table.File()), 0);
}

// The catalog lookup folds the declared name the way the server reports it stores identifiers:
// upper, lower, or unchanged for mixed case.
TEST_F(OpenTest, TheCatalogNameFollowsTheServersIdentifierCase) {
    struct Case {
        int identifierCase;
        const char* expected;
    };
    const Case cases[] = {{SQL_IC_UPPER, "(null) (null) TEST_KORVELANDIX %"},
                          {SQL_IC_LOWER, "(null) (null) test_korvelandix %"},
                          {SQL_IC_MIXED, "(null) (null) Test_Korvelandix %"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.identifierCase);
        UseLibrary(FAKE_ODBC_LIBRARY);
        // The fake library is loaded again for each case and told the identifier case before the
        // OPEN asks for it.
        fake_odbc_set_info_number(SQL_IDENTIFIER_CASE, c.identifierCase);
        QueueCatalog(kTestColumns);
        QueueSelectColumns(kTestColumns);
        AttachedTable table("MYDSN");
        EXPECT_EQ(Open(table), 0) << CurrentErrors().fileErrorText;
        EXPECT_EQ(Texts("SQLColumns"), std::vector<std::string>{c.expected});
        // DESTROY removes this instance's verified entry, so the next case queries the catalog
        // again.
        table.Run(op::DESTROY);
    }
}

// The catalog lacks NAZEV, the second declared field, so OPEN returns 47, names field 2 in the
// error code, keeps no statement and records no verification.
TEST_F(OpenTest, ADeclaredFieldWithoutAColumnIsAnInvalidDeclaration) {
    testing::TraceCapture trace;
    QueueCatalog({"CISLO", "POZNAMKA", "EXTRA"});
    AttachedTable table("MYDSN");
    EXPECT_EQ(Open(table), 47);
    EXPECT_EQ(CurrentErrors().fileErrorCode, "FIELD : 2 : NAME : D00001");
    EXPECT_EQ(CurrentErrors().fileErrorText, "Component does not match physical file structure");
    EXPECT_EQ(table.State().mainStatement.statement, nullptr);
    EXPECT_EQ(VerifiedTableCount(table.table.File()), 0);
    const std::string log = trace.Text();
    const std::vector<std::string> lines = {"Invalid field name: NAZEV",
                                            "Valid field names are:", "CISLO", "POZNAMKA", "EXTRA"};
    // Each search starts where the previous line was found, so the trace must list the bad name,
    // the heading and the server's column names in this order.
    std::size_t at = 0;
    for (const std::string& line : lines) {
        at = log.find(line, at);
        ASSERT_NE(at, std::string::npos) << line << "\n" << log;
    }
}

// Whether the catalog returns no rows or the SELECT way's prepare fails with the ODBC 2 or ODBC 3
// base-table-not-found state, OPEN returns 2 and keeps no statement.
TEST_F(OpenTest, AMissingTableIsFileNotFound) {
    struct Case {
        const char* what;
        const char* driverString;
        const char* state;  // of the failing SQLPrepare; nullptr: none
    };
    const Case cases[] = {
        {"no catalog rows", "", nullptr},
        {"SELECT way, ODBC 2 state", "/VERIFYVIASELECT=TRUE", "S0002"},
        {"SELECT way, ODBC 3 state", "/VERIFYVIASELECT=TRUE", "42S02"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseLibrary(FAKE_ODBC_LIBRARY);
        // Only the SELECT cases script a failing SQLPrepare; the catalog case queues nothing, so
        // SQLColumns returns no rows.
        if (c.state != nullptr) Push("SQLPrepare", SQL_ERROR, c.state, "[Fake]No such table");
        AttachedTable table("MYDSN");
        // /VERIFYVIASELECT=TRUE in the driver string makes OPEN check through the prepared SELECT
        // instead of SQLColumns.
        table.vars.driverString.Assign(c.driverString);
        EXPECT_EQ(Open(table), 2);
        EXPECT_EQ(table.State().mainStatement.statement, nullptr);
        table.Run(op::DESTROY);
    }
}

// With /NOVERIFY=TRUE, OPEN makes no catalog call, so nothing compares the declared fields with
// the table's columns; only the describe step's answer is queued.
TEST_F(OpenTest, NoVerifyLeavesAMissingColumnUndetected) {
    QueueSelectColumns(kTestColumns);
    AttachedTable table("MYDSN");
    table.vars.driverString.Assign("/NOVERIFY=TRUE");
    EXPECT_EQ(Open(table), 0) << CurrentErrors().fileErrorText;
    EXPECT_EQ(Calls("SQLColumns"), 0);
}

// SQLColumns failing with IM001 makes OPEN check through a prepared SELECT * instead, and
// verifyViaSelect stays set, so the later OPEN on OTHERDSN skips SQLColumns entirely.
TEST_F(OpenTest, AFailingSqlColumnsSwitchesToThePreparedSelect) {
    Push("SQLColumns", SQL_ERROR, "IM001", "[Fake]Driver does not support this function");
    QueueSelectColumns(kTestColumns);  // SELECT *
    QueueSelectColumns(kTestColumns);  // the describe step
    AttachedTable table("MYDSN");
    ASSERT_EQ(Open(table), 0) << CurrentErrors().fileErrorText;
    EXPECT_EQ(Texts("SQLPrepare"),
              (std::vector<std::string>{
                  "SELECT * FROM Test_Korvelandix WHERE 0 = 1",
                  "SELECT CISLO,NAZEV,POZNAMKA FROM Test_Korvelandix WHERE 0 = 1"}));
    EXPECT_EQ(Calls("SQLNumResultCols"), 1);
    EXPECT_TRUE(table.State().options.verifyViaSelect);

    // The SELECT way finds a missing column just as well.
    table.Run(op::CLOSE);
    table.vars.dataSource.Assign("OTHERDSN");
    // The SELECT * answer lacks NAZEV, so this OPEN fails just as the catalog check would.
    QueueSelectColumns({"CISLO", "POZNAMKA"});
    EXPECT_EQ(Open(table), 47);
    EXPECT_EQ(CurrentErrors().fileErrorCode, "FIELD : 2 : NAME : D00001");
    EXPECT_EQ(Calls("SQLColumns"), 1);
}

// Unquoted parts are folded by identifier case; a quoted table part after an owner loses its
// quotes while a quoted owner keeps them; a single quoted name with a dot inside stays whole and
// quoted; with no quote character, quotes are plain letters folded with the rest.
TEST(OpenNames, CatalogTableName) {
    struct Case {
        const char* declared;
        const char* quote;
        int identifierCase;
        std::optional<std::string> owner;
        std::string table;
    };
    const Case cases[] = {
        {"Test_Korvelandix", "\"", SQL_IC_UPPER, std::nullopt, "TEST_KORVELANDIX"},
        {"dbo.Test", "\"", SQL_IC_LOWER, "dbo", "test"},
        {"dbo.\"Test\"", "\"", SQL_IC_UPPER, "dbo", "Test"},
        {"\"a.b\"", "\"", SQL_IC_UPPER, std::nullopt, "\"a.b\""},
        {"\"Own\".Tab", "\"", SQL_IC_MIXED, "\"Own\"", "Tab"},
        {"\"x\".\"y\"", "", SQL_IC_UPPER, "\"x\"", "\"Y\""},
        {"own.tab", "", SQL_IC_SENSITIVE, "own", "tab"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.declared);
        const CatalogTable name = CatalogTableName(c.declared, c.quote, c.identifierCase);
        EXPECT_EQ(name.owner, c.owner);
        EXPECT_EQ(name.table, c.table);
    }
}

// Unquoted names compare ignoring case even on a case-sensitive server, and quoted names compare
// exactly only there; a qualifier before the dot is ignored, and doubled quotes inside a quoted
// name stand for one.
TEST(OpenNames, ColumnNameMatches) {
    struct Case {
        const char* field;
        const char* server;
        bool sensitive;
        bool matches;
    };
    const Case cases[] = {
        {"NAZEV", "nazev", false, true},
        {"NAZEV", "nazev", true, true},  // unquoted names never compare case-sensitively
        {"\"Nazev\"", "NAZEV", false, true},
        {"\"Nazev\"", "NAZEV", true, false},
        {"\"Nazev\"", "Nazev", true, true},
        {"TST.NAZEV", "NAZEV", false, true},
        {"\"Say \"\"Hi\"\"\"", "Say \"Hi\"", true, true},
        {"NAZEV", "NAZEV2", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " / " + c.server);
        EXPECT_EQ(ColumnNameMatches(c.field, c.server, "\"", c.sensitive), c.matches);
    }
}

}  // namespace
}  // namespace dbprobe::odbc

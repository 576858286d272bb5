// CREATE against the scripted fake driver manager: the statement texts from
// type tables the test chooses, and the server answers real servers do not
// give on demand.

#include <gtest/gtest.h>
#include <sqlext.h>

#include "odbc/dispatch/operation.h"
#include "odbc/session/data_source.h"
#include "tests/support/attached_table.h"
#include "tests/support/declared_file.h"
#include "tests/support/fake_session.h"
#include "tests/support/trace_capture.h"

namespace dbprobe::odbc {
namespace {

using testing::AttachedTable;

struct TypeRow {
    const char* name;
    const char* type;
    const char* createParams;  // nullptr: NULL
};

// Queues the answer of SQLGetTypeInfo: the columns of the catalog result.
void QueueTypeInfo(const std::vector<TypeRow>& rows) {
    // The six result columns of the queued catalog answer, in the order QueueTypeInfo fills each
    // row's cells.
    static const char* names[] = {"TYPE_NAME",      "DATA_TYPE",      "PRECISION",
                                  "LITERAL_PREFIX", "LITERAL_SUFFIX", "CREATE_PARAMS"};
    std::vector<const char*> cells;
    for (const TypeRow& r : rows) {
        // Cells go in row by row, six per row, so kCommonTypes gives 5 rows and 30 cells;
        // PRECISION is "10" in every row and both literal affixes are NULL.
        cells.insert(cells.end(), {r.name, r.type, "10", nullptr, nullptr, r.createParams});
    }
    fake_odbc_queue_result_set(6, names, static_cast<int>(rows.size()), cells.data());
}

// The shared type table: INTEGER as DATA_TYPE 4, CHAR as 1, TEXT as -1 and VARCHAR as 12. The
// second CHAR row tests that only the first row of a name counts: the expected statements use
// CHAR(255) from the "length" row.
const std::vector<TypeRow> kCommonTypes = {
    {"INTEGER", "4", nullptr},
    {"CHAR", "1", "length"},
    {"TEXT", "-1", nullptr},
    {"VARCHAR", "12", "max length"},
    {"CHAR", "1", "ignored: the first row of a type wins"},
};

// SetUp makes the fake report SQL_NNC_NON_NULL for non-nullable columns, which the expected
// statements show as NOT NULL. Tests that call UseLibrary between cases set it again before the
// next CREATE.
class CreateTest : public testing::FakeOdbcTest {
protected:
    void SetUp() override {
        FakeOdbcTest::SetUp();
        fake_odbc_set_info_number(SQL_NON_NULLABLE_COLUMNS, SQL_NNC_NON_NULL);
    }
    // Both key names are set before CREATE, and they name the indexes in the statements. The
    // result is the error code after the operation: 0 on success, 90 for a server error, 75 for a
    // type the server lacks and 54 without the create attribute.
    static int Create(AttachedTable& table) {
        table.vars.primaryKeyName.Assign("KeyTstCislo");
        table.vars.secondKeyName.Assign("KeyTstNazev");
        table.Run(op::CREATE);
        return CurrentErrors().errorCode;
    }
};

TEST_F(CreateTest, TheTestTableStatementsPerServerKind) {
    struct Case {
        const char* what;
        const char* ief;
        const char* driver;
        std::vector<std::string> statements;
    };
    const Case cases[] = {
        {"integrity enhancement",
         "Y",
         "libfake.so",
         {"CREATE TABLE Test_Korvelandix (CISLO INTEGER NOT NULL,NAZEV CHAR(255), POZNAMKA "
          "TEXT,PRIMARY KEY (CISLO ))",
          "CREATE INDEX KeyTstNazev ON Test_Korvelandix (NAZEV ,CISLO )"}},
        {"no integrity enhancement",
         "N",
         "libfake.so",
         {"CREATE TABLE Test_Korvelandix (CISLO INTEGER NOT NULL,NAZEV CHAR(255), POZNAMKA TEXT)",
          "CREATE UNIQUE INDEX KeyTstCislo ON Test_Korvelandix (CISLO )",
          "CREATE INDEX KeyTstNazev ON Test_Korvelandix (NAZEV ,CISLO )"}},
        {"pervasive",
         "N",
         "W32BTINT.DLL",
         {"CREATE TABLE Test_Korvelandix (CISLO INT(4),NAZEV CHAR(255), POZNAMKA TEXT)",
          "CREATE UNIQUE INDEX KeyTstCislo ON Test_Korvelandix (CISLO )",
          "CREATE INDEX KeyTstNazev ON Test_Korvelandix (NAZEV MOD ,CISLO MOD )"}},
    };
    // Each case calls UseLibrary first, so one case's fake calls and queued answers do not reach
    // the next; the info values are set again after it.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseLibrary(FAKE_ODBC_LIBRARY);
        fake_odbc_set_info_number(SQL_NON_NULLABLE_COLUMNS, SQL_NNC_NON_NULL);
        fake_odbc_set_info_text(SQL_ODBC_SQL_OPT_IEF, c.ief);
        fake_odbc_set_info_text(SQL_DRIVER_NAME, c.driver);
        QueueTypeInfo(kCommonTypes);
        AttachedTable table("MYDSN");
        EXPECT_EQ(Create(table), 0) << CurrentErrors().fileErrorText;
        EXPECT_EQ(Texts("SQLExecDirect"), c.statements);
        EXPECT_EQ(table.State().mainStatement.statement, nullptr);  // released again
    }
}

// Only one type answer is queued for two tables on the same data source. Both CREATEs succeed with
// a single SQLGetTypeInfo call, so the type tables are kept per data source and read once.
TEST_F(CreateTest, TypeTablesAreReadOncePerDataSource) {
    QueueTypeInfo(kCommonTypes);
    AttachedTable first("MYDSN");
    AttachedTable second("MYDSN");
    ASSERT_EQ(Create(first), 0);
    ASSERT_EQ(Create(second), 0);
    EXPECT_EQ(Calls("SQLGetTypeInfo"), 1);
}

// The first CREATE TABLE fails with a table-exists state. What is sent then is CREATE, DROP TABLE,
// the same CREATE again and the two index statements: 5 in all.
TEST_F(CreateTest, AnExistingTableIsDroppedAndCreatedAgain) {
    // ODBC 2, ODBC 3 and PostgreSQL's "relation already exists".
    for (const char* state : {"S0001", "42S01", "42P07"}) {
        SCOPED_TRACE(state);
        UseLibrary(FAKE_ODBC_LIBRARY);
        QueueTypeInfo(kCommonTypes);
        Push("SQLExecDirect", SQL_ERROR, state, "[Fake]Table exists");
        AttachedTable table("MYDSN");
        EXPECT_EQ(Create(table), 0) << CurrentErrors().fileErrorText;
        const std::vector<std::string> sent = Texts("SQLExecDirect");
        ASSERT_EQ(sent.size(), 5u);
        EXPECT_EQ(sent[1], "DROP TABLE Test_Korvelandix");
        EXPECT_EQ(sent[0], sent[2]);
    }
}

// Two successes (the table and the first index) come before the failure, so the third statement
// fails. The index is dropped by its own name, KeyTstNazev, and its statement is sent again:
// sent[3] is the DROP and sent[4] repeats sent[2]. 42P07 is in this list and the table list alike.
TEST_F(CreateTest, AnExistingIndexIsDroppedByNameAndCreatedAgain) {
    for (const char* state : {"S0011", "42S11", "42P07"}) {
        SCOPED_TRACE(state);
        UseLibrary(FAKE_ODBC_LIBRARY);
        QueueTypeInfo(kCommonTypes);
        Push("SQLExecDirect", SQL_SUCCESS, nullptr, nullptr, 2);  // the table, the first index
        Push("SQLExecDirect", SQL_ERROR, state, "[Fake]Index exists");
        AttachedTable table("MYDSN");
        EXPECT_EQ(Create(table), 0) << CurrentErrors().fileErrorText;
        const std::vector<std::string> sent = Texts("SQLExecDirect");
        ASSERT_EQ(sent.size(), 5u);
        EXPECT_EQ(sent[3], "DROP INDEX KeyTstNazev");
        EXPECT_EQ(sent[4], sent[2]);
    }
}

// On the table statement, neither the generic S1000 nor an index-exists code counts as an existing
// table. CREATE stops with 90 and the server's state, and nothing past the first statement is
// sent.
TEST_F(CreateTest, OtherFailuresOfTheTableStatementAreNotTakenForAnExistingTable) {
    // SQLite's generic S1000 and an index's code on the table statement.
    for (const char* state : {"S1000", "S0011", "42S11"}) {
        SCOPED_TRACE(state);
        UseLibrary(FAKE_ODBC_LIBRARY);
        QueueTypeInfo(kCommonTypes);
        Push("SQLExecDirect", SQL_ERROR, state, "[Fake]no");
        AttachedTable table("MYDSN");
        EXPECT_EQ(Create(table), 90);
        EXPECT_EQ(CurrentErrors().fileErrorCode, state);
        EXPECT_EQ(Texts("SQLExecDirect").size(), 1u);
    }
}

// The table succeeds, the first index fails with 42000, and every later statement fails with
// S1000. The caller still sees the index's state and text, not the failed DROP TABLE that follows.
TEST_F(CreateTest, AFailingIndexLeavesNoTableAndReportsTheIndexError) {
    QueueTypeInfo(kCommonTypes);
    Push("SQLExecDirect", SQL_SUCCESS, nullptr, nullptr, 1);
    Push("SQLExecDirect", SQL_ERROR, "42000", "[Fake]bad index");
    Push("SQLExecDirect", SQL_ERROR, "S1000", "[Fake]the drop failed too", 5);
    AttachedTable table("MYDSN");
    EXPECT_EQ(Create(table), 90);
    EXPECT_EQ(CurrentErrors().fileErrorCode, "42000");
    // The "[Fake]" prefix of the server message is not part of the reported text.
    EXPECT_EQ(CurrentErrors().fileErrorText, "bad index");
    EXPECT_EQ(Texts("SQLExecDirect").back(), "DROP TABLE Test_Korvelandix");
    // A failed CREATE throws the state away before the next operation.
    EXPECT_TRUE(table.State().invalidated);
}

// Each case queues its own type table. The first LONG uses the decimal row, DATA_TYPE 3, with "8,
// 0" when CREATE_PARAMS has a comma, and with the size in bytes when it does not. A name with "()"
// takes the parameters inside and keeps its tail. Empty or NULL parameters give the bare name. A
// CSTRING of 10 gives VARCHAR(9).
TEST_F(CreateTest, TypeTextFromNameAndCreateParameters) {
    using testing::Declaration;
    using testing::DeclaredFile;
    using testing::Field;
    using testing::Group;
    struct Case {
        const char* what;
        std::vector<TypeRow> types;
        std::vector<FieldDescriptor> fields;
        std::string expected;
    };
    // A DECIMAL field of 6 bytes with 2 places becomes DECIMAL(11, 2), since 2 × 6 − 1 = 11.
    FieldDescriptor dec = Field(kind::DECIMAL, 4, 6, "T:AMOUNT");
    dec.decimals = 2;
    const Case cases[] = {
        {"no INTEGER: the decimal type with 8 and 0",
         {{"NUMBER", "3", "precision,scale"}},
         {Group(0, 4, 1), Field(kind::LONG, 0, 4, "T:ID")},
         "CREATE TABLE T (ID NUMBER(8, 0))"},
        {"no INTEGER, decimal without a comma: the size in bytes",
         {{"NUMBER", "3", "precision"}},
         {Group(0, 4, 1), Field(kind::LONG, 0, 4, "T:ID")},
         "CREATE TABLE T (ID NUMBER(4))"},
        {"the tail after ')' is kept",
         {{"CHAR() FOR BIT DATA", "1", "length"}},
         {Group(0, 40, 1), Field(kind::STRING, 0, 40, "T:CODE")},
         "CREATE TABLE T (CODE CHAR(40) FOR BIT DATA)"},
        {"no create parameters: bare names",
         {{"CHAR", "1", ""}, {"INT", "4", nullptr}},
         {Group(0, 14, 2), Field(kind::LONG, 0, 4, "T:ID"), Field(kind::STRING, 4, 10, "T:NAME")},
         "CREATE TABLE T (ID INT,NAME CHAR)"},
        {"a CSTRING loses its terminator",
         {{"VARCHAR", "12", "max length"}},
         {Group(0, 10, 1), Field(kind::CSTRING, 0, 10, "T:NAME")},
         "CREATE TABLE T (NAME VARCHAR(9))"},
        {"DECIMAL: 2 x size - 1 digits and the places",
         {{"DECIMAL", "3", "precision,scale"}, {"INTEGER", "4", nullptr}},
         {Group(0, 10, 2), Field(kind::LONG, 0, 4, "T:ID"), dec},
         "CREATE TABLE T (ID INTEGER,AMOUNT DECIMAL(11, 2))"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseLibrary(FAKE_ODBC_LIBRARY);
        QueueTypeInfo(c.types);
        Declaration d;
        // The record size is the size of the group, the first layout entry.
        d.recordSize = c.fields[0].size;
        d.layout = c.fields;
        DeclaredFile file(d, "T", "MYDSN");
        Arguments args;
        Dispatch(op::CREATE, &file.file, args);
        EXPECT_EQ(CurrentErrors().errorCode, 0) << CurrentErrors().fileErrorText;
        ASSERT_FALSE(Texts("SQLExecDirect").empty());
        // No keys are declared, so only the CREATE TABLE text is checked.
        EXPECT_EQ(Texts("SQLExecDirect")[0], c.expected);
    }
}

// kCommonTypes has no date type. CREATE fails with 75 before any statement goes out, and the trace
// names the field and the reason once each.
TEST_F(CreateTest, AFieldWithoutAServerTypeFailsWith75AndSendsNothing) {
    using testing::Declaration;
    using testing::DeclaredFile;
    using testing::Field;
    using testing::Group;
    QueueTypeInfo(kCommonTypes);
    testing::TraceCapture trace;
    Declaration d;
    d.recordSize = 8;
    d.layout = {Group(0, 8, 2), Field(kind::LONG, 0, 4, "T:ID"), Field(kind::DATE, 4, 4, "T:BORN")};
    DeclaredFile file(d, "T", "MYDSN");
    Arguments args;
    Dispatch(op::CREATE, &file.file, args);
    EXPECT_EQ(CurrentErrors().errorCode, 75);
    EXPECT_TRUE(Texts("SQLExecDirect").empty());
    EXPECT_EQ(trace.Count("Could not Create Field BORN"), 1) << trace.Text();
    EXPECT_EQ(trace.Count("File system does not support data type"), 1);
}

TEST_F(CreateTest, DescendingComponentsOnlyInIndexStatements) {
    using testing::BlobDecl;
    using testing::Declaration;
    using testing::DeclaredFile;
    using testing::Field;
    using testing::Group;
    using testing::KeyDecl;
    fake_odbc_set_info_text(SQL_ODBC_SQL_OPT_IEF, "Y");
    QueueTypeInfo(kCommonTypes);
    Declaration d;
    d.recordSize = 14;
    d.layout = {Group(0, 14, 2), Field(kind::LONG, 0, 4, "T:ID"),
                Field(kind::STRING, 4, 10, "T:NAME")};
    // Component numbers index the layout, where 0 is the group, so 1 is ID and 2 is NAME; a
    // negative number marks the component descending. DESC shows only in the separate index
    // statement, not in the table's UNIQUE clause.
    d.keys = {KeyDecl{"ByName", "T:BYNAME", 0, {-2, 1}},
              KeyDecl{"ByNameDup", "T:BYNAMEDUP", keyattr::DUP, {-2}}};
    DeclaredFile file(d, "T", "MYDSN");
    Arguments args;
    Dispatch(op::CREATE, &file.file, args);
    EXPECT_EQ(CurrentErrors().errorCode, 0) << CurrentErrors().fileErrorText;
    const std::vector<std::string> expected = {
        "CREATE TABLE T (ID INTEGER NOT NULL,NAME CHAR(10) NOT NULL,UNIQUE (NAME ,ID ))",
        "CREATE INDEX ByNameDup ON T (NAME DESC )"};
    EXPECT_EQ(Texts("SQLExecDirect"), expected);
}

// CODE has NAME's offset and size. Keys on CODE (component 3) are written with NAME, and no CODE
// column is made.
TEST_F(CreateTest, AComponentLyingOverAFieldIsNamedByThatField) {
    using testing::Declaration;
    using testing::DeclaredFile;
    using testing::Field;
    using testing::Group;
    using testing::KeyDecl;
    // T:CODE lies over T:NAME and has no column of its own.
    Declaration d;
    d.recordSize = 14;
    d.layout = {Group(0, 14, 3), Field(kind::LONG, 0, 4, "T:ID"),
                Field(kind::STRING, 4, 10, "T:NAME"), Field(kind::STRING, 4, 10, "T:CODE")};
    d.keys = {KeyDecl{"ByCode", "T:BYCODE", 0, {3}},
              KeyDecl{"ByCodeDup", "T:BYCODEDUP", keyattr::DUP, {-3, 1}}};
    struct Case {
        const char* ief;
        std::vector<std::string> statements;
    };
    const Case cases[] = {
        {"Y",
         {"CREATE TABLE T (ID INTEGER NOT NULL,NAME CHAR(10) NOT NULL,UNIQUE (NAME ))",
          "CREATE INDEX ByCodeDup ON T (NAME DESC ,ID )"}},
        {"N",
         {"CREATE TABLE T (ID INTEGER NOT NULL,NAME CHAR(10) NOT NULL)",
          "CREATE UNIQUE INDEX ByCode ON T (NAME )",
          "CREATE INDEX ByCodeDup ON T (NAME DESC ,ID )"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ief);
        UseLibrary(FAKE_ODBC_LIBRARY);
        fake_odbc_set_info_number(SQL_NON_NULLABLE_COLUMNS, SQL_NNC_NON_NULL);
        fake_odbc_set_info_text(SQL_ODBC_SQL_OPT_IEF, c.ief);
        QueueTypeInfo(kCommonTypes);
        DeclaredFile file(d, "T", "MYDSN");
        EXPECT_EQ(file.Run(op::CREATE), 0) << CurrentErrors().fileErrorText;
        EXPECT_EQ(Texts("SQLExecDirect"), c.statements);
    }

    // The index rebuilds name the same column.
    UseLibrary(FAKE_ODBC_LIBRARY);
    DeclaredFile file(d, "T", "MYDSN");
    // NOVERIFY keeps the open from checking the table's structure, so the rebuild needs no catalog
    // answers.
    file.file.driverString = TextRef::Terminated("/NOVERIFY=TRUE");
    EXPECT_EQ(file.Run(op::BUILDfile), 0) << CurrentErrors().fileErrorText;
    const std::vector<std::string> rebuilt = {
        "DROP INDEX ByCode", "CREATE UNIQUE INDEX ByCode ON T (NAME )", "DROP INDEX ByCodeDup",
        "CREATE INDEX ByCodeDup ON T (NAME DESC ,ID )"};
    EXPECT_EQ(Texts("SQLExecDirect"), rebuilt);
}

// Without the CREATE attribute, CREATE fails with 54 before any connection is made.
TEST_F(CreateTest, WithoutTheCreateAttributeNothingIsSent) {
    AttachedTable table("MYDSN");
    // Clears only the CREATE bit, leaving the other attributes as declared.
    table.table.File().attributes &= static_cast<std::uint8_t>(~fileattr::CREATE);
    // Dropping the state here makes the next operation attach again and read the cleared bit.
    table.Run(op::DESTROY);  // the attributes are read when the state is attached
    EXPECT_EQ(Create(table), 54);
    EXPECT_EQ(Calls("SQLDriverConnect"), 0);
}

}  // namespace
}  // namespace dbprobe::odbc

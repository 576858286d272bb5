// ADD against the real drivers and servers: the test table's 1000 rows, read
// back with plain ODBC calls.

#include <gtest/gtest.h>
#include <sqlext.h>

#include <chrono>
#include <cstdio>

#include "odbc/dispatch/dispatcher.h"
#include "odbc/dispatch/handlers.h"
#include "odbc/dispatch/operation.h"
#include "odbc/session/environment.h"
#include "odbc/session/runtime_error_state.h"
#include "odbc/session/statement_calls.h"
#include "odbc/sql/blob_write.h"
#include "tests/support/attached_table.h"
#include "tests/support/declared_file.h"
#include "tests/support/test_dsns.h"
#include "tests/support/trace_capture.h"

namespace dbprobe::odbc {
namespace {

using testing::AttachedTable;

// "Příliš žluťoučký kůň" in windows-1250.
const std::string kCzech =
    "P\xf8\xed"
    "li\x9a \x9e"
    "lu\x9d"
    "ou\xe8"
    "k\xfd k\xf9\xf2";
// One count drives the write loop, the read-back check and the traced-call expectations, so in the
// first test the executed and put-data counts must each equal this value.
constexpr int kRows = 1000;

// Rows 1..rows of `table` each arrived once (their count and the sum of their
// ids), read on a connection of its own; then the table goes.
void ExpectRowsOnceThenDrop(const char* dsn, const std::string& table, int rows) {
    AttachedTable reader(dsn);
    ASSERT_EQ(reader.Connect(), 0);
    Statement& s = reader.Main();
    // The reader has a connection of its own, so only rows the writer's operations have already
    // sent to the server are counted.
    ASSERT_TRUE(SQL_SUCCEEDED(ExecuteDirect(s, "SELECT COUNT(*), SUM(ID) FROM " + table)));
    ASSERT_EQ(Fetch(s), SQL_SUCCESS);
    SQLINTEGER count = 0, sum = 0;
    SQLLEN n = 0;
    GetData(s, 1, SQL_C_SLONG, &count, sizeof count, &n);
    GetData(s, 2, SQL_C_SLONG, &sum, sizeof sum, &n);
    EXPECT_EQ(count, rows);
    // Ids 1..rows must add up to rows*(rows+1)/2, for example 325 for 25 rows and 153 for 17; with
    // the count right, a wrong sum means some id arrived twice in place of another.
    EXPECT_EQ(sum, rows * (rows + 1) / 2);
    // The SELECT's cursor is closed first, because ODBC refuses a new execution on a statement
    // whose result set is still open.
    CloseCursor(s);
    ExecuteDirect(s, "DROP TABLE " + table);
}

class InsertRealTest : public ::testing::TestWithParam<const char*> {
protected:
    // Runs even after a failed assertion, so the table does not survive into the next test on the
    // same data source; the SQL is skipped when that data source is not configured, while
    // EndProgram runs in both cases.
    void TearDown() override {
        if (testing::DsnAvailable(GetParam()))
            testing::RunSql(GetParam(), "DROP TABLE Test_Korvelandix");
        EndProgram();
    }
    static std::string LongText() {
        std::string blob;
        // 276 bytes cycling through the alphabet: ten full runs of A to Z (260 bytes), then A to
        // P, since 275 % 26 is 15.
        for (int i = 0; i < 276; ++i) blob += static_cast<char>('A' + i % 26);
        return blob;
    }
    // The test's write loop: number, Czech text, the long text, ADD.
    static double AddRows(AttachedTable& table, const std::string& blob) {
        // The timer covers only the ADD loop, not CREATE and OPEN.
        const auto started = std::chrono::steady_clock::now();
        for (int i = 1; i <= kRows; ++i) {
            table.table.SetCislo(i);
            // Each name carries its row number, so the read-back can tell rows apart and check
            // their order.
            table.table.SetNazev(kCzech + " " + std::to_string(i));
            SetBlob(table, blob);
            table.Run(op::ADD);
            EXPECT_EQ(CurrentErrors().errorCode, 0)
                << "row " << i << ": " << CurrentErrors().fileErrorCode << " "
                << CurrentErrors().fileErrorText;
            // Stops at the first failed ADD, so a broken connection yields one failure with its
            // row number rather than a thousand.
            if (CurrentErrors().errorCode != 0) break;
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    }
    static void CreateAndOpen(AttachedTable& table) {
        // A fresh start for the counted trace: no check or description left
        // by an earlier test on the same data source.
        table.Run(op::DESTROY);
        // Key names are set before CREATE so that the created table gets them.
        table.vars.primaryKeyName.Assign("KeyTstCislo");
        table.vars.secondKeyName.Assign("KeyTstNazev");
        table.Run(op::CREATE);
        ASSERT_EQ(CurrentErrors().errorCode, 0) << CurrentErrors().fileErrorText;
        // Opened with the mode value 0x22, the one the open tests name kReadWriteDenyWrite.
        table.Run(op::OPEN, Arguments::WithNumbers({0x22}));
        ASSERT_EQ(CurrentErrors().errorCode, 0);
    }
    // The BLOB as the test sets it: the size property, then one slice.
    static void SetBlob(AttachedTable& table, const std::string& text) {
        // The first text is the size property's number, the second the byte count, 276 for
        // LongText.
        Arguments size =
            Arguments::WithTexts({std::to_string(blobprop::Size), std::to_string(text.size())});
        size.numbers = {1};
        table.Run(op::BLOB_SET_PROP, size);
        Arguments take = Arguments::WithTexts({text});
        // The slice runs from offset 0 to size - 1, so for LongText the numbers are 1, 0 and 275:
        // the last one is the final byte's position, not a length.
        take.numbers = {1, 0, static_cast<std::int64_t>(text.size()) - 1};
        table.Run(op::BLOB_TAKE, take);
    }
};

TEST_P(InsertRealTest, ThousandRowsWithCzechTextAndALongText) {
    DBPROBE_REQUIRE_DSN(GetParam());
    // Started before CreateAndOpen, so OPEN's structure check and describe step fall inside the
    // counted trace.
    testing::TraceCapture trace;
    AttachedTable table(GetParam());
    CreateAndOpen(table);

    const std::string blob = LongText();
    const double seconds = AddRows(table, blob);
    std::cout << GetParam() << ": " << kRows << " ADDs (traced) in " << seconds << " s\n";
    EXPECT_EQ(trace.Count("Getting columns for "), 1);  // OPEN's structure check
    // Two prepares and one INSERT text show that the INSERT is prepared once for all rows; each
    // row then costs one execute and one put-data call for the long text.
    EXPECT_EQ(trace.Count("Preparing Statement "), 2);  // the describe step and the INSERT
    EXPECT_EQ(trace.Count(" : INSERT INTO Test_Korvelandix (CISLO,NAZEV,POZNAMKA) VALUES (?,?,?)"),
              1);
    EXPECT_EQ(trace.Count("Executing prepared Statement "), kRows);
    EXPECT_EQ(trace.Count("Putting Data to Statement "), kRows);

    // Read every row back with plain calls.
    AttachedTable reader(GetParam());
    // The read-back runs on a connection of its own, so it sees what reached the server rather
    // than the writer's state.
    ASSERT_EQ(reader.Connect(), 0);
    Statement& s = reader.Main();
    ASSERT_TRUE(SQL_SUCCEEDED(
        ExecuteDirect(s, "SELECT CISLO, NAZEV, POZNAMKA FROM Test_Korvelandix ORDER BY CISLO")));
    int rows = 0;
    // The loop ends at the first fetch that is not SQL_SUCCESS, whether no data or an error; the
    // row count check after it catches a short read.
    while (Fetch(s) == SQL_SUCCESS) {
        ++rows;
        SQLINTEGER cislo = 0;
        char nazev[300] = {0};
        // 400 bytes hold the 276-byte text with its terminator; bytes GetData does not write stay
        // zero.
        char poznamka[400] = {0};
        SQLLEN n1 = 0, n2 = 0, n3 = 0;
        GetData(s, 1, SQL_C_SLONG, &cislo, sizeof cislo, &n1);
        GetData(s, 2, SQL_C_CHAR, nazev, sizeof nazev, &n2);
        GetData(s, 3, SQL_C_CHAR, poznamka, sizeof poznamka, &n3);
        // ORDER BY CISLO makes the n-th fetched row the one written with number n.
        ASSERT_EQ(cislo, rows);
        std::string name(nazev);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        ASSERT_EQ(name, kCzech + " " + std::to_string(rows));
        // MariaDB and PostgreSQL keep the text without its zero byte.
        ASSERT_EQ(std::string(poznamka), blob);
    }
    EXPECT_EQ(rows, kRows);

    // CLOSE, then REMOVE through the driver; the last statement it executed must be the table's
    // DROP.
    table.Run(op::CLOSE);
    EXPECT_EQ(CurrentErrors().errorCode, 0);
    table.Run(op::REMOVE);
    EXPECT_EQ(CurrentErrors().errorCode, 0) << CurrentErrors().fileErrorText;
    EXPECT_EQ(trace.Executed().back(), "DROP TABLE Test_Korvelandix");
}

// Both durations are only printed; neither is asserted, so a slow server does not fail the test.
TEST_P(InsertRealTest, DriverCostNextToAPlainLoop) {
    DBPROBE_REQUIRE_DSN(GetParam());
    AttachedTable table(GetParam());
    CreateAndOpen(table);
    const std::string blob = LongText();
    const double seconds = AddRows(table, blob);
    std::cout << GetParam() << ": " << kRows << " ADDs in " << seconds << " s\n";

    // The same inserts by a minimal loop of plain calls, prepared once, bound
    // the same way, for comparison of the driver's own cost.
    {
        AttachedTable raw(GetParam());
        ASSERT_EQ(raw.Connect(), 0);
        Statement& s = raw.Main();
        // The ADD loop left rows 1..1000 behind; deleting them lets the plain loop insert the same
        // CISLO values again.
        ASSERT_TRUE(SQL_SUCCEEDED(ExecuteDirect(s, "DELETE FROM Test_Korvelandix")));
        // The plain loop calls the ODBC function table of the environment the driver set up,
        // bypassing the driver's own statement code.
        const OdbcApi& api = OdbcEnvironment::Existing()->api;
        SQLHSTMT h = s.hstmt;
        SQLINTEGER cislo = 0;
        char nazev[256];
        std::string text = blob;
        // The appended zero byte makes the long text 277 bytes, all of them sent as the put-data
        // length.
        text.push_back('\0');
        // SQL_NTS says nazev ends at its zero byte, SQL_LEN_DATA_AT_EXEC(277) marks the third
        // parameter as supplied at execution, and four is the byte length of cislo.
        SQLLEN nts = SQL_NTS, atExec = SQL_LEN_DATA_AT_EXEC(static_cast<SQLLEN>(text.size())),
               four = 4;
        const auto rawStarted = std::chrono::steady_clock::now();
        // The timer starts before Prepare, so the plain figure includes the one preparation.
        ASSERT_TRUE(SQL_SUCCEEDED(api.Prepare(
            h, (SQLCHAR*)"INSERT INTO Test_Korvelandix (CISLO,NAZEV,POZNAMKA) VALUES (?,?,?)",
            SQL_NTS)));
        for (int i = 1; i <= kRows; ++i) {
            cislo = i;
            const std::string name = kCzech + " " + std::to_string(i);
            std::snprintf(nazev, sizeof nazev, "%s", name.c_str());
            // All three parameters are bound again on every row, so their cost is part of the
            // plain timing.
            api.BindParameter(h, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 10, 0, &cislo, 4,
                              &four);
            api.BindParameter(h, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_CHAR, 255, 0, nazev, 256,
                              &nts);
            // For a data-at-execution parameter the value pointer is only a token that ParamData
            // hands back; the bytes themselves go through PutData below.
            api.BindParameter(h, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 0, 0, &text, 0,
                              &atExec);
            SQLRETURN rc = api.Execute(h);
            SQLPOINTER token = nullptr;
            // Execute answers SQL_NEED_DATA; each ParamData then either asks for the long text,
            // which PutData sends in one piece, or returns the insert's final result.
            while (rc == SQL_NEED_DATA) {
                rc = api.ParamData(h, &token);
                if (rc == SQL_NEED_DATA)
                    api.PutData(h, text.data(), static_cast<SQLLEN>(text.size()));
            }
            ASSERT_TRUE(SQL_SUCCEEDED(rc)) << "raw row " << i;
        }
        const double rawSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - rawStarted).count();
        std::cout << GetParam() << ": " << kRows << " plain inserts in " << rawSeconds << " s\n";
        // SQL_CLOSE ends the statement's cursor state; the handle stays with the raw connection.
        api.FreeStmt(h, SQL_CLOSE);
    }
}

// A file declared in the test itself, with no BLOB, shows rows collected into batches and sent
// when a batch fills or the file closes.
TEST_P(InsertRealTest, BatchModeSendsRowsTogether) {
    DBPROBE_REQUIRE_DSN(GetParam());
    using testing::Field;
    using testing::Group;
    testing::Declaration d;
    d.recordSize = 24;
    // The 24-byte record holds a 4-byte LONG id at offset 0 and a 20-byte STRING name at offset 4.
    d.layout = {Group(0, 24, 2), Field(kind::LONG, 0, 4, "B:ID"),
                Field(kind::STRING, 4, 20, "B:NAME")};
    // One primary key over the first field, the id.
    d.keys = {testing::KeyDecl{"KeyBatchId", "B:PRIMARY", keyattr::PRIMARY, {1}}};
    d.blobs.clear();
    testing::DeclaredFile file(d, "Batch_Table", GetParam());
    // Errors are cleared before each operation, so the returned code belongs to that operation
    // alone.
    auto run = [&](int operation, Arguments args = {}) {
        ClearErrors();
        Dispatch(operation, &file.file, args);
        return CurrentErrors().errorCode;
    };
    ASSERT_EQ(run(op::CREATE), 0) << CurrentErrors().fileErrorText;
    ASSERT_EQ(run(op::OPEN, Arguments::WithNumbers({0x22})), 0) << CurrentErrors().fileErrorText;
    // Property 29506, the one the next test's batchSize lambda sets, goes to 10: the 25 ADDs send
    // two batches of 10 and leave 5 waiting.
    ASSERT_EQ(run(op::SET_PROPERTY, Arguments::WithTexts({"29506", "10"})), 0);
    for (std::int32_t id = 1; id <= 25; ++id) {
        // The id is copied in host byte order into the first four bytes of the record.
        std::memcpy(file.file.recordBuffer, &id, 4);
        const std::string name = kCzech + " " + std::to_string(id);
        // The name field is blanked first, so a shorter name is padded with spaces and nothing of
        // the previous row's name remains; longer names are cut to 20 bytes.
        std::memset(static_cast<char*>(file.file.recordBuffer) + 4, ' ', 20);
        std::memcpy(static_cast<char*>(file.file.recordBuffer) + 4, name.data(),
                    std::min<std::size_t>(name.size(), 20));
        ASSERT_EQ(run(op::ADD), 0) << id << ": " << CurrentErrors().fileErrorText;
    }
    ASSERT_EQ(run(op::CLOSE), 0) << CurrentErrors().fileErrorText;  // sends the last 5 rows

    ExpectRowsOnceThenDrop(GetParam(), "Batch_Table", 25);
}

// Batches of changing size, single rows in between, and rows left waiting
// when the batch size changes and at DESTROY: every row arrives once.
TEST_P(InsertRealTest, BatchSequencesBeyondOneFlushLoseNoRow) {
    DBPROBE_REQUIRE_DSN(GetParam());
    using testing::Field;
    using testing::Group;
    testing::Declaration d;
    d.recordSize = 24;
    d.layout = {Group(0, 24, 2), Field(kind::LONG, 0, 4, "B:ID"),
                Field(kind::STRING, 4, 20, "B:NAME")};
    d.keys = {testing::KeyDecl{"KeyBatchStepsId", "B:PRIMARY", keyattr::PRIMARY, {1}}};
    d.blobs.clear();
    testing::RunSql(GetParam(), "DROP TABLE Batch_Steps");  // left by a stopped run
    testing::DeclaredFile file(d, "Batch_Steps", GetParam());
    auto run = [&](int operation, Arguments args = {}) {
        ClearErrors();
        Dispatch(operation, &file.file, args);
        return CurrentErrors().errorCode;
    };
    auto batchSize = [&](const char* rows) {
        return run(op::SET_PROPERTY, Arguments::WithTexts({"29506", rows}));
    };
    // One counter across all add calls keeps the ids consecutive, 1 through 17, as
    // ExpectRowsOnceThenDrop requires.
    std::int32_t id = 0;
    auto add = [&](int rows) {
        for (int i = 0; i < rows; ++i) {
            ++id;
            std::memcpy(file.file.recordBuffer, &id, 4);
            const std::string name = kCzech + " " + std::to_string(id);
            std::memset(static_cast<char*>(file.file.recordBuffer) + 4, ' ', 20);
            std::memcpy(static_cast<char*>(file.file.recordBuffer) + 4, name.data(),
                        std::min<std::size_t>(name.size(), 20));
            ASSERT_EQ(run(op::ADD), 0) << id << ": " << CurrentErrors().fileErrorText;
        }
    };
    ASSERT_EQ(run(op::CREATE), 0) << CurrentErrors().fileErrorText;
    ASSERT_EQ(run(op::OPEN, Arguments::WithNumbers({0x22})), 0) << CurrentErrors().fileErrorText;
    ASSERT_EQ(batchSize("4"), 0);
    add(10);                       // two batches sent, two rows waiting
    ASSERT_EQ(batchSize("3"), 0);  // sends the two
    add(2);
    ASSERT_EQ(batchSize("0"), 0) << CurrentErrors().fileErrorText;  // sends the two
    add(3);                                                         // one row per execution
    ASSERT_EQ(batchSize("5"), 0);
    add(2);
    ASSERT_EQ(run(op::DESTROY), 0) << CurrentErrors().fileErrorText;  // sends the last two

    // 10 + 2 + 3 + 2 = 17 rows.
    ExpectRowsOnceThenDrop(GetParam(), "Batch_Steps", 17);
}

// Each test runs once per listed data source; DBPROBE_REQUIRE_DSN skips those not configured on
// the machine.
INSTANTIATE_TEST_SUITE_P(Backends, InsertRealTest,
                         ::testing::Values("dbprobe-sqlite", "dbprobe-pg", "dbprobe-maria"),
                         testing::DsnTestName());

}  // namespace
}  // namespace dbprobe::odbc

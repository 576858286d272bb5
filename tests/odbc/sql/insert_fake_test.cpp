// ADD against the scripted fake driver manager: what is bound and sent, and
// what a failing server leaves behind.

#include <gtest/gtest.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "odbc/dispatch/operation.h"
#include "odbc/session/runtime_error_state.h"
#include "odbc/sql/blob_write.h"
#include "tests/support/attached_table.h"
#include "tests/support/declared_file.h"
#include "tests/support/fake_session.h"

namespace dbprobe::odbc {
namespace {

using testing::AttachedTable;
using testing::Declaration;
using testing::DeclaredFile;
using testing::Field;
using testing::Group;

class InsertTest : public testing::FakeOdbcTest {
protected:
    // The test table, opened without its structure check, with the describe
    // step's result columns queued for the first ADD.
    void Open(AttachedTable& table) {
        // Set before OPEN so the open neither checks nor describes; the DESTROY on the next line
        // leaves this instance with no stored descriptions.
        table.vars.driverString.Assign("/NOVERIFY=TRUE");
        table.Run(op::DESTROY);  // no descriptions from an earlier test
        // No rows, only three column names: the describe SELECT ... WHERE 0 = 1 prepared at the
        // first ADD takes them as its result columns.
        static const char* names[] = {"CISLO", "NAZEV", "POZNAMKA"};
        fake_odbc_queue_result_set(3, names, 0, nullptr);
        table.Run(op::OPEN, Arguments::WithNumbers({0x22}));
        ASSERT_EQ(CurrentErrors().errorCode, 0) << CurrentErrors().fileErrorText;
    }
    // Sets the Contents property of the table's BLOB to the text, so the next ADD sends it.
    static void SetBlob(AttachedTable& table, const std::string& text) {
        Arguments args = Arguments::WithTexts({std::to_string(blobprop::Contents), text});
        args.numbers = {1};
        table.Run(op::BLOB_SET_PROP, args);
    }
    static int Add(AttachedTable& table) {
        table.Run(op::ADD);
        return CurrentErrors().errorCode;
    }
};

// Three ADDs prepare the describe SELECT and the INSERT once each, and run SQLExecute three times.
// Every SQLPutData records "5": the 4 bytes of "abcd" plus the zero byte.
TEST_F(InsertTest, PreparedOnceAndTheBlobSentWithItsZeroByte) {
    AttachedTable table("MYDSN");
    Open(table);
    for (int i = 1; i <= 3; ++i) {
        table.table.SetCislo(i);
        table.table.SetNazev("row");
        SetBlob(table, "abcd");
        ASSERT_EQ(Add(table), 0) << CurrentErrors().fileErrorText;
    }
    const std::vector<std::string> prepared = Texts("SQLPrepare");
    ASSERT_EQ(prepared.size(), 2u);
    EXPECT_EQ(prepared[0], "SELECT CISLO,NAZEV,POZNAMKA FROM Test_Korvelandix WHERE 0 = 1");
    EXPECT_EQ(prepared[1], "INSERT INTO Test_Korvelandix (CISLO,NAZEV,POZNAMKA) VALUES (?,?,?)");
    EXPECT_EQ(Calls("SQLExecute"), 3);
    EXPECT_EQ(Texts("SQLPutData"), (std::vector<std::string>{"5", "5", "5"}));
}

// A BLOB that was never set is bound with SQL_NULL_DATA, and no data is sent at execution.
TEST_F(InsertTest, AnEmptyBlobIsNullAndSendsNoData) {
    AttachedTable table("MYDSN");
    Open(table);
    table.table.SetCislo(1);
    ASSERT_EQ(Add(table), 0) << CurrentErrors().fileErrorText;
    EXPECT_EQ(Calls("SQLPutData"), 0);
    EXPECT_EQ(table.State().blobs[0].bindIndicator, SQL_NULL_DATA);
}

// SETNULL on field 2 marks NAZEV before each ADD. A non-blank value still goes as an SQL_NTS
// string; only the blank one is bound as SQL_NULL_DATA.
TEST_F(InsertTest, ANullMarkOnlyCountsForABlankValue) {
    struct Case {
        const char* nazev;
        SQLLEN indicator;
    };
    const Case cases[] = {{"value", SQL_NTS}, {"", SQL_NULL_DATA}};
    AttachedTable table("MYDSN");
    Open(table);
    for (const Case& c : cases) {
        table.table.SetCislo(1);
        table.table.SetNazev(c.nazev);
        table.Run(op::SETNULL, Arguments::WithNumbers({2}));
        ASSERT_EQ(Add(table), 0) << CurrentErrors().fileErrorText;
        EXPECT_EQ(table.State().fields[1].bindIndicator, c.indicator) << c.nazev;
    }
}

// The first ADD succeeds with CISLO 7 and a BLOB. The second fails either at SQLExecute or at
// SQLPutData. The PutData case relies on the BLOB set before the first ADD still being sent by the
// second.
TEST_F(InsertTest, AFailedInsertReportsTheServerAndLeavesTheImage) {
    struct Case {
        const char* what;
        const char* function;
        const char* state;
    };
    const Case cases[] = {{"the execution", "SQLExecute", "23000"},
                          {"the data at execution", "SQLPutData", "22001"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseLibrary(FAKE_ODBC_LIBRARY);
        AttachedTable table("MYDSN");
        Open(table);
        table.table.SetCislo(7);
        SetBlob(table, "abc");
        ASSERT_EQ(Add(table), 0);
        table.table.SetCislo(8);
        Push(c.function, SQL_ERROR, c.state, "[Fake]refused");
        EXPECT_EQ(Add(table), 90);
        EXPECT_EQ(CurrentErrors().fileErrorCode, c.state);
        EXPECT_EQ(CurrentErrors().fileErrorText, "refused");
        std::int32_t imaged = 0;
        // The first 4 bytes of the kept record image are CISLO. It stays 7, so a failed ADD does
        // not replace the image of the last row written.
        std::memcpy(&imaged, table.State().recordImage.data(), sizeof imaged);
        EXPECT_EQ(imaged, 7);  // still the row last written
    }
}

// T:ID LONG and a field of `type` and `size` after it, opened without the
// structure check on the driver string's switches; the ADD's describe step
// sees two VARCHAR columns.
class SecondFieldTest : public testing::FakeOdbcTest {
protected:
    // Builds a record of 4 + size bytes, with ID at offset 0 and X at offset 4, and no BLOBs; a
    // 4-byte DATE gives an 8-byte record.
    static Declaration WithSecond(int type, std::int32_t size) {
        Declaration d;
        d.recordSize = 4 + size;
        d.layout = {Group(0, d.recordSize, 2), Field(kind::LONG, 0, 4, "T:ID"),
                    Field(type, 4, size, "T:X")};
        d.blobs.clear();
        return d;
    }
    // Errors are cleared first, so the returned code belongs to this operation alone.
    static int Run(FileDescriptor& file, int operation, Arguments args = {}) {
        ClearErrors();
        Dispatch(operation, &file, args);
        return CurrentErrors().errorCode;
    }
    // Queues the two result columns that the describe step of the first ADD reads, then opens with
    // the given switches.
    static void Open(FileDescriptor& file, const char* switches) {
        file.driverString = TextRef::Terminated(switches);
        static const char* names[] = {"ID", "X"};
        fake_odbc_queue_result_set(2, names, 0, nullptr);
        ASSERT_EQ(Run(file, op::OPEN, Arguments::WithNumbers({0x22})), 0)
            << CurrentErrors().fileErrorText;
    }
    // NULL on field 2: whether the record's null indicator is set.
    static std::intptr_t SecondIsNull(FileDescriptor& file) {
        Arguments args = Arguments::WithNumbers({2});
        return Dispatch(op::NULL_, &file, args);
    }
};

// A zero date sent as NULL is NULL in the record too, unless the zero-is-NULL
// rule is off.
TEST_F(SecondFieldTest, AZeroDateSentAsNullMarksTheRecordsNullIndicator) {
    struct Case {
        const char* switches;
        std::intptr_t null;
    };
    // By default a zero date goes as NULL and marks the record. ZEROISNULL=FALSE turns that off,
    // and the indicator stays clear.
    const Case cases[] = {{"/NOVERIFY=TRUE", 1}, {"/NOVERIFY=TRUE/ZEROISNULL=FALSE", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.switches);
        UseLibrary(FAKE_ODBC_LIBRARY);
        DeclaredFile file(WithSecond(kind::DATE, 4), "T", "MYDSN");
        Open(file.file, c.switches);
        // Zeroes all 8 bytes: ID 0 and a zero date.
        std::memset(file.file.recordBuffer, 0, 8);
        ASSERT_EQ(Run(file.file, op::ADD), 0) << CurrentErrors().fileErrorText;
        EXPECT_EQ(SecondIsNull(file.file), c.null);
    }
}

// On the Pervasive backend an empty CSTRING goes as NULL, is NULL in the
// record, and the INSERT is prepared again for that execution.
TEST_F(SecondFieldTest, AnEmptyCStringOnPervasiveIsNullAndPreparedAgain) {
    struct Case {
        const char* driver;
        std::size_t prepares;  // of the INSERT, for empty, empty, "x"
        std::intptr_t null;
    };
    // For empty, empty and then "x", the W32BTINT.DLL driver name gives 2 INSERT prepares and a
    // NULL mark. Any other driver name gives 1 prepare and no mark.
    const Case cases[] = {{"W32BTINT.DLL", 2, 1}, {"libfake.so", 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        UseLibrary(FAKE_ODBC_LIBRARY);
        fake_odbc_set_info_text(SQL_DRIVER_NAME, c.driver);
        DeclaredFile file(WithSecond(kind::CSTRING, 10), "T", "MYDSN");
        Open(file.file, "/NOVERIFY=TRUE");
        char* record = static_cast<char*>(file.file.recordBuffer);
        for (std::int32_t id = 1; id <= 2; ++id) {
            std::memcpy(record, &id, 4);
            std::memset(record + 4, 0, 10);
            ASSERT_EQ(Run(file.file, op::ADD), 0) << CurrentErrors().fileErrorText;
            EXPECT_EQ(SecondIsNull(file.file), c.null);
        }
        // Copies "x" with its terminator, 2 bytes of the 10-byte CSTRING.
        std::memcpy(record + 4, "x", 2);
        ASSERT_EQ(Run(file.file, op::ADD), 0) << CurrentErrors().fileErrorText;
        std::vector<std::string> inserts = Texts("SQLPrepare");
        // Keeps only the texts that begin with "INSERT" (rfind at 0 is a prefix test), which drops
        // the describe SELECT.
        inserts.erase(
            std::remove_if(inserts.begin(), inserts.end(),
                           [](const std::string& t) { return t.rfind("INSERT", 0) != 0; }),
            inserts.end());
        EXPECT_EQ(inserts.size(), c.prepares);
        // All three ADDs execute, whether or not the INSERT was prepared again.
        EXPECT_EQ(Calls("SQLExecute"), 3);
    }
}

}  // namespace
}  // namespace dbprobe::odbc

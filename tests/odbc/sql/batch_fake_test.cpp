// Batch mode of ADD against the scripted fake driver manager.

#include <gtest/gtest.h>
#include <sqlext.h>

#include <cstring>
#include <string>
#include <vector>

#include "odbc/dispatch/operation.h"
#include "odbc/session/runtime_error_state.h"
#include "tests/support/attached_table.h"
#include "tests/support/declared_file.h"
#include "tests/support/fake_session.h"

namespace dbprobe::odbc {
namespace {

using testing::Declaration;
using testing::DeclaredFile;
using testing::Field;
using testing::Group;

// Each test opens the file with batch property 29506, which the cases below name the batch size,
// set to 2, so ADD holds rows until two are ready.
class BatchTest : public testing::FakeOdbcTest {
protected:
    // T:ID LONG, T:NAME STRING(12), one unique key, no BLOB; opened without
    // its structure check, the describe step's columns queued.
    static Declaration WithoutBlob() {
        Declaration d;
        // The two fields fill the record exactly: 4 + 12 = 16 bytes.
        d.recordSize = 16;
        d.layout = {Group(0, 16, 2), Field(kind::LONG, 0, 4, "T:ID"),
                    Field(kind::STRING, 4, 12, "T:NAME")};
        return d;
    }
    static int Run(FileDescriptor& file, int operation, Arguments args = {}) {
        // Errors are cleared first so the returned code belongs to this operation alone and not to
        // an earlier one.
        ClearErrors();
        Dispatch(operation, &file, args);
        return CurrentErrors().errorCode;
    }
    static void Open(FileDescriptor& file, const char* names[], int columns) {
        // The queued result set answers the describe step OPEN runs, so the names must match the
        // declared columns.
        fake_odbc_queue_result_set(columns, names, 0, nullptr);
        ASSERT_EQ(Run(file, op::OPEN, Arguments::WithNumbers({0x22})), 0)
            << CurrentErrors().fileErrorText;
        // After this call every ADD goes into the current batch.
        ASSERT_EQ(Run(file, op::SET_PROPERTY, Arguments::WithTexts({"29506", "2"})), 0);
    }
};

// With a batch of 2, rows 1 and 2 go out in one SQLExecute sized "2". Row 3 waits until CLOSE
// sends it alone with size "1".
TEST_F(BatchTest, RowsGoOutTogetherAndTheRestBeforeTheNextOperation) {
    DeclaredFile file(WithoutBlob(), "T", "MYDSN");
    file.file.driverString = TextRef::Terminated("/NOVERIFY=TRUE");
    static const char* names[] = {"ID", "NAME"};
    Open(file.file, names, 2);
    for (std::int32_t id = 1; id <= 3; ++id) {
        std::memcpy(file.file.recordBuffer, &id, 4);
        // Twelve characters fill the STRING(12) field with no padding left to the driver.
        std::memcpy(static_cast<char*>(file.file.recordBuffer) + 4, "name        ", 12);
        ASSERT_EQ(Run(file.file, op::ADD), 0) << CurrentErrors().fileErrorText;
    }
    EXPECT_EQ(Calls("SQLExecute"), 1);  // two rows sent, one buffered
    EXPECT_EQ(Texts("SQLParamOptions").front(), "2");
    ASSERT_EQ(Run(file.file, op::CLOSE), 0);  // sends the last row
    EXPECT_EQ(Calls("SQLExecute"), 2);
    EXPECT_EQ(Texts("SQLParamOptions").back(), "1");
    EXPECT_EQ(Texts("SQLPrepare").back(), "INSERT INTO T (ID,NAME) VALUES (?,?)");
}

// The rows of the recorded call log from the last "SQLParamOptions" before
// the last "SQLExecute": the parameter-set size that execution ran with.
std::string RowsOfLastExecution(const std::string& log) {
    // The second search starts at the last execution, so a SQLParamOptions logged after it is
    // ignored. For "SQLParamOptions 2\nSQLExecute\n" execute is 18, options 0, start 16, and the
    // result is "2".
    const std::size_t execute = log.rfind("SQLExecute\n");
    const std::size_t options = log.rfind("SQLParamOptions ", execute);
    // A log with no execution, or no size before it, gives "(none)", which no expected value
    // matches.
    if (execute == std::string::npos || options == std::string::npos) return "(none)";
    const std::size_t start = options + std::strlen("SQLParamOptions ");
    return log.substr(start, log.find('\n', start) - start);
}

TEST_F(BatchTest, ASingleRowAfterABatchExecutesOneRow) {
    DeclaredFile file(WithoutBlob(), "T", "MYDSN");
    file.file.driverString = TextRef::Terminated("/NOVERIFY=TRUE");
    static const char* names[] = {"ID", "NAME"};
    Open(file.file, names, 2);
    for (std::int32_t id = 1; id <= 2; ++id) {
        std::memcpy(file.file.recordBuffer, &id, 4);
        ASSERT_EQ(Run(file.file, op::ADD), 0) << CurrentErrors().fileErrorText;
    }
    ASSERT_EQ(RowsOfLastExecution(Log()), "2");
    // Setting the batch size to 0 turns batching off, so the next ADD executes at once with a
    // parameter-set size of 1, reusing the same INSERT text.
    ASSERT_EQ(Run(file.file, op::SET_PROPERTY, Arguments::WithTexts({"29506", "0"})), 0);
    ASSERT_EQ(Run(file.file, op::ADD), 0) << CurrentErrors().fileErrorText;
    EXPECT_EQ(Calls("SQLExecute"), 2);
    EXPECT_EQ(RowsOfLastExecution(Log()), "1");
    EXPECT_EQ(Texts("SQLPrepare").back(), "INSERT INTO T (ID,NAME) VALUES (?,?)");
    // The next single row needs no second reset.
    const int options = Calls("SQLParamOptions");
    // The size is already 1 here, so this ADD must execute without another SQLParamOptions call.
    ASSERT_EQ(Run(file.file, op::ADD), 0);
    EXPECT_EQ(Calls("SQLParamOptions"), options);
}

// One row waits in a batch of 2; whatever comes next sends it.
TEST_F(BatchTest, AWaitingRowIsNeverDropped) {
    struct Case {
        const char* what;
        int operation;
        std::vector<std::string> texts;
        std::string rows;  // the parameter-set size of the execution
    };
    const Case cases[] = {
        {"batch size 0", op::SET_PROPERTY, {"29506", "0"}, "1"},
        {"another batch size", op::SET_PROPERTY, {"29506", "3"}, "1"},
        {"DESTROY", op::DESTROY, {}, "1"},
        {"DO_PROPERTY", op::DO_PROPERTY, {"29506"}, "1"},
        {"CLOSE", op::CLOSE, {}, "1"},
    };
    // Each case builds its own file and expects zero executions after its ADD, so no count carries
    // over from the case before.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseLibrary(FAKE_ODBC_LIBRARY);
        DeclaredFile file(WithoutBlob(), "T", "MYDSN");
        file.file.driverString = TextRef::Terminated("/NOVERIFY=TRUE");
        static const char* names[] = {"ID", "NAME"};
        Open(file.file, names, 2);
        const std::int32_t id = 7;
        std::memcpy(file.file.recordBuffer, &id, 4);
        ASSERT_EQ(Run(file.file, op::ADD), 0) << CurrentErrors().fileErrorText;
        ASSERT_EQ(Calls("SQLExecute"), 0);
        // DESTROY and CLOSE take an empty text list, and DO_PROPERTY takes only the property
        // number.
        Arguments args = Arguments::WithTexts(c.texts);
        EXPECT_EQ(Run(file.file, c.operation, args), 0) << CurrentErrors().fileErrorText;
        EXPECT_EQ(Calls("SQLExecute"), 1);
        EXPECT_EQ(RowsOfLastExecution(Log()), c.rows);
    }
}

// This table has a BLOB, so each ADD executes by itself even though Open set a batch size of 2.
// That gives three executions and never a SQLParamOptions call.
TEST_F(BatchTest, AFileWithABlobInsertsRowByRow) {
    testing::AttachedTable table("MYDSN");
    table.vars.driverString.Assign("/NOVERIFY=TRUE");
    table.Run(op::DESTROY);
    static const char* names[] = {"CISLO", "NAZEV", "POZNAMKA"};
    Open(table.table.File(), names, 3);
    for (int i = 1; i <= 3; ++i) {
        table.table.SetCislo(i);
        table.Run(op::ADD);
        ASSERT_EQ(CurrentErrors().errorCode, 0) << CurrentErrors().fileErrorText;
    }
    EXPECT_EQ(Calls("SQLExecute"), 3);
    EXPECT_EQ(Calls("SQLParamOptions"), 0);
}

}  // namespace
}  // namespace dbprobe::odbc

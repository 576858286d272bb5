/*
 * Tests CallDriver and Dispatch on the application's test table, covering attaching, refusals by
 * file state with their codes, open-mode flags, when the error state clears, results returned
 * through Arguments, holds, null indicators, CLEAR, DESTROY, import and per-thread errors. The
 * fixture installs ScopedHandler objects so that OPEN, SETfile and NEXT simply succeed. This lets
 * the dispatcher's own checks and bookkeeping be observed without a server, and a few tests put
 * back a real handler. Run keeps its Arguments in last_ so text results can be read after the
 * call. It returns the thread's current error code, while CallDriver's return value goes to
 * value_.
 */
#include "odbc/dispatch/dispatcher.h"

#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "app/test_table.h"
#include "odbc/dispatch/driver_state.h"
#include "odbc/dispatch/handlers.h"
#include "odbc/dispatch/operation.h"
#include "odbc/dispatch/operation_rule.h"
#include "odbc/session/runtime_error_state.h"

namespace dbprobe::odbc {
namespace {

// Reports success without touching the context, so only the dispatcher's own work shows.
int Succeeds(OperationContext&) { return 0; }

// The test table with its names assigned, and the server-bound handlers that
// reach this layer stood in by ones that succeed.
class DispatcherTest : public ::testing::Test {
protected:
    // Names are assigned after table_ is built; later tests change vars_ and see the effect on the
    // next operation.
    DispatcherTest() : table_(vars_) {
        vars_.dataSource.Assign("SomeDsn");
        vars_.tableName.Assign("Test_Korvelandix");
        vars_.primaryKeyName.Assign("KeyTstCislo");
        vars_.secondKeyName.Assign("KeyTstNazev");
        // The error state persists on the thread across tests, so each test starts clean.
        ClearErrors();
    }

    FileDescriptor& File() { return table_.File(); }
    DriverState* State() { return File().driverState.get(); }

    int Run(int operation, Arguments args = {}) {
        last_ = std::move(args);
        // CallDriver's return value is an integer result, distinct from the error code Run
        // returns.
        value_ = CallDriver(operation, File(), last_);
        return CurrentErrors().errorCode;
    }
    int Open(std::int64_t mode) { return Run(op::OPEN, Arguments::WithNumbers({mode})); }

    app::TesterVariables vars_;
    app::TestDat table_;
    Arguments last_;
    std::intptr_t value_ = 0;
    ScopedHandler open_{op::OPEN, Succeeds};
    ScopedHandler setfile_{op::SETfile, Succeeds};
    ScopedHandler next_{op::NEXT, Succeeds};
};

// CLOSE and DESTROY are the operations that do not attach a state.
TEST_F(DispatcherTest, CloseOnANeverUsedFileSucceedsWithoutAttaching) {
    EXPECT_EQ(Run(op::CLOSE), 0);
    EXPECT_EQ(State(), nullptr);
    EXPECT_EQ(Run(op::DESTROY), 0);
    EXPECT_EQ(State(), nullptr);
}

TEST_F(DispatcherTest, OpenWithABlankNameFailsWith45AndNamesTheFile) {
    ScopedHandler real(op::OPEN, handlers::Open);
    vars_.tableName.Assign("");
    // With the real OPEN handler, a blank table name fails with 45, yet the state stays attached
    // and closed.
    EXPECT_EQ(Open(0x22), 45);
    EXPECT_EQ(CurrentErrors().errorText, "Invalid Filename");
    EXPECT_EQ(CurrentErrors().errorFile, &File());
    ASSERT_NE(State(), nullptr);
    EXPECT_FALSE(State()->IsOpen());
}

TEST_F(DispatcherTest, OpenModeDecidesWriteAndExclusiveAccess) {
    struct Case {
        std::int64_t mode;
        std::uint32_t flags;
        std::int32_t status;
    };
    // Mode 0 gets the same flags as 0x40 and records 64 in the status record, while
    // State()->openMode stays 0.
    const Case cases[] = {
        {0x22, flag::Open | flag::WriteAccess | flag::Exclusive, 0x22},
        {0x42, flag::Open | flag::WriteAccess, 0x42},
        {0x40, flag::Open, 0x40},
        {0x10, flag::Open | flag::Exclusive, 0x10},
        {0, flag::Open, 64},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        ASSERT_EQ(Open(c.mode), 0);
        EXPECT_EQ(State()->stateFlags, c.flags);
        EXPECT_EQ(State()->openMode, c.mode);
        EXPECT_EQ(File().statusRecord->openMode, c.status);
        // CLOSE clears every state flag and returns the status record to mode 0.
        ASSERT_EQ(Run(op::CLOSE), 0);
        EXPECT_EQ(State()->stateFlags, 0u);
        EXPECT_EQ(File().statusRecord->openMode, 0);
    }
}

TEST_F(DispatcherTest, OperationsRefusedByTheFileState) {
    ASSERT_EQ(Open(0x22), 0);
    // A second OPEN or a REMOVE while open gives 52, and NEXT before SETfile gives 33.
    EXPECT_EQ(Open(0x22), 52);
    EXPECT_EQ(Run(op::REMOVE), 52);
    EXPECT_EQ(Run(op::NEXT), 33);
    ASSERT_EQ(Run(op::SETfile), 0);
    EXPECT_EQ(Run(op::DELETE), 33);  // a sequence but no row read yet
    EXPECT_TRUE(State()->IsOpen());  // refusals leave the file open
    ASSERT_EQ(Run(op::CLOSE), 0);

    ASSERT_EQ(Open(0x40), 0);  // read only
    // ADD on a read-only open gives 5.
    EXPECT_EQ(Run(op::ADD), 5);
    EXPECT_EQ(CurrentErrors().errorText, "Access Denied");
}

TEST_F(DispatcherTest, ARefusedCreateThrowsTheStateAwayEvenOfAnOpenFile) {
    ASSERT_EQ(Open(0x22), 0);
    // CREATE on an open file is refused with 52 and marks the whole state invalidated.
    EXPECT_EQ(Run(op::CREATE), 52);
    EXPECT_TRUE(State()->invalidated);
    // The next operation starts from a fresh, closed state.
    EXPECT_EQ(Run(op::SETfile), 37);
    EXPECT_FALSE(State()->invalidated);
}

TEST_F(DispatcherTest, UnsupportedOperationsFailWith80) {
    ASSERT_EQ(Open(0x22), 0);
    ASSERT_EQ(Run(op::SETfile), 0);
    for (int operation : {op::BOF, op::EOF_}) {
        EXPECT_EQ(Run(operation), 80);
        // BOF and EOF also return 1 as their integer result.
        EXPECT_EQ(value_, 1);
    }
    for (int operation : {op::RESETfile, op::STREAM, op::FLUSH, op::SETfilekey, op::NOMEMO}) {
        SCOPED_TRACE(op::Name(operation));
        Arguments args = operation == op::RESETfile ? Arguments::WithTexts({"pos"}) : Arguments{};
        if (operation == op::SETfilekey) args.key = &table_.PrimaryKey();
        EXPECT_EQ(Run(operation, args), 80);
    }
    ASSERT_EQ(Run(op::CLOSE), 0);
    EXPECT_EQ(Run(op::COPY, Arguments::WithTexts({"x"})), 80);
    EXPECT_EQ(Run(op::RENAME, Arguments::WithTexts({"x"})), 80);
}

TEST_F(DispatcherTest, CreateWithoutTheCreateAttributeFailsAndStartsAfreshNextTime) {
    // Only the CREATE bit is cleared, so other file attributes stay as declared.
    File().attributes &= static_cast<std::uint8_t>(~fileattr::CREATE);
    ScopedHandler real(op::CREATE, handlers::Create);
    EXPECT_EQ(Run(op::CREATE), 54);
    EXPECT_EQ(CurrentErrors().errorText, "No Create Attribute");
    ASSERT_NE(State(), nullptr);
    EXPECT_TRUE(State()->invalidated);
    State()->holdTime = 1234;  // a mark that a fresh state does not carry

    EXPECT_EQ(Run(op::NAME), 54);  // NAME leaves the error in place
    ASSERT_NE(State(), nullptr);
    EXPECT_FALSE(State()->invalidated);
    EXPECT_EQ(State()->holdTime, 0);
}

// While open, the name and owner stay as they were at OPEN; they refresh only on operations run
// while closed.
TEST_F(DispatcherTest, NameAndOwnerChangesTakeEffectOnlyWhileClosed) {
    ASSERT_EQ(Run(op::NAME), 0);
    // NAME returns the table name as its text result.
    EXPECT_EQ(last_.textResult, "Test_Korvelandix");
    ASSERT_EQ(Open(0x22), 0);
    vars_.tableName.Assign("Other");
    vars_.dataSource.Assign("OtherDsn");
    ASSERT_EQ(Run(op::NAME), 0);
    EXPECT_EQ(last_.textResult, "Test_Korvelandix");
    EXPECT_EQ(State()->owner, "SomeDsn");

    ASSERT_EQ(Run(op::CLOSE), 0);
    ASSERT_EQ(Run(op::NAME), 0);
    EXPECT_EQ(last_.textResult, "Other");
    EXPECT_EQ(State()->name, "Other");
    EXPECT_EQ(State()->owner, "OtherDsn");

    // A text set through a property is no longer refreshed.
    State()->propertySet = propset::Name;
    vars_.tableName.Assign("Third");
    ASSERT_EQ(Open(0x22), 0);
    EXPECT_EQ(State()->name, "Other");
}

TEST_F(DispatcherTest, SuccessOfAClearingOperationClearsTheErrorStateOthersKeepIt) {
    ASSERT_EQ(Open(0x22), 0);
    ASSERT_EQ(Run(op::NEXT), 33);
    EXPECT_EQ(Run(op::NAME), 33);  // class 0: the previous error stays
    EXPECT_EQ(Run(op::SETfile), 0);
    EXPECT_EQ(CurrentErrors().errorText, "");
    EXPECT_EQ(CurrentErrors().errorFile, nullptr);
}

TEST_F(DispatcherTest, TextResultsArePushedEvenWhenTheOperationFails) {
    // POSITIONfile pushes an empty text on failure, while SETfile has no text result at all.
    ASSERT_EQ(Run(op::POSITIONfile), 37);
    EXPECT_EQ(last_.textResult, "");
    ASSERT_EQ(Run(op::SETfile), 37);
    EXPECT_FALSE(last_.textResult.has_value());
}

TEST_F(DispatcherTest, IntegerResults) {
    // QUERY_VIEW returns 0 before any attach, and Internal91 returns the address of Dispatch.
    EXPECT_EQ(CallDriver(op::QUERY_VIEW, File(), last_), 0);
    EXPECT_EQ(State(), nullptr);  // nothing else of the frame ran
    EXPECT_EQ(CallDriver(op::Internal91, File(), last_),
              reinterpret_cast<std::intptr_t>(&Dispatch));
    ASSERT_EQ(Open(0x22), 0);
    Run(op::QUERY_KEY, Arguments::WithKey(&table_.NameKey()));
    // QUERY_KEY gives the 1-based number of the passed key; NameKey is key 2.
    EXPECT_EQ(value_, 2);
}

TEST_F(DispatcherTest, HoldAndReadTrackHeldRows) {
    ASSERT_EQ(Open(0x22), 0);
    ASSERT_EQ(Run(op::SETfile), 0);
    ASSERT_EQ(Run(op::HOLDfile), 0);
    // HOLDfile without seconds sets holdTime to -1 and only requests a hold; the next read turns
    // the request into Held.
    EXPECT_EQ(State()->holdTime, -1);
    EXPECT_TRUE(State()->stateFlags & flag::HoldRequested);
    ASSERT_EQ(Run(op::NEXT), 0);
    EXPECT_EQ(State()->stateFlags & (flag::HoldRequested | flag::Held), flag::Held);
    EXPECT_EQ(State()->lastReadOperation, op::NEXT);
    EXPECT_EQ(State()->lastOperation, op::NEXT);
    ASSERT_EQ(Run(op::RELEASE), 0);
    EXPECT_FALSE(State()->stateFlags & flag::Held);
    // With a seconds argument, holdTime becomes that number.
    ASSERT_EQ(Run(op::HOLDfilesec, Arguments::WithNumbers({15})), 0);
    EXPECT_EQ(State()->holdTime, 15);
}

TEST_F(DispatcherTest, NullIndicatorsRoundTripThroughTheirText) {
    ASSERT_EQ(Open(0x22), 0);
    ASSERT_EQ(Run(op::SETNULL, Arguments::WithNumbers({2})), 0);
    Run(op::NULL_, Arguments::WithNumbers({2}));
    EXPECT_EQ(value_, 1);
    // Field numbers are 1-based and the table has two fields, so 3 is refused with 75.
    EXPECT_EQ(Run(op::SETNULL, Arguments::WithNumbers({3})), 75);  // no third field

    State()->stateFlags |= flag::HasRecord;  // GETNULLS needs a current row
    ASSERT_EQ(Run(op::GETNULLS), 0);
    const std::string saved = *last_.textResult;
    // 16 bytes for two fields; the second field's null indicator of -1 fills bytes 8 to 15 with
    // 0xFF.
    ASSERT_EQ(saved.size(), 16u);
    EXPECT_EQ(saved.substr(8), std::string(8, '\xFF'));

    ASSERT_EQ(Run(op::SETNONULL, Arguments::WithNumbers({2})), 0);
    EXPECT_EQ(State()->nullIndicators[1], 0);
    // A text one byte short of the full width is refused with 75.
    EXPECT_EQ(Run(op::SETNULLS, Arguments::WithTexts({saved.substr(0, 15)})), 75);
    ASSERT_EQ(Run(op::SETNULLS, Arguments::WithTexts({saved})), 0);
    EXPECT_EQ(State()->nullIndicators[1], -1);
}

TEST_F(DispatcherTest, ClearBlanksTheRecordAndEmptiesBlobs) {
    table_.SetCislo(77);
    table_.SetNazev("text");
    ASSERT_EQ(Open(0x22), 0);
    State()->blobs[0].contents = {'a', 'b'};
    // With an argument, CLEAR zeroes Cislo and fills Nazev's 255 bytes with blanks but leaves BLOB
    // contents; without one it also empties the BLOBs.
    ASSERT_EQ(Run(op::CLEAR, Arguments::WithNumbers({1})), 0);
    EXPECT_EQ(table_.Cislo(), 0);
    EXPECT_EQ(std::string(table_.Record() + 4, 255), std::string(255, ' '));
    EXPECT_EQ(State()->blobs[0].contents.size(), 2u);  // an argument keeps BLOBs
    ASSERT_EQ(Run(op::CLEAR), 0);
    EXPECT_TRUE(State()->blobs[0].contents.empty());
}

TEST_F(DispatcherTest, DestroyFreesTheStateAndTheStatusRecord) {
    ASSERT_EQ(Open(0x22), 0);
    ASSERT_EQ(Run(op::DESTROY), 0);
    EXPECT_EQ(State(), nullptr);
    // DESTROY frees both the driver state and the status record.
    EXPECT_EQ(File().statusRecord, nullptr);
    // The next operation attaches afresh.
    EXPECT_EQ(Run(op::NAME), 0);
    ASSERT_NE(State(), nullptr);
    EXPECT_FALSE(State()->IsOpen());
}

// AttachForImport attaches only the first half of a state; the import is not
// offered (80), and the half-built state must not serve the next operation.
TEST_F(DispatcherTest, AFailedImportFreesItsStateAndASuccessfulOneRebuildsNextTime) {
    // With no import handler installed, AttachForImport fails with 80 and frees its partial state.
    EXPECT_EQ(Run(op::AttachForImport), 80);
    EXPECT_EQ(State(), nullptr);
    // NAME keeps an earlier error, so the 80 must be cleared before NAME can report 0.
    ClearErrors();
    ASSERT_EQ(Run(op::NAME), 0);
    ASSERT_NE(State(), nullptr);
    EXPECT_EQ(State()->fields.size(), 2u);
    ASSERT_EQ(Run(op::DESTROY), 0);

    ScopedHandler imports(op::AttachForImport, Succeeds);
    // A successful import leaves a state with no fields and rebindPending set; the next operation
    // rebuilds it fully.
    ASSERT_EQ(Run(op::AttachForImport), 0);
    ASSERT_NE(State(), nullptr);
    EXPECT_TRUE(State()->rebindPending);
    EXPECT_TRUE(State()->fields.empty());
    ASSERT_EQ(Run(op::NAME), 0);
    EXPECT_FALSE(State()->rebindPending);
    EXPECT_EQ(State()->fields.size(), 2u);
}

TEST_F(DispatcherTest, PendingInitRunsOnceBeforeTheFirstOperation) {
    // The counter is static so the captureless lambda can reach it; pendingInit is run once and
    // then reset to null.
    static int calls;
    calls = 0;
    File().pendingInit = [](FileDescriptor&) { ++calls; };
    Run(op::NAME);
    Run(op::NAME);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(File().pendingInit, nullptr);
}

TEST_F(DispatcherTest, ErrorStateBelongsToTheThreadThatRanTheOperation) {
    ASSERT_EQ(Run(op::NAME), 0);
    int otherThreadCode = -1;
    // The other thread runs SETfile on its own table, which is not open, and sees 37 while this
    // thread keeps its 0.
    std::thread other([&] {
        app::TestDat theirs(vars_);
        Arguments args;
        CallDriver(op::SETfile, theirs.File(), args);
        otherThreadCode = CurrentErrors().errorCode;
    });
    other.join();
    EXPECT_EQ(otherThreadCode, 37);
    EXPECT_EQ(CurrentErrors().errorCode, 0);
}

TEST(DispatchEntry, ANullFileFailsWithoutCrashing) {
    Arguments args;
    // A null file returns -1 and sets error 80 instead of attaching.
    EXPECT_EQ(Dispatch(op::OPEN, nullptr, args), -1);
    EXPECT_EQ(CurrentErrors().errorCode, 80);
}

}  // namespace
}  // namespace dbprobe::odbc

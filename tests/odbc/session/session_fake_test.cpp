// Sessions against the scripted fake driver manager: the faults real servers
// do not produce on demand.

#include <dlfcn.h>
#include <gtest/gtest.h>
#include <sqlext.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "odbc/dispatch/operation.h"
#include "odbc/session/data_source.h"
#include "odbc/session/diagnostics.h"
#include "odbc/session/environment.h"
#include "odbc/session/runtime_error_state.h"
#include "odbc/session/session.h"
#include "odbc/session/statement.h"
#include "odbc/session/statement_calls.h"
#include "tests/support/attached_table.h"
#include "tests/support/fake_session.h"
#include "tools/fake_odbc/fake_odbc_control.h"

namespace dbprobe::odbc {
namespace {

using testing::AttachedTable;

// This is the exact message the busy retry matches; a later test shows that a shorter message with
// the same S1000 state is not repeated.
constexpr const char* kBusy =
    "[Microsoft][ODBC SQL Server Driver]Connection is busy with results for another hstmt";

// Push scripts an answer for a named call, and its fifth argument is how many times that answer
// repeats. Calls counts calls, and Log and Texts read back what the fake recorded.
class FakeSessionTest : public testing::FakeOdbcTest {};

TEST_F(FakeSessionTest, AnOdbcFailureReachesTheCallerAs90WithStateAndUntaggedMessage) {
    Push("SQLDriverConnect", SQL_ERROR, "08001",
         "[unixODBC][Fake][Server]could not connect to server");
    AttachedTable file("MYDSN");
    // The caller gets 90, and fileErrorText loses the bracketed prefixes, while the session's own
    // diagnostics keep the message whole.
    EXPECT_EQ(file.Connect(), 90);
    EXPECT_EQ(CurrentErrors().fileErrorCode, "08001");
    EXPECT_EQ(CurrentErrors().fileErrorText, "could not connect to server");
    EXPECT_EQ(file.State().diagnostics.message,
              "[unixODBC][Fake][Server]could not connect to server");
    // A connect that failed keeps no data source on the file.
    EXPECT_EQ(file.State().dataSource, nullptr);
    EXPECT_EQ(Calls("SQLFreeConnect"), 1);  // the failed connection is freed
}

TEST_F(FakeSessionTest, ConnectRetries) {
    struct Case {
        const char* what;
        const char* owner;
        const char* state;
        int failures;
        int expectedDriverConnects;
        int expectedConnects;
        int expectedResult;
    };
    // Reading the first row: five IM004 failures are scripted, but only three SQLDriverConnect
    // calls are made, and with no owner there is no fallback, so the result is 90. In the third
    // row, three IM004 failures lead to one SQLConnect, which succeeds.
    const Case cases[] = {
        {"IM004 is retried to three attempts in all", "", "IM004", 5, 3, 0, 90},
        {"IM006 succeeds on the third attempt", "", "IM006", 2, 3, 0, 0},
        {"IM004 three times with an owner falls back to SQLConnect", "MYDSN", "IM004", 3, 3, 1, 0},
        {"IM002 with an owner falls back to SQLConnect", "MYDSN,sa,pw", "IM002", 1, 1, 1, 0},
        {"IM002 without an owner fails", "", "IM002", 1, 1, 0, 90},
        {"other states are not retried", "MYDSN", "08001", 1, 1, 0, 90},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Call counts are compared per case, so each case begins by selecting the library again
        // before scripting its answers.
        UseLibrary(FAKE_ODBC_LIBRARY);
        Push("SQLDriverConnect", SQL_ERROR, c.state, "[Fake]no", c.failures);
        AttachedTable file(c.owner);
        EXPECT_EQ(file.Connect(), c.expectedResult);
        EXPECT_EQ(Calls("SQLDriverConnect"), c.expectedDriverConnects);
        EXPECT_EQ(Calls("SQLConnect"), c.expectedConnects);
        // Every allocated connection is freed except the one kept on success, so with result 0 the
        // allocations exceed the frees by exactly one.
        EXPECT_EQ(Calls("SQLAllocConnect"), Calls("SQLFreeConnect") + (c.expectedResult == 0));
    }
}

TEST_F(FakeSessionTest, SqlConnectGetsTheOwnerSplitAtItsFirstTwoCommas) {
    // IM001 from SQLDriverConnect also leads to the SQLConnect fallback when an owner is given.
    Push("SQLDriverConnect", SQL_ERROR, "IM001", "[Fake]no");
    // The quoted name keeps its comma, and splitting stops after the second unquoted comma, so the
    // password receives "pa,ss" whole.
    AttachedTable file("\"My,DSN\",sa,pa,ss");
    ASSERT_EQ(file.Connect(), 0);
    EXPECT_NE(Log().find("SQLConnect My,DSN sa pa,ss"), std::string::npos) << Log();
}

TEST_F(FakeSessionTest, ConnectStringAndCompletionMode) {
    AttachedTable file("MYDSN,sa");
    ASSERT_EQ(file.Connect(), 0);
    // An owner of "MYDSN,sa" becomes DSN and UID keywords joined by ';', sent in the
    // required-completion mode.
    EXPECT_NE(Log().find("SQLDriverConnect DSN=MYDSN;UID=sa completion=" +
                         std::to_string(SQL_DRIVER_COMPLETE_REQUIRED)),
              std::string::npos)
        << Log();
    // 1 marks a source that connects through SQLDriverConnect; a later test shows 2 for a driver
    // that lacks that call.
    EXPECT_EQ(file.State().dataSource->usesDriverConnect, 1);
}

// MariaDB's Connector/ODBC takes its timeouts from connect-string keywords
// only; every other driver gets the connect string as it was built.
TEST_F(FakeSessionTest, MariaDbsDriverGetsItsTimeoutKeywords) {
    struct Case {
        const char* what;
        const char* owner;
        Timeouts timeouts;
        const char* sent;
    };
    // In the last case, the CONN_TIMEOUT=5 written in the owner is kept, and only the two missing
    // keywords are appended after it.
    const Case cases[] = {
        {"a data source on MariaDB's driver",
         "MADSN",
         {30, 60},
         "DSN=MADSN;CONN_TIMEOUT=30;READ_TIMEOUT=60;WRITE_TIMEOUT=60"},
        {"the driver named by its library, the name in another case",
         "libdsn",
         {5, 7},
         "DSN=libdsn;CONN_TIMEOUT=5;READ_TIMEOUT=7;WRITE_TIMEOUT=7"},
        {"another driver", "PGDSN", {30, 60}, "DSN=PGDSN"},
        {"a data source the driver manager does not list", "NODSN", {30, 60}, "DSN=NODSN"},
        {"no time limits", "MADSN", {0, 0}, "DSN=MADSN"},
        {"a connect string that sets one keyword itself",
         "DRIVER={MariaDB ODBC 3.1 Driver};SERVER=h;CONN_TIMEOUT=5",
         {30, 60},
         "DRIVER={MariaDB ODBC 3.1 Driver};SERVER=h;CONN_TIMEOUT=5;READ_TIMEOUT=60;"
         "WRITE_TIMEOUT=60"},
    };
    // The default timeouts are process-wide, so they are saved here and restored after the loop.
    const Timeouts saved = DefaultTimeouts();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        UseLibrary(FAKE_ODBC_LIBRARY);
        fake_odbc_add_data_source("PGDSN", "PostgreSQL ANSI");
        fake_odbc_add_data_source("MADSN", "MariaDB Unicode");
        // LIBDSN is registered in upper case with a driver library path; the owner "libdsn" still
        // finds it, and the driver is recognized by that file name.
        fake_odbc_add_data_source("LIBDSN", "/usr/lib/x86_64-linux-gnu/odbc/libmaodbc.so");
        // Per the expected strings, {a, b} sends a as CONN_TIMEOUT and b as both READ_TIMEOUT and
        // WRITE_TIMEOUT. For example, {5, 7} gives 5, 7 and 7, while {0, 0} adds nothing.
        SetDefaultTimeouts(c.timeouts);
        AttachedTable file(c.owner);
        ASSERT_EQ(file.Connect(), 0);
        const std::vector<std::string> sent = Texts("SQLDriverConnect");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0], std::string(c.sent) +
                               " completion=" + std::to_string(SQL_DRIVER_COMPLETE_REQUIRED));
    }
    SetDefaultTimeouts(saved);
}

TEST_F(FakeSessionTest, ALaterConnectionKnowsMariaDbsDriverByItsFileName) {
    // With one active statement per connection, the second file needs a second connection, and by
    // then the driver name reported by the first one is known.
    fake_odbc_set_info_number(SQL_ACTIVE_STATEMENTS, 1);
    fake_odbc_set_info_text(SQL_DRIVER_NAME, "libmaodbc.so");
    AttachedTable first("NODSN");
    AttachedTable second("NODSN");
    ASSERT_EQ(first.Connect(), 0);
    ASSERT_EQ(second.Connect(), 0);  // one statement per connection: a second one
    const std::vector<std::string> sent = Texts("SQLDriverConnect");
    ASSERT_EQ(sent.size(), 2u);
    // NODSN is not listed, so the first connect cannot know the driver and sends the plain string.
    // The second connect comes after SQL_DRIVER_NAME reported libmaodbc.so, so it adds the timeout
    // keywords.
    EXPECT_EQ(sent[0].rfind("DSN=NODSN completion=", 0), 0u) << sent[0];
    EXPECT_EQ(sent[1].rfind("DSN=NODSN;CONN_TIMEOUT=", 0), 0u) << sent[1];
}

TEST_F(FakeSessionTest, ADriverWithoutDriverConnectIsUsedThroughSqlConnectAfterwards) {
    // The fake reports SQLDriverConnect as unsupported. The first connection still uses it once,
    // the source is then marked 2, and the second connection goes through SQLConnect, one call of
    // each.
    fake_odbc_set_function_supported(SQL_API_SQLDRIVERCONNECT, 0);
    fake_odbc_set_info_number(SQL_ACTIVE_STATEMENTS, 1);
    AttachedTable first("MYDSN");
    AttachedTable second("MYDSN");
    ASSERT_EQ(first.Connect(), 0);
    EXPECT_EQ(first.State().dataSource->usesDriverConnect, 2);
    ASSERT_EQ(second.Connect(), 0);  // one statement per connection: a second one
    // Both connections hang off the one data source that the two files share.
    EXPECT_EQ(first.State().dataSource->connections.size(), 2u);
    EXPECT_EQ(Calls("SQLDriverConnect"), 1);
    EXPECT_EQ(Calls("SQLConnect"), 1);
}

TEST_F(FakeSessionTest, CapabilitiesAndStoredOptionsReachALaterConnection) {
    fake_odbc_set_info_number(SQL_ACTIVE_STATEMENTS, 1);
    fake_odbc_set_info_number(SQL_TXN_CAPABLE, SQL_TC_ALL);
    fake_odbc_set_connect_option(SQL_TXN_ISOLATION, 0);
    fake_odbc_set_info_text(SQL_IDENTIFIER_QUOTE_CHAR, " ");
    AttachedTable first("MYDSN");
    AttachedTable second("MYDSN");
    ASSERT_EQ(first.Connect(), 0);
    const DataSource& source = *first.State().dataSource;
    EXPECT_TRUE(source.capabilities.transactions);
    EXPECT_EQ(source.normalIsolation, SQL_TXN_READ_COMMITTED);  // 0 counts as read committed
    EXPECT_EQ(source.capabilities.identifierQuote, "");         // a blank means no quoting
    EXPECT_EQ(source.capabilities.maxStatements, 1u);
    // The log length before the second connect marks where that connection's lines begin, so the
    // searches below can only match its setup.
    const std::size_t before = Log().size();
    ASSERT_EQ(second.Connect(), 0);
    EXPECT_EQ(Calls("SQLAllocConnect"), 2);
    const std::string later = Log().substr(before);
    // In sqlext.h numbering, 108 is SQL_TXN_ISOLATION and 102 is SQL_AUTOCOMMIT. The new
    // connection therefore gets read-committed isolation (2) and autocommit on (1) from what the
    // first connection stored.
    EXPECT_NE(later.find("SQLSetConnectOption 108 2"), std::string::npos) << later;
    EXPECT_NE(later.find("SQLSetConnectOption 102 1"), std::string::npos) << later;
}

TEST_F(FakeSessionTest, BackendChosenByTheDriverName) {
    struct Case {
        const char* driver;
        const char* dbmsVersion;
        int backend;
        unsigned maxStatements;
    };
    // The same SQLSRV32.DLL driver is told apart by SQL_DBMS_VER: 07.00.0623 gives SqlServer7 with
    // a statement limit of UINT_MAX, and 06.50.0201 gives SqlServer6. Every other row is capped at
    // 255 statements.
    const Case cases[] = {
        {"SQLSRV32.DLL", "07.00.0623", backend::SqlServer7, UINT_MAX},
        {"SQLSRV32.DLL", "06.50.0201", backend::SqlServer6, 255},
        {"W32BTINT.DLL", "", backend::PervasiveSql, 255},
        {"CWBODBC.DLL", "", backend::As400, 255},
        {"libfake.so", "", backend::Unknown, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.driver);
        UseLibrary(FAKE_ODBC_LIBRARY);
        fake_odbc_set_info_text(SQL_DRIVER_NAME, c.driver);
        fake_odbc_set_info_text(SQL_DBMS_VER, c.dbmsVersion);
        AttachedTable file("MYDSN");
        ASSERT_EQ(file.Connect(), 0);
        EXPECT_EQ(file.State().dataSource->backend, c.backend);
        EXPECT_EQ(file.State().dataSource->capabilities.maxStatements, c.maxStatements);
    }
}

TEST_F(FakeSessionTest, AnUnusableAccessDriverIsRefusedWith37) {
    fake_odbc_set_info_text(SQL_DRIVER_NAME, "ODBCJT32.DLL");
    // Refused by this driver name together with this version: Connect answers 37 and keeps no data
    // source.
    fake_odbc_set_info_text(SQL_DRIVER_VER, "1.0.1521");
    AttachedTable file("MYDSN");
    EXPECT_EQ(file.Connect(), 37);
    EXPECT_EQ(file.State().dataSource, nullptr);
}

TEST_F(FakeSessionTest, DuplicateKeyOnPervasiveMapsTo40) {
    fake_odbc_set_info_text(SQL_DRIVER_NAME, "W32BTINT.DLL");
    AttachedTable file("MYDSN");
    ASSERT_EQ(file.Connect(), 0);
    // With the backend set to PervasiveSql by the driver name, MapResult turns this single S0011
    // failure into 40.
    Push("SQLExecDirect", SQL_ERROR, "S0011", "[Fake]Index exists", 1, 5);
    ExecuteDirect(file.Main(), "CREATE INDEX x ON t (a)");
    EXPECT_EQ(MapResult(file.State(), -1), 40);
}

TEST_F(FakeSessionTest, BusyCallsAreRepeatedUpToTheRetryLimit) {
    struct Case {
        int busyAnswers;
        int retries;
        int expectedCalls;
        bool succeeds;
    };
    const Case cases[] = {
        {3, 20, 4, true},     // success on a repeat ends the loop
        {25, 20, 20, false},  // the busy failure stands after 20 calls
        {5, 4, 4, false},
    };
    // Third row: there are 5 busy answers but only 4 calls allowed, so the call ends failed with
    // diagnostics failure 90. In the first row, 3 busy answers are followed by success on call 4.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.busyAnswers);
        UseLibrary(FAKE_ODBC_LIBRARY);
        AttachedTable file("MYDSN");
        ASSERT_EQ(file.Connect(), 0);
        // The limit is set on the shared environment and counts calls in all, not repeats; the
        // second row shows a limit of 20 giving exactly 20 calls.
        OdbcEnvironment::Existing()->SetBusyRetries(c.retries);
        Push("SQLExecDirect", SQL_ERROR, "S1000", kBusy, c.busyAnswers);
        const SQLRETURN rc = ExecuteDirect(file.Main(), "DELETE FROM t");
        EXPECT_EQ(Calls("SQLExecDirect"), c.expectedCalls);
        EXPECT_EQ(SQL_SUCCEEDED(rc), c.succeeds);
        EXPECT_EQ(file.State().diagnostics.failure, c.succeeds ? 0 : 90);
    }
}

TEST_F(FakeSessionTest, OnlyTheExactBusyMessageUnderBusyHandling3IsRetried) {
    AttachedTable file("MYDSN");
    ASSERT_EQ(file.Connect(), 0);
    // Same S1000 state but a different message, so there is one call and no repeat.
    Push("SQLExecDirect", SQL_ERROR, "S1000", "[Microsoft]Connection is busy", 3);
    ExecuteDirect(file.Main(), "DELETE FROM t");
    EXPECT_EQ(Calls("SQLExecDirect"), 1);

    // The first failure is dropped, since an operation keeps only its first failure, as a later
    // test shows.
    ForgetFailure(file.State());
    // With busyHandling set to 1, even the exact busy message is not repeated: one more call, two
    // in all.
    file.State().dataSource->busyHandling = 1;
    Push("SQLExecDirect", SQL_ERROR, "S1000", kBusy, 3);
    ExecuteDirect(file.Main(), "DELETE FROM t");
    EXPECT_EQ(Calls("SQLExecDirect"), 2);
}

TEST_F(FakeSessionTest, FetchWarnings) {
    AttachedTable file("MYDSN");
    ASSERT_EQ(file.Connect(), 0);
    const char* names[] = {"A"};
    const char* cells[] = {"1", "2"};
    // A result set with one column A and two rows, 1 and 2.
    fake_odbc_queue_result_set(1, names, 2, cells);
    ASSERT_TRUE(SQL_SUCCEEDED(ExecuteDirect(file.Main(), "SELECT A FROM t")));

    // 01004 is an ordinary warning, so the fetch keeps SQL_SUCCESS_WITH_INFO.
    Push("SQLFetch", SQL_SUCCESS_WITH_INFO, "01004", "[Fake]some other warning");
    EXPECT_EQ(Fetch(file.Main()), SQL_SUCCESS_WITH_INFO);
    EXPECT_EQ(file.State().diagnostics.failure, 0);
    EXPECT_EQ(CurrentErrors().fileErrorCode, "");  // a warning changes nothing

    // 01S01 with success-with-info is turned into SQL_ERROR and recorded as the failure, with its
    // untagged message.
    Push("SQLFetch", SQL_SUCCESS_WITH_INFO, "01S01", "[Fake]Error in row");
    EXPECT_EQ(Fetch(file.Main()), SQL_ERROR);
    EXPECT_EQ(file.State().diagnostics.failure, 90);
    EXPECT_EQ(CurrentErrors().fileErrorCode, "01S01");
    EXPECT_EQ(CurrentErrors().fileErrorText, "Error in row");
}

TEST_F(FakeSessionTest, FailuresWithoutDiagnosticsNameTheReturnCode) {
    struct Case {
        const char* state;
        int sqlErrorFailures;
    };
    // There are three ways to lack a usable diagnostic: no state, state 00000, or SQLError itself
    // failing. Each leaves "r=" plus the return code, here -1 for SQL_ERROR.
    const Case cases[] = {{nullptr, 0}, {"00000", 0}, {"42000", 1}};
    for (const Case& c : cases) {
        UseLibrary(FAKE_ODBC_LIBRARY);
        AttachedTable file("MYDSN");
        ASSERT_EQ(file.Connect(), 0);
        // Makes SQLError fail, so the scripted 42000 state cannot be read.
        if (c.sqlErrorFailures > 0) fake_odbc_fail_sqlerror(c.sqlErrorFailures, SQL_ERROR);
        Push("SQLExecDirect", SQL_ERROR, c.state, "");
        ExecuteDirect(file.Main(), "DROP TABLE t");
        EXPECT_EQ(CurrentErrors().fileErrorCode, "r=-1");
    }
}

TEST_F(FakeSessionTest, OnlyTheFirstFailureOfAnOperationIsReported) {
    AttachedTable file("MYDSN");
    ASSERT_EQ(file.Connect(), 0);
    Push("SQLExecDirect", SQL_ERROR, "42S02", "[Fake]first", 1);
    Push("SQLPrepare", SQL_ERROR, "42000", "[Fake]second", 1);
    ExecuteDirect(file.Main(), "DROP TABLE t");
    Prepare(file.Main(), "SELECT 1");
    // The SQLPrepare failure that follows does not replace the first one.
    EXPECT_EQ(CurrentErrors().fileErrorCode, "42S02");
    EXPECT_EQ(CurrentErrors().fileErrorText, "first");

    // The dispatcher's post-operation step forgets it for the next operation.
    file.Run(op::NAME);
    Prepare(file.Main(), "SELECT 1");
    // The scripted SQLPrepare failure was used up by the first prepare, so this one succeeds and,
    // after NAME, no failure is recorded.
    EXPECT_EQ(file.State().diagnostics.failure, 0);
}

TEST_F(FakeSessionTest, NoDataFromGetDataIsNotTheOperationsFailure) {
    AttachedTable file("MYDSN");
    ASSERT_EQ(file.Connect(), 0);
    const char* names[] = {"A"};
    const char* cells[] = {"1"};
    fake_odbc_queue_result_set(1, names, 1, cells);
    ASSERT_TRUE(SQL_SUCCEEDED(ExecuteDirect(file.Main(), "SELECT A FROM t")));
    ASSERT_EQ(Fetch(file.Main()), SQL_SUCCESS);
    // SQL_NO_DATA from SQLGetData marks the end of the data and is not recorded as a failure.
    Push("SQLGetData", SQL_NO_DATA, nullptr, "");
    char buffer[8];
    SQLLEN indicator = 0;
    EXPECT_EQ(GetData(file.Main(), 1, SQL_C_CHAR, buffer, sizeof buffer, &indicator), SQL_NO_DATA);
    EXPECT_EQ(file.State().diagnostics.failure, 0);
    // The operation's real failure comes later and is the one reported.
    Push("SQLExecDirect", SQL_ERROR, "42S02", "[Fake]no such table");
    ExecuteDirect(file.Main(), "SELECT A FROM u");
    EXPECT_EQ(file.State().diagnostics.failure, 90);
    EXPECT_EQ(CurrentErrors().fileErrorCode, "42S02");
    EXPECT_EQ(CurrentErrors().fileErrorText, "no such table");
}

TEST_F(FakeSessionTest, ACallThatSucceedsIsNotRepeatedAfterAnEarlierBusyFailure) {
    AttachedTable file("MYDSN");
    ASSERT_EQ(file.Connect(), 0);
    OdbcEnvironment::Existing()->SetBusyRetries(3);
    // Three busy answers against a limit of three calls: all three are made and the call fails.
    Push("SQLExecDirect", SQL_ERROR, "S1000", kBusy, 3);
    EXPECT_EQ(ExecuteDirect(file.Main(), "DELETE FROM t"), SQL_ERROR);
    EXPECT_EQ(Calls("SQLExecDirect"), 3);
    // The busy failure stands for the operation; the next call succeeds once.
    EXPECT_TRUE(SQL_SUCCEEDED(Prepare(file.Main(), "SELECT 1")));
    // A single SQLPrepare call: a success ends the call at once, even while the earlier busy
    // failure is still recorded.
    EXPECT_EQ(Calls("SQLPrepare"), 1);
    EXPECT_EQ(file.State().diagnostics.failure, 90);
    EXPECT_EQ(CurrentErrors().fileErrorCode, "S1000");
}

TEST_F(FakeSessionTest, AConnectionOpenedInsideATransactionFrameGetsAutocommitOff) {
    fake_odbc_set_info_number(SQL_ACTIVE_STATEMENTS, 1);
    fake_odbc_set_info_number(SQL_TXN_CAPABLE, SQL_TC_ALL);
    AttachedTable file("MYDSN");
    ASSERT_EQ(file.Connect(), 0);
    file.State().stateFlags |= 1;  // open, as LOGOUT requires
    file.Run(op::LOGOUT);
    ASSERT_EQ(CurrentErrors().errorCode, 0) << CurrentErrors().fileErrorText;
    const std::size_t before = Log().size();
    // One statement per connection: the insert statement needs another one.
    ASSERT_EQ(EnsureStatement(file.State(), file.State().insertStatement), 0);
    ASSERT_EQ(Calls("SQLAllocConnect"), 2);
    const std::string later = Log().substr(before);
    // The connection opened inside the frame gets isolation 8 and autocommit 0, the same options
    // that LOGOUT set on the first connection.
    EXPECT_NE(later.find("SQLSetConnectOption 108 8"), std::string::npos) << later;
    EXPECT_NE(later.find("SQLSetConnectOption 102 0"), std::string::npos) << later;
}

// A file that traces into its own log finds there the connection options
// that its LOGOUT and COMMIT set.
TEST_F(FakeSessionTest, ConnectionOptionLinesGoToTheFilesOwnLog) {
    fake_odbc_set_info_number(SQL_TXN_CAPABLE, SQL_TC_ALL);
    const std::filesystem::path log = std::filesystem::temp_directory_path() /
                                      ("dbprobe-own-" + std::to_string(::getpid()) + ".log");
    std::filesystem::remove(log);
    {
        AttachedTable file("MYDSN");
        std::string name = log.string();  // "//" is a '/' inside a switch
        // Doubles each '/' of the path. Each search restarts two past the inserted slash, so
        // "/tmp/x" becomes "//tmp//x".
        for (std::size_t at = name.find('/'); at != std::string::npos; at = name.find('/', at + 2))
            name.insert(at, "/");
        file.vars.driverString.Assign("/LOGFILE=" + name);
        file.Run(op::DESTROY);  // the logger reads LOGFILE when it is made
        // Switches tracing on through a property call whose arguments are passed as text; the call
        // must answer 0.
        ASSERT_EQ(file.Run(op::SET_PROPERTY, Arguments::WithTexts({"29272", "1"})), 0);
        ASSERT_EQ(file.Connect(), 0);
        file.State().stateFlags |= 1;  // open, as LOGOUT requires
        file.Run(op::LOGOUT);
        file.Run(op::COMMIT);
        ASSERT_EQ(CurrentErrors().errorCode, 0) << CurrentErrors().fileErrorText;
    }
    std::ifstream in(log);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("Setting Auto Commit OFF for Connection"), std::string::npos) << text;
    EXPECT_NE(text.find("Setting Auto Commit ON for Connection"), std::string::npos) << text;
    std::filesystem::remove(log);
}

TEST_F(FakeSessionTest, SqlSentWithoutADriverManagerFailsWithTheLoadError) {
    struct Case {
        int operation;
        std::vector<std::string> texts;
        const char* fileErrorText;
    };
    // The number in parentheses differs by operation (60 for SEND, 71 for the property call),
    // while the file error code is "1" in both.
    const Case cases[] = {
        {op::SEND, {"DELETE FROM t"}, "(60) ODBC32.DLL Could Not Be Loaded"},
        {op::SET_PROPERTY, {"29184", "DELETE FROM t"}, "(71) ODBC32.DLL Could Not Be Loaded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.operation);
        // No library exists at this path, so the driver manager cannot be loaded.
        UseLibrary("/nonexistent/libodbc.so.2");
        AttachedTable file("MYDSN");
        file.Run(c.operation, Arguments::WithTexts(c.texts));
        EXPECT_EQ(CurrentErrors().errorCode, 90);
        EXPECT_EQ(CurrentErrors().fileErrorCode, "1");
        EXPECT_EQ(CurrentErrors().fileErrorText, c.fileErrorText);
    }
}

TEST_F(FakeSessionTest, AFailedAsyncProbeOnlySwitchesAsyncOff) {
    // The first SQLSetStmtOption fails during connect; async becomes 2, and the connect still
    // returns 0 with no failure recorded.
    Push("SQLSetStmtOption", SQL_ERROR, "S1C00", "[Fake]not capable");
    AttachedTable file("MYDSN");
    ASSERT_EQ(file.Connect(), 0);
    EXPECT_EQ(file.State().dataSource->async, 2);
    EXPECT_EQ(file.State().diagnostics.failure, 0);
}

TEST_F(FakeSessionTest, TransactionFrame) {
    fake_odbc_set_info_number(SQL_TXN_CAPABLE, SQL_TC_ALL);
    // With SQL_CB_DELETE as the cursor commit behavior, COMMIT must clear the prepared flag
    // checked below.
    fake_odbc_set_info_number(SQL_CURSOR_COMMIT_BEHAVIOR, SQL_CB_DELETE);
    AttachedTable file("MYDSN");
    ASSERT_EQ(file.Connect(), 0);
    // Marks the main statement prepared so that its reset by COMMIT can be seen.
    file.Main().prepared = true;
    std::size_t before = Log().size();
    file.State().stateFlags |= 1;  // open, as LOGOUT requires
    file.Run(op::LOGOUT);
    EXPECT_EQ(CurrentErrors().errorCode, 0) << CurrentErrors().fileErrorText;
    std::string later = Log().substr(before);
    EXPECT_NE(later.find("SQLSetConnectOption 108 8"), std::string::npos) << later;
    EXPECT_NE(later.find("SQLSetConnectOption 102 0"), std::string::npos) << later;
    before = Log().size();
    file.Run(op::COMMIT);
    EXPECT_EQ(CurrentErrors().errorCode, 0) << CurrentErrors().fileErrorText;
    // Exactly one SQLTransact for the commit, after which isolation goes back to 2 and autocommit
    // to 1.
    EXPECT_EQ(Calls("SQLTransact"), 1);
    EXPECT_FALSE(file.Main().prepared);  // the server does not preserve cursors
    later = Log().substr(before);
    EXPECT_NE(later.find("SQLSetConnectOption 108 2"), std::string::npos) << later;
    EXPECT_NE(later.find("SQLSetConnectOption 102 1"), std::string::npos) << later;
}

TEST_F(FakeSessionTest, ProgramEndClosesFilesAndFreesEverything) {
    AttachedTable file("MYDSN");
    ASSERT_EQ(file.Connect(), 0);
    // Marks the file open so that EndProgram has a file to close; afterwards the flags must be 0.
    file.State().stateFlags = 1;
    // EndProgram must disconnect and free the connection and the environment once each, clear the
    // file's statement and data source, and mark the file invalidated.
    EndProgram();
    EXPECT_EQ(file.State().mainStatement.statement, nullptr);
    EXPECT_EQ(file.State().dataSource, nullptr);
    EXPECT_TRUE(file.State().invalidated);
    EXPECT_EQ(file.State().stateFlags, 0u);
    EXPECT_EQ(Calls("SQLDisconnect"), 1);
    EXPECT_EQ(Calls("SQLFreeConnect"), 1);
    EXPECT_EQ(Calls("SQLFreeEnv"), 1);
    EXPECT_EQ(OdbcEnvironment::Existing(), nullptr);
}

TEST_F(FakeSessionTest, WithoutSqlBindParameterParametersGoThroughSqlSetParam) {
    // This fake library lacks SQLBindParameter and is a separate copy from the one linked into the
    // test.
    UseLibrary(FAKE_ODBC_NOPARAM_LIBRARY);
    AttachedTable file("MYDSN");
    ASSERT_EQ(file.Connect(), 0);
    SQLINTEGER value = 5;
    SQLLEN indicator = 0;
    PendingBinding binding;
    binding.number = 1;
    binding.cType = SQL_C_SLONG;
    binding.sqlType = SQL_INTEGER;
    binding.buffer = &value;
    binding.indicator = &indicator;
    // Parameter 1 is queued as a 32-bit integer before the statement runs; without
    // SQLBindParameter it must go through SQLSetParam, which is counted once below.
    file.Main().QueueParameter(binding);
    ASSERT_TRUE(SQL_SUCCEEDED(ExecuteDirect(file.Main(), "DELETE FROM t WHERE a = ?")));
    // That library is an instance of its own: ask it, not the one linked here.
    void* loaded = dlopen(FAKE_ODBC_NOPARAM_LIBRARY, RTLD_NOW | RTLD_NOLOAD);
    ASSERT_NE(loaded, nullptr);
    // RTLD_NOLOAD only finds a library that is already loaded, so the null check above shows that
    // the session loaded it; the count function is then looked up by name in that copy.
    auto count = reinterpret_cast<int (*)(const char*)>(dlsym(loaded, "fake_odbc_call_count"));
    EXPECT_EQ(count("SQLSetParam"), 1);
    dlclose(loaded);
}

TEST_F(FakeSessionTest, ADriverManagerThatCannotBeLoadedFailsEveryOperationButAFew) {
    // A missing file and the incomplete fake library must behave the same way.
    for (const char* library : {"/nonexistent/libodbc.so.2", FAKE_ODBC_INCOMPLETE_LIBRARY}) {
        SCOPED_TRACE(library);
        UseLibrary(library);
        AttachedTable file("MYDSN");
        EXPECT_EQ(CurrentErrors().errorCode, 0);  // NAME still works
        file.Run(op::OPEN, Arguments::WithNumbers({0x22}));
        EXPECT_EQ(CurrentErrors().errorCode, 90);
        EXPECT_EQ(CurrentErrors().fileErrorCode, "1");
        EXPECT_EQ(CurrentErrors().fileErrorText, "(25) ODBC32.DLL Could Not Be Loaded");
        file.Run(op::NAME);
        EXPECT_EQ(CurrentErrors().errorCode, 90);  // NAME succeeds and leaves the error
        // NAME leaves the global record at 90 but keeps the file's own last error code at 0.
        EXPECT_EQ(file.State().lastErrorCode, 0);
        // The environment exists, but its library is marked as not loaded.
        EXPECT_FALSE(OdbcEnvironment::Existing()->loaded);
    }
}

}  // namespace
}  // namespace dbprobe::odbc

namespace dbprobe::odbc {
namespace {

// Uses the same fake fixture; these tests show connect failures being remembered across tables
// within a test.
class FakeConnectFaultTest : public testing::FakeOdbcTest {};

TEST_F(FakeConnectFaultTest, ADialogThatCannotShowDoesNotHideRefusedCredentials) {
    // IM008 on the first attempt makes the second attempt go without a dialog, and that attempt
    // meets the 28000 answer scripted next.
    Push("SQLDriverConnect", SQL_ERROR, "IM008", "[Fake]Dialog failed");
    Push("SQLDriverConnect", SQL_ERROR, "28000", "[Fake]Access denied for user 'sa'", 1, 1045);
    AttachedTable file("MYDSN,sa,wrong");
    EXPECT_EQ(file.Connect(), 90);
    EXPECT_EQ(CurrentErrors().fileErrorCode, "28000");
    EXPECT_EQ(CurrentErrors().fileErrorText, "Access denied for user 'sa'");
    // The second attempt asks without a dialog; SQLConnect is not tried.
    EXPECT_NE(Log().find("completion=" + std::to_string(SQL_DRIVER_NOPROMPT)), std::string::npos);
    EXPECT_EQ(Calls("SQLDriverConnect"), 2);
    EXPECT_EQ(Calls("SQLConnect"), 0);

    // The refused credentials are never presented again in this process:
    // later operations fail at once with the same answer.
    for (int operation = 0; operation < 3; ++operation) {
        // The global record is cleared each time, so a 28000 seen here can only come from the
        // remembered refusal.
        ClearErrors();
        AttachedTable again("MYDSN,sa,wrong");
        EXPECT_EQ(again.Connect(), 90);
        EXPECT_EQ(CurrentErrors().fileErrorCode, "28000");
        EXPECT_EQ(CurrentErrors().fileErrorText, "Access denied for user 'sa'");
    }
    // The number of SQLDriverConnect calls is unchanged and only one connection was ever
    // allocated: the repeats never reached the driver manager.
    EXPECT_EQ(Calls("SQLDriverConnect"), 2);
    EXPECT_EQ(Calls("SQLAllocConnect"), 1);

    // Other credentials are another connect string and are tried.
    AttachedTable other("MYDSN,sa,right");
    EXPECT_EQ(other.Connect(), 0);
}

TEST_F(FakeConnectFaultTest, TheSqlConnectFallbackTakesAConnectStringApart) {
    struct Case {
        const char* owner;
        const char* connectLine;  // nullptr: no SQLConnect
        int result;
        const char* state;
    };
    // Keywords are matched regardless of case and order, and a missing PWD gives an empty
    // password. A string with DRIVER and no DSN makes no SQLConnect call and keeps IM002.
    const Case cases[] = {
        {"DSN=MYDSN;UID=sa;PWD=pw", "SQLConnect MYDSN sa pw", 0, ""},
        {"uid=sa;dsn=MYDSN", "SQLConnect MYDSN sa ", 0, ""},
        {"DRIVER=Fake;UID=sa;PWD=pw", nullptr, 90, "IM002"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.owner);
        UseLibrary(FAKE_ODBC_LIBRARY);
        Push("SQLDriverConnect", SQL_ERROR, "IM002", "[Fake]Data source name not found");
        AttachedTable file(c.owner);
        EXPECT_EQ(file.Connect(), c.result);
        EXPECT_EQ(Calls("SQLConnect"), c.connectLine != nullptr ? 1 : 0);
        if (c.connectLine != nullptr) {
            // The trailing newline pins the whole line, so an empty password must really be empty.
            EXPECT_NE(Log().find(std::string(c.connectLine) + "\n"), std::string::npos) << Log();
        }
        if (c.result != 0) {
            EXPECT_EQ(CurrentErrors().fileErrorCode, c.state);
        }
    }
}

TEST_F(FakeConnectFaultTest, AFallbackRefusedByTheDriverManagerLeavesTheFirstFailure) {
    Push("SQLDriverConnect", SQL_ERROR, "IM002", "[Fake]Data source name not found");
    Push("SQLConnect", SQL_ERROR, "HY090",
         "[unixODBC][Driver Manager]Invalid string or buffer length");
    AttachedTable file("MYDSN,sa,pw");
    EXPECT_EQ(file.Connect(), 90);
    EXPECT_EQ(Calls("SQLConnect"), 1);
    // The fallback's own HY090 failure is not reported; the first IM002 stands.
    EXPECT_EQ(CurrentErrors().fileErrorCode, "IM002");
    EXPECT_EQ(CurrentErrors().fileErrorText, "Data source name not found");
}

TEST_F(FakeConnectFaultTest, AnUnreachableServerIsNotAskedByEveryOperation) {
    Push("SQLDriverConnect", SQL_ERROR, "08001", "[Fake]could not connect to server", 100);
    AttachedTable file("MYDSN");
    EXPECT_EQ(file.Connect(), 90);
    for (int operation = 0; operation < 5; ++operation) {
        ClearErrors();
        EXPECT_EQ(file.Connect(), 90);
        EXPECT_EQ(CurrentErrors().fileErrorCode, "08001");
        EXPECT_EQ(CurrentErrors().fileErrorText, "could not connect to server");
    }
    // 100 failures were scripted, but only one call was made: every later connect answered from
    // the remembered failure.
    EXPECT_EQ(Calls("SQLDriverConnect"), 1);
}

TEST_F(FakeConnectFaultTest, ALostConnectionIsReplacedOnceAtTheNextOperation) {
    AttachedTable file("MYDSN");
    ASSERT_EQ(file.Connect(), 0);
    Push("SQLExecDirect", SQL_ERROR, "08S01", "[Fake]Communication link failure");
    EXPECT_EQ(ExecuteDirect(file.Main(), "SELECT 1"), SQL_ERROR);
    ForgetFailure(file.State());

    // The next operation leaves the dead connection and connects afresh.
    Push("SQLDriverConnect", SQL_ERROR, "08001", "[Fake]could not connect to server");
    // Drops the dead connection from the source and clears the main statement before any new
    // connect.
    LeaveLostConnections(file.State());
    EXPECT_EQ(file.State().mainStatement.statement, nullptr);
    EXPECT_TRUE(file.State().dataSource->connections.empty());
    EXPECT_EQ(file.Connect(), 90);
    EXPECT_EQ(CurrentErrors().fileErrorCode, "08001");
    EXPECT_EQ(Calls("SQLDriverConnect"), 2);
    // Within the pause the failure is answered without a new attempt.
    ForgetFailure(file.State());
    EXPECT_EQ(file.Connect(), 90);
    EXPECT_EQ(Calls("SQLDriverConnect"), 2);

    // A server that is back is used again once the pause is over.
    ForgetConnectFailures();
    ForgetFailure(file.State());
    EXPECT_EQ(file.Connect(), 0);
    EXPECT_EQ(Calls("SQLDriverConnect"), 3);
}

}  // namespace
}  // namespace dbprobe::odbc

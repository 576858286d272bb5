/*
 * Wraps each ODBC statement call so it runs under the connection's call lock. Each call is traced
 * to the owning file's logger when that logger's trace is on, and most results are recorded on the
 * file's diagnostics. Most calls go through Loop, which repeats while an asynchronous statement
 * reports still executing, or while the connection is busy, up to the environment's retry count.
 * Fetches and frees go through Once, which makes a single call. Queued bindings are sent just
 * before execution or at the next fetch, in the order the data source's bindColOrder sets. A fetch
 * warning with SQLSTATE 01S01 becomes an error unless the caller ignores truncation.
 */
#include "odbc/session/statement_calls.h"

#include <mutex>
#include <optional>

#include "odbc/session/connection.h"
#include "odbc/session/data_source.h"
#include "odbc/session/diagnostics.h"
#include "odbc/session/environment.h"
#include "odbc/session/runtime_error_state.h"
#include "odbc/session/trace_logger.h"
#include "odbc/session/trace_text.h"

namespace dbprobe::odbc {
namespace {

// Every call below requires the environment to exist already, because this pointer is dereferenced
// without a check.
OdbcEnvironment& Env() { return *OdbcEnvironment::Existing(); }
const OdbcApi& Api() { return Env().api; }

// ODBC takes a non-const SQLCHAR pointer. The result stays valid only while the string lives
// unchanged.
SQLCHAR* Text(const std::string& text) {
    return reinterpret_cast<SQLCHAR*>(const_cast<char*>(text.c_str()));
}

// Hands the return code and all three handles of the statement's chain to the owning file's result
// record. The statement must have a connection.
void Record(Statement& s, SQLRETURN rc) {
    RecordResult(*s.owner, rc, Env().henv, s.connection->hdbc, s.hstmt);
}

// One ODBC call inside the connection's call lock, when it has one.
template <typename Call>
SQLRETURN Locked(Statement& s, Call&& call) {
    // The optional skips locking for a connection without a call lock. It still releases the lock
    // when the call returns or throws.
    std::optional<std::lock_guard<std::mutex>> guard;
    if (s.connection->callLock) guard.emplace(*s.connection->callLock);
    return call();
}

// RecordFailures leaves SQL_NO_DATA out: for SQLGetData it only means that a
// column has nothing more to give.
enum class Recording { Record, RecordFailures, DontRecord };

// The file's logger when its call trace is on; nothing is formatted otherwise.
TraceLogger* CallTrace(const Statement& s) {
    TraceLogger* log = s.owner->traceLog.get();
    return log != nullptr && log->TraceOn() ? log : nullptr;
}

// Starts a call's trace line: text, "Statement" and the handle, then extra.
long Begin(TraceLogger& log, const Statement& s, std::string_view text,
           std::string_view extra = {}) {
    // The mark returned here is later handed to WriteTimeTaken when the call ends.
    const long mark = log.WriteHandle("Statement", s.hstmt, text, true);
    if (!extra.empty()) log.WriteText(extra);
    return mark;
}

struct NoTrace {
    long operator()(TraceLogger&) const { return 0; }
};
struct NothingAfter {
    void operator()(TraceLogger&, SQLRETURN) const {}
};
struct ReturnCode {
    // The fetches use this. A fetch past the last row writes " Return Code: 100".
    void operator()(TraceLogger& log, SQLRETURN rc) const {
        log.WriteText(" Return Code: " + std::to_string(rc));
    }
};

// The call loop: repeat while an asynchronous statement is still executing,
// or while the connection is busy, up to the environment's busyRetries calls.
// begin writes the start of the trace line, after what follows the call.
template <typename TraceBegin, typename Call, typename TraceAfter = NothingAfter>
SQLRETURN Loop(Statement& s, Recording recording, TraceBegin&& begin, Call&& call,
               TraceAfter&& after = {}, bool pollAsync = true) {
    // The logger is looked up once, so the start and end of a line always go to the same logger or
    // to none.
    TraceLogger* log = CallTrace(s);
    const long mark = log != nullptr ? begin(*log) : 0;
    // i counts the calls made. Each repeat adds a dot to the trace line, so three dots mean four
    // calls.
    for (int i = 1;; ++i) {
        if (i > 1 && log != nullptr) log->WriteText(".");
        // Whether this call's own failure is the one recorded: only then do
        // the recorded diagnostics describe it.
        const bool ownDiagnostics = s.owner->diagnostics.failure == failure::None ||
                                    s.owner->diagnostics.failure == failure::StillExecuting ||
                                    s.owner->diagnostics.failure == failure::NeedData;
        const SQLRETURN rc = Locked(s, call);
        // DontRecord, or SQL_NO_DATA under RecordFailures, leaves the diagnostics untouched for
        // this call.
        const bool records = recording == Recording::Record ||
                             (recording == Recording::RecordFailures && rc != SQL_NO_DATA);
        if (records) Record(s, rc);
        // Polling reissues the same call. With pollAsync false, as for setting SQL_ASYNC_ENABLE,
        // SQL_STILL_EXECUTING goes back to the caller.
        if (pollAsync && s.asyncOn && rc == SQL_STILL_EXECUTING) continue;
        // The busy test looks at this call alone: a call that succeeded is
        // never made again, whatever an earlier call of the operation left.
        const bool failed = !SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA && rc != SQL_STILL_EXECUTING &&
                            rc != SQL_NEED_DATA;
        // IsBusy is given the recorded failure code when the call was recorded, otherwise the raw
        // return code.
        const int value = records ? failure::OdbcError : static_cast<int>(rc);
        // With BusyRetries at 3, calls 1 and 2 may repeat, so at most three calls are made. A
        // recorded failure left by an earlier call prevents the retry, since those diagnostics are
        // not this call's.
        if (failed && (!records || ownDiagnostics) && i < Env().BusyRetries() && IsBusy(s, value)) {
            // Clearing the busy failure lets the next attempt count as having its own diagnostics
            // again.
            ForgetFailure(*s.owner);
            continue;
        }
        // The closing trace text and the elapsed time are written once, for the call whose result
        // is returned.
        if (log != nullptr) {
            after(*log, rc);
            log->WriteTimeTaken(mark);
        }
        return rc;
    }
}

// One call without the loop, traced the same way.
template <typename TraceBegin, typename Call, typename TraceAfter = NothingAfter>
SQLRETURN Once(Statement& s, TraceBegin&& begin, Call&& call, TraceAfter&& after = {}) {
    // Unlike Loop, this never repeats and records nothing. Fetches record afterwards, and frees
    // are never recorded.
    TraceLogger* log = CallTrace(s);
    const long mark = log != nullptr ? begin(*log) : 0;
    const SQLRETURN rc = Locked(s, call);
    if (log != nullptr) {
        after(*log, rc);
        log->WriteTimeTaken(mark);
    }
    return rc;
}

// Closes, unbinds, resets or drops, depending on the option.
SQLRETURN FreeStmtCall(Statement& s, SQLUSMALLINT option) {
    return Once(
        s, [&](TraceLogger& log) { return Begin(log, s, tracetext::FreeStmtText(option)); },
        [&] { return Api().FreeStmt(s.hstmt, option); });
}

// Queued result columns are bound before the parameters (BINDCOLORDER 0),
// after them (1), or only at the next fetch (2).
SQLRETURN BindBeforeExecution(Statement& s) {
    // Without a data source the order is 0. With order 2 neither branch binds columns here; Fetch
    // and ExtendedFetch bind them instead.
    const int order = s.DataSourceOf() != nullptr ? s.DataSourceOf()->bindColOrder : 0;
    SQLRETURN rc = SQL_SUCCESS;
    if (order == 0) rc = BindPendingColumns(s);
    // Parameters are bound whatever the order, but only if any column binding before them
    // succeeded.
    if (SQL_SUCCEEDED(rc)) rc = BindPendingParameters(s);
    if (SQL_SUCCEEDED(rc) && order == 1) rc = BindPendingColumns(s);
    return rc;
}

// The wide character types are bound as their narrow counterparts; every other type passes through
// unchanged.
SQLSMALLINT NarrowType(SQLSMALLINT sqlType) {
    if (sqlType == SQL_WCHAR) return SQL_CHAR;
    if (sqlType == SQL_WVARCHAR) return SQL_VARCHAR;
    return sqlType;
}

// A fetch warning of truncated data is a failure: recorded again as SQL_ERROR.
SQLRETURN TruncationIsFailure(Statement& s, SQLRETURN rc, bool ignoreTruncation) {
    // The warning is recorded first so that its SQLSTATE can be read from the diagnostics.
    if (rc != SQL_SUCCESS_WITH_INFO) return rc;
    Record(s, rc);
    // Only SQLSTATE 01S01 becomes a failure. Any other warning, or any warning when
    // ignoreTruncation is set, stays SQL_SUCCESS_WITH_INFO.
    if (ignoreTruncation || s.owner->diagnostics.sqlState != "01S01") return rc;
    Record(s, SQL_ERROR);
    return SQL_ERROR;
}

// The file's statement callback may refuse a statement: its code and text
// become the file error and the operation's failure is 90.
bool Refused(Statement& s, const std::string& sql) {
    StatementCallback* callback = s.owner->statementCallback;
    // Without a callback, every statement is approved.
    if (callback == nullptr) return false;
    std::string code, text;
    if (callback->Approve(sql, code, text)) return false;
    OdbcFailure& d = s.owner->diagnostics;
    // An earlier, different failure is kept. The refusal then only makes the call return
    // SQL_ERROR.
    if (d.failure == failure::None || d.failure == failure::StillExecuting ||
        d.failure == failure::NeedData) {
        d.failure = failure::OdbcError;
        d.sqlState = code;
        d.message = text;
        SetFileError(code, text);
    }
    return true;
}

}  // namespace

SQLRETURN AllocStatement(Statement& s) {
    // The handle is known only afterwards, so the line is written after the call.
    return Loop(
        s, Recording::Record, [](TraceLogger& log) { return log.StartTimer(); },
        [&] { return Api().AllocStmt(s.connection->hdbc, &s.hstmt); },
        [&](TraceLogger& log, SQLRETURN) {
            log.WriteHandle("Statement", s.hstmt, "Allocating", false);
            log.WriteText(" on Connection " + tracetext::Handle(s.connection->hdbc));
        });
}

SQLRETURN Prepare(Statement& s, const std::string& sql) {
    // A refused statement is never sent to the driver.
    if (Refused(s, sql)) return SQL_ERROR;
    // Earlier parameter bindings are reset, and the result is ignored. resultColumns is set by
    // NumResultCols; while it is set, ExecutePrepared skips execution.
    FreeStmtCall(s, SQL_RESET_PARAMS);
    s.resultColumns = false;
    return Loop(
        s, Recording::Record,
        [&](TraceLogger& log) { return Begin(log, s, "Preparing", " : " + sql); },
        [&] { return Api().Prepare(s.hstmt, Text(sql), SQL_NTS); });
}

SQLRETURN ExecuteDirect(Statement& s, const std::string& sql) {
    if (Refused(s, sql)) return SQL_ERROR;
    // If a queued binding fails, the statement is not executed and that failure is returned.
    SQLRETURN rc = BindBeforeExecution(s);
    if (!SQL_SUCCEEDED(rc)) return rc;
    rc = Loop(
        s, Recording::Record,
        [&](TraceLogger& log) { return Begin(log, s, "Executing", ":" + sql); },
        [&] { return Api().ExecDirect(s.hstmt, Text(sql), SQL_NTS); });
    // cursorOpen is set only on success and is cleared by CloseCursor.
    if (SQL_SUCCEEDED(rc)) s.cursorOpen = true;
    return rc;
}

SQLRETURN ExecutePrepared(Statement& s) {
    // Once NumResultCols has succeeded since the last Prepare, this returns SQL_SUCCESS without
    // executing.
    if (s.resultColumns) return SQL_SUCCESS;
    SQLRETURN rc = BindBeforeExecution(s);
    if (!SQL_SUCCEEDED(rc)) return rc;
    rc = Loop(
        s, Recording::Record, [&](TraceLogger& log) { return Begin(log, s, "Executing prepared"); },
        [&] { return Api().Execute(s.hstmt); });
    if (SQL_SUCCEEDED(rc)) s.cursorOpen = true;
    return rc;
}

SQLRETURN BindPendingParameters(Statement& s) {
    SQLRETURN rc = SQL_SUCCESS;
    for (const PendingBinding& b : s.pendingParameters) {
        const SQLSMALLINT sqlType = NarrowType(b.sqlType);
        const auto begin = [&](TraceLogger& log) {
            return Begin(
                log, s,
                tracetext::BindParameterText(b.number, b.direction, b.cType, b.bufferLength,
                                             sqlType, b.precision, b.scale, b.indicator));
        };
        rc = Loop(s, Recording::Record, begin, [&] {
            // Uses SQLBindParameter when the driver exports it. Otherwise it uses SQLSetParam,
            // which takes no direction or buffer length.
            if (Api().BindParameter != nullptr)
                return Api().BindParameter(s.hstmt, b.number, b.direction, b.cType, sqlType,
                                           b.precision, b.scale, b.buffer, b.bufferLength,
                                           b.indicator);
            return Api().SetParam(s.hstmt, b.number, b.cType, sqlType, b.precision, b.scale,
                                  b.buffer, b.indicator);
        });
        if (!SQL_SUCCEEDED(rc)) break;
    }
    // The loop stops at the first failure, yet the whole queue is cleared, so bindings after the
    // failed one are dropped rather than kept for later.
    s.pendingParameters.clear();
    return rc;
}

SQLRETURN BindPendingColumns(Statement& s) {
    SQLRETURN rc = SQL_SUCCESS;
    for (const PendingBinding& b : s.pendingColumns) {
        const auto begin = [&](TraceLogger& log) {
            return Begin(log, s,
                         "Binding Column " + std::to_string(b.number) + " to C type " +
                             tracetext::CType(b.cType, b.bufferLength) + " for");
        };
        rc = Loop(s, Recording::Record, begin, [&] {
            return Api().BindCol(s.hstmt, b.number, b.cType, b.buffer, b.bufferLength, b.indicator);
        });
        if (!SQL_SUCCEEDED(rc)) break;
    }
    // As with parameters, the queue empties whether or not every column was bound.
    s.pendingColumns.clear();
    return rc;
}

SQLRETURN ParamOptions(Statement& s, SQLULEN rows, SQLULEN* processed) {
    return Loop(
        s, Recording::Record,
        [&](TraceLogger& log) {
            return Begin(log, s, "Setting Parameter count to " + std::to_string(rows) + " for");
        },
        [&] { return Api().ParamOptions(s.hstmt, rows, processed); });
}

SQLRETURN ParamData(Statement& s, SQLPOINTER* token) {
    return Loop(
        s, Recording::Record,
        [&](TraceLogger& log) { return Begin(log, s, "Getting Required Data Column for"); },
        [&] { return Api().ParamData(s.hstmt, token); });
}

SQLRETURN PutData(Statement& s, SQLPOINTER data, SQLLEN length) {
    return Loop(
        s, Recording::Record, [&](TraceLogger& log) { return Begin(log, s, "Putting Data to"); },
        [&] { return Api().PutData(s.hstmt, data, length); });
}

SQLRETURN NumResultCols(Statement& s, SQLSMALLINT* columns) {
    const SQLRETURN rc = Loop(
        s, Recording::Record,
        [&](TraceLogger& log) { return Begin(log, s, "Getting Number of columns for"); },
        [&] { return Api().NumResultCols(s.hstmt, columns); });
    // Marks the prepared statement as described; ExecutePrepared tests this mark.
    if (SQL_SUCCEEDED(rc)) s.resultColumns = true;
    return rc;
}

SQLRETURN DescribeColumn(Statement& s, SQLUSMALLINT column, SQLCHAR* name, SQLSMALLINT nameMax,
                         SQLSMALLINT* nameLength, SQLSMALLINT* sqlType, SQLULEN* size,
                         SQLSMALLINT* digits, SQLSMALLINT* nullable) {
    return Loop(
        s, Recording::Record,
        [&](TraceLogger& log) {
            return Begin(log, s, "Describing Column " + std::to_string(column) + " for");
        },
        [&] {
            return Api().DescribeCol(s.hstmt, column, name, nameMax, nameLength, sqlType, size,
                                     digits, nullable);
        });
}

SQLRETURN ColumnAttribute(Statement& s, SQLUSMALLINT column, SQLUSMALLINT field, SQLPOINTER text,
                          SQLSMALLINT textMax, SQLSMALLINT* textLength, SQLLEN* number) {
    // Not recorded, but repeated while the raw result says still executing.
    TraceLogger* log = CallTrace(s);
    const long mark =
        log != nullptr ? Begin(*log, s, tracetext::ColAttributeText(field, column)) : 0;
    for (int i = 1;; ++i) {
        if (i > 1 && log != nullptr) log->WriteText(".");
        const SQLRETURN rc = Locked(s, [&] {
            return Api().ColAttributes(s.hstmt, column, field, text, textMax, textLength, number);
        });
        // Unlike Loop, this repeats whatever asyncOn says, with no busy retry and no limit on
        // repeats.
        if (rc == SQL_STILL_EXECUTING) continue;
        if (log != nullptr) log->WriteTimeTaken(mark);
        return rc;
    }
}

SQLRETURN Columns(Statement& s, const std::string* schema, const std::string& table,
                  const std::string* column) {
    // For MySQL, a column pattern starting with % is passed as null: "%" or "%id" are dropped,
    // while "id%" is sent.
    const bool mySql = s.DataSourceOf() != nullptr && s.DataSourceOf()->backend == backend::MySql;
    // A missing or empty schema is passed as null with length 0.
    SQLCHAR* schemaText = schema != nullptr && !schema->empty() ? Text(*schema) : nullptr;
    SQLCHAR* columnText =
        column != nullptr && !(mySql && column->rfind('%', 0) == 0) ? Text(*column) : nullptr;
    const auto begin = [&](TraceLogger& log) {
        std::string what = "Getting columns for ";
        if (schemaText != nullptr) what += *schema + ".";
        return Begin(log, s, what + table + " using");
    };
    return Loop(s, Recording::Record, begin, [&] {
        // The catalog is always passed as null.
        return Api().Columns(s.hstmt, nullptr, 0, schemaText, schemaText ? SQL_NTS : 0, Text(table),
                             SQL_NTS, columnText, columnText ? SQL_NTS : 0);
    });
}

SQLRETURN GetTypeInfo(Statement& s, SQLSMALLINT sqlType) {
    return Loop(
        s, Recording::Record,
        [&](TraceLogger& log) { return Begin(log, s, "Getting Type Information with"); },
        [&] { return Api().GetTypeInfo(s.hstmt, sqlType); });
}

SQLRETURN Fetch(Statement& s) {
    SQLRETURN rc = BindPendingColumns(s);
    if (!SQL_SUCCEEDED(rc)) return rc;
    rc = Once(
        s, [&](TraceLogger& log) { return Begin(log, s, "Fetching Row from"); },
        [&] { return Api().Fetch(s.hstmt); }, ReturnCode{});
    // Success and no-data return unrecorded. A warning goes to the truncation check, and any other
    // result is recorded.
    if (rc == SQL_NO_DATA || rc == SQL_SUCCESS) return rc;
    if (rc == SQL_SUCCESS_WITH_INFO) return TruncationIsFailure(s, rc, false);
    Record(s, rc);
    return rc;
}

SQLRETURN ExtendedFetch(Statement& s, SQLUSMALLINT orientation, SQLLEN offset, SQLULEN* rows,
                        SQLUSMALLINT* status, bool ignoreTruncation) {
    SQLRETURN rc = BindPendingColumns(s);
    if (!SQL_SUCCEEDED(rc)) return rc;
    // SQL_FETCH_FIRST is sent as SQL_FETCH_NEXT, so on a cursor already read it continues rather
    // than rewinds.
    if (orientation == SQL_FETCH_FIRST) orientation = SQL_FETCH_NEXT;
    rc = Once(
        s,
        [&](TraceLogger& log) { return Begin(log, s, tracetext::ExtendedFetchText(orientation)); },
        [&] { return Api().ExtendedFetch(s.hstmt, orientation, offset, rows, status); },
        ReturnCode{});
    if (rc == SQL_NO_DATA || rc == SQL_SUCCESS) return rc;
    if (rc == SQL_SUCCESS_WITH_INFO) return TruncationIsFailure(s, rc, ignoreTruncation);
    Record(s, rc);
    return rc;
}

SQLRETURN GetData(Statement& s, SQLUSMALLINT column, SQLSMALLINT cType, SQLPOINTER buffer,
                  SQLLEN bufferLength, SQLLEN* indicator) {
    return Loop(
        s, Recording::RecordFailures,
        [&](TraceLogger& log) {
            return Begin(log, s, "Getting Data for column " + std::to_string(column) + " from");
        },
        [&] { return Api().GetData(s.hstmt, column, cType, buffer, bufferLength, indicator); });
}

SQLRETURN RowCount(Statement& s, SQLLEN* rows) {
    return Loop(
        s, Recording::Record,
        [&](TraceLogger& log) { return Begin(log, s, "Number of rows effected by"); },
        [&] { return Api().RowCount(s.hstmt, rows); },
        [&](TraceLogger& log, SQLRETURN) { log.WriteText(" was " + std::to_string(*rows)); });
}

SQLRETURN GetStatementOption(Statement& s, SQLUSMALLINT option, SQLPOINTER value) {
    TraceLogger* log = CallTrace(s);
    const long mark = log != nullptr ? Begin(*log, s, tracetext::GetStmtOptionText(option)) : 0;
    for (int i = 1;; ++i) {
        if (i > 1 && log != nullptr) log->WriteText(".");
        const SQLRETURN rc = Locked(s, [&] { return Api().GetStmtOption(s.hstmt, option, value); });
        // A query of SQL_ASYNC_ENABLE that answers still executing is returned at once instead of
        // being reissued.
        if (rc == SQL_STILL_EXECUTING && option != SQL_ASYNC_ENABLE) continue;
        if (log != nullptr) log->WriteTimeTaken(mark);
        return rc;
    }
}

SQLRETURN SetStatementOption(Statement& s, SQLUSMALLINT option, SQLULEN value, bool recordErrors) {
    // With recordErrors false nothing is recorded, and the busy test is given the raw return code.
    return Loop(
        s, recordErrors ? Recording::Record : Recording::DontRecord,
        [&](TraceLogger& log) {
            return Begin(log, s, tracetext::SetStmtOptionText(option, value));
        },
        [&] { return Api().SetStmtOption(s.hstmt, option, value); }, NothingAfter{},
        option != SQL_ASYNC_ENABLE);
}

SQLRETURN CloseCursor(Statement& s) {
    // The cursor counts as closed even if the free call fails.
    s.cursorOpen = false;
    return FreeStmtCall(s, SQL_CLOSE);
}

SQLRETURN UnbindColumns(Statement& s) { return FreeStmtCall(s, SQL_UNBIND); }

SQLRETURN ResetParameters(Statement& s) { return FreeStmtCall(s, SQL_RESET_PARAMS); }

SQLRETURN FreeStatement(Statement& s) {
    const SQLRETURN rc = FreeStmtCall(s, SQL_DROP);
    // The handle is cleared whatever the result, so the destructor does not free it again.
    s.hstmt = SQL_NULL_HSTMT;
    return rc;
}

}  // namespace dbprobe::odbc

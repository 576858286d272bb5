/*
 * Answers the row-count, duplicate-key and fetch-block-size operations for a file kept in an SQL
 * table. CountRecords builds a SELECT COUNT text and runs it through QueryCount, which binds one
 * integer column on the main statement, fetches once and unbinds again. TestDuplicates asks each
 * unique key through Duplicated, which runs the key's duplicate read and then puts back the record
 * buffer and the key values, so the caller's record is unchanged. Both end a pending WATCH first,
 * except BYTES on a file with a current record. SetBuffer only stores the fetch block size and, on
 * an async data source, the read-ahead count.
 */
#include "odbc/sql/counts.h"

#include <cstring>

#include "odbc/dispatch/operation.h"
#include "odbc/dispatch/operation_rule.h"
#include "odbc/session/data_source.h"
#include "odbc/session/diagnostics.h"
#include "odbc/session/runtime_error_state.h"
#include "odbc/session/session.h"
#include "odbc/session/statement.h"
#include "odbc/session/statement_calls.h"
#include "odbc/sql/key_sql.h"
#include "odbc/sql/read_statement.h"

namespace dbprobe::odbc {
namespace {

// Runs a one-number query on the direct statement.
int QueryCount(DriverState& file, const std::string& sql, std::int64_t& count) {
    // EnsureStatement may have to allocate the main statement; its failure goes through MapResult
    // like the other failures here.
    if (int failure = EnsureStatement(file, file.mainStatement); failure != 0)
        return MapResult(file, failure);
    Statement& main = *file.mainStatement.statement;
    // A cursor left open by an earlier operation would make the direct execution fail, so it is
    // closed first.
    CloseCursor(main);
    SQLINTEGER value = 0;
    SQLLEN indicator = 0;
    // The single result column is queued to bind to the locals `value` and `indicator`; the queue
    // is cleared after the fetch so no later execution binds these addresses.
    PendingBinding b;
    b.number = 1;
    b.cType = SQL_C_SLONG;
    b.buffer = &value;
    b.bufferLength = sizeof value;
    b.indicator = &indicator;
    main.QueueColumn(b);
    SQLRETURN rc = ExecuteDirect(main, sql);
    if (SQL_SUCCEEDED(rc)) rc = Fetch(main);
    CloseCursor(main);
    // The column must not stay bound to this function's variables.
    UnbindColumns(main);
    main.pendingColumns.clear();
    // No row at all counts as zero and still succeeds.
    if (rc == SQL_NO_DATA)
        value = 0;
    else if (!SQL_SUCCEEDED(rc))
        return MapResult(file, file.diagnostics.failure != 0 ? file.diagnostics.failure : -1);
    // A NULL result reads as zero.
    count = indicator == SQL_NULL_DATA ? 0 : value;
    return 0;
}

// Whether another row holds the record buffer's values of a unique key.
int Duplicated(DriverState& file, KeyState& key, bool& found) {
    found = false;
    // A key that allows duplicates never reports one; `found` stays false.
    if (key.AllowsDuplicates()) return 0;
    std::vector<char> values;
    TakeKeyValues(file, key, file.recordBuffer, file.nullIndicators, values);
    // The current row's own values are no duplicate; a row found with other
    // values than the current row's cannot be the current row.
    if ((file.stateFlags & flag::HasRecord) && values == key.savedValues) return 0;
    // The duplicate read works on the record buffer and the key's values; both are copied here and
    // restored after the read.
    const std::vector<char> record(file.recordBuffer, file.recordBuffer + file.recordSize);
    const std::vector<char> kept = key.values;
    KeyToScratch(file, key);
    ReadStatement& read = KeyRead(key, readkind::Duplicate);
    int code = ExecuteRead(file, read);
    if (code == 0) code = FetchAny(file, read);
    CloseRead(file, read);
    std::memcpy(file.recordBuffer, record.data(), record.size());
    key.values = kept;
    // No matching row means no duplicate, which is a success.
    if (code == err::RecordNotAvailable) return 0;
    // Zero means another row was fetched; any other code is returned with `found` false.
    found = code == 0;
    return code;
}

// A count or a duplicate test fetches without reading the row: it ends a
// pending WATCH and leaves no row watched.
void EndWatch(DriverState& file) { file.stateFlags &= ~(flag::Watching | flag::Watched); }

}  // namespace

int CountRecords(OperationContext& ctx) {
    DriverState& file = ctx.state;
    // Every operation except BYTES on a file with a current record fetches below, so the watch
    // ends.
    if (ctx.operation != op::BYTES || !(file.stateFlags & flag::HasRecord)) EndWatch(file);
    if (ctx.operation == op::BYTES && (file.stateFlags & flag::HasRecord)) {
        // BYTES with a current record answers from memory: the record size, no query.
        ctx.value = file.recordSize;
        return 0;
    }
    std::string sql = "SELECT COUNT(*) FROM " + file.sqlTableName;
    // RECORDSkey counts distinct values of the key's first component only: for components A and B
    // it sends "SELECT COUNT ( DISTINCT A ) FROM table".
    if (ctx.operation == op::RECORDSkey) {
        if (ctx.key == nullptr) return err::InvalidKeyFile;
        if (ctx.key->components.empty()) return err::KeyFileMustBeRebuilt;
        sql = "SELECT COUNT ( DISTINCT " +
              file.fields[static_cast<std::size_t>(ctx.key->components[0].field)].columnName +
              " ) FROM " + file.sqlTableName;
    }
    std::int64_t count = 0;
    const int code = QueryCount(file, sql, count);
    if (ctx.operation == op::COUNTRECORDS) {
        // COUNTRECORDS answers 1 only when the count exceeds the first argument (10 rows, argument
        // 5 gives 1); a failed query gives 0 and still returns success.
        ctx.value = code == 0 && count > ctx.args.Number(0) ? 1 : 0;
        return 0;
    }
    if (code != 0) return code;
    // BYTES without a current record multiplies: 10 rows of 120 bytes give 1200.
    ctx.value =
        static_cast<std::intptr_t>(ctx.operation == op::BYTES ? count * file.recordSize : count);
    return 0;
}

int TestDuplicates(OperationContext& ctx) {
    DriverState& file = ctx.state;
    EndWatch(file);
    bool found = false;
    if (ctx.operation == op::DUPLICATEkey) {
        if (ctx.key == nullptr) return err::InvalidKeyFile;
        // DUPLICATEkey tests one key and returns its code even when it sets the answer.
        const int code = Duplicated(file, *ctx.key, found);
        ctx.value = found ? 1 : 0;
        return code;
    }
    // DUPLICATE tests each key in order and stops at the first failure or the first duplicate.
    for (KeyState& key : file.keys) {
        if (int code = Duplicated(file, key, found); code != 0) return code;
        if (found) break;
    }
    ctx.value = found ? 1 : 0;
    return 0;
}

int SetBuffer(OperationContext& ctx) {
    DriverState& file = ctx.state;
    const std::int64_t rows = ctx.args.Number(0);
    // A block size of zero or less becomes 1; a larger one is capped at kMaxRowsPerFetch.
    file.options.rowsPerFetch =
        rows <= 0 ? 1 : static_cast<int>(std::min<std::int64_t>(rows, kMaxRowsPerFetch));
    const bool async = file.dataSource && file.dataSource->async == 1;
    // The read-ahead comes from the third argument, negatives becoming 0, and is taken only on an
    // async data source; otherwise it stays as it was.
    if (async)
        file.read.readAhead = static_cast<int>(std::max<std::int64_t>(ctx.args.Number(2), 0));
    return 0;
}

}  // namespace dbprobe::odbc

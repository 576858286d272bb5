/*
 * Manages the lifetime of a statement on a connection and queues its bindings until they are sent.
 * A statement holds its connection through a shared pointer, points at the file that owns it and
 * keeps its slot kind. Its destructor frees the ODBC handle and then removes the statement from
 * the connection's statement list under that list's lock.
 */
#include "odbc/session/statement.h"

#include <algorithm>

#include "odbc/session/connection.h"
#include "odbc/session/data_source.h"
#include "odbc/session/environment.h"
#include "odbc/session/statement_calls.h"

namespace dbprobe::odbc {

void StatementDeleter::operator()(Statement* statement) const { delete statement; }

Statement::Statement(std::shared_ptr<Connection> conn, DriverState& file, int kind)
    : connection(std::move(conn)), owner(&file), slotKind(kind) {}

Statement::~Statement() {
    OdbcEnvironment* environment = OdbcEnvironment::Existing();
    // Through the wrapper: under the connection's call lock, and traced
    // "Freeing" like every other call on the statement.
    if (hstmt != SQL_NULL_HSTMT && environment != nullptr && environment->loaded) {
        // The wrapper needs the connection's call lock and the owner's trace. Without a connection
        // or an owner, the handle is dropped straight through the API.
        if (connection && owner != nullptr)
            FreeStatement(*this);
        else
            environment->api.FreeStmt(hstmt, SQL_DROP);
    }
    // This runs even when no handle was ever allocated, so a destroyed statement is never left in
    // the list.
    if (connection) {
        platform::MutexLock guard(connection->statementsLock);
        auto& list = connection->statements;
        list.erase(std::remove(list.begin(), list.end(), this), list.end());
    }
}

DataSource* Statement::DataSourceOf() const {
    return connection ? connection->dataSource : nullptr;
}

namespace {

void Queue(std::vector<PendingBinding>& queue, PendingBinding binding) {
    // Numbers must rise. A binding numbered at or below the last one queued becomes one past it:
    // queuing 1, 3 and then 2 gives 1, 3, 4.
    if (!queue.empty() && binding.number <= queue.back().number)
        binding.number = static_cast<SQLUSMALLINT>(queue.back().number + 1);
    queue.push_back(binding);
}

}  // namespace

void Statement::QueueParameter(PendingBinding binding) { Queue(pendingParameters, binding); }
void Statement::QueueColumn(PendingBinding binding) { Queue(pendingColumns, binding); }

}  // namespace dbprobe::odbc

#pragma once
// Connecting a file to its data source and giving it statements.

#include <sql.h>

#include <string>

#include "odbc/dispatch/driver_state.h"

namespace dbprobe::odbc {

class DataSource;

// Connects the file when it has no data source yet and allocates the slot's
// statement when it has none. Returns the driver state's ODBC failure
// (0 = success).
int EnsureStatement(DriverState& file, StatementSlot& slot);

// Frees the slot's statement (SQLFreeStmt SQL_DROP).
void ReleaseStatement(StatementSlot& slot);
// Frees every statement of the file; its connection stays.
void ReleaseStatements(DriverState& file);
// Frees the file's statements and leaves its data source.
void ReleaseDataSource(DriverState& file);

// Stores a connection option on the data source and sends it to every
// connection when it changed.
// The trace lines go to the logger of `file`, the file that asked for the
// change (the environment's logger without one).
void SetConnectionOption(DataSource& source, SQLUSMALLINT option, SQLULEN value,
                         const DriverState* file = nullptr);

// The transaction frame: LOGOUT, COMMIT and ROLLBACK.
int BeginTransaction(DriverState& file);
int Commit(DriverState& file);
int Rollback(DriverState& file);

// A text answer of SQLGetInfo from the first connection of the file's data
// source, traced like every connection call; empty when there is no answer.
std::string ConnectionInfo(DriverState& file, SQLUSMALLINT info, SQLSMALLINT bufferSize);

// Where the driver manager's login dialog gets its parent window from.
void SetDialogWindowProvider(void* (*provider)());

// Before each operation of the file: its statements on a connection found
// lost are freed and a lost connection that carries no statement leaves its
// data source, so the operation connects afresh instead of failing on a dead
// handle.
void LeaveLostConnections(DriverState& file);

// Waits that end by themselves, in seconds (0 waits forever): the login
// timeout of a file whose login timeout property is 0, and the query timeout
// every connection gives its statements.
struct Timeouts {
    unsigned login = 30;
    unsigned query = 60;
};
void SetDefaultTimeouts(Timeouts timeouts);
Timeouts DefaultTimeouts();

// How long a failed connect (other than refused credentials, which are never
// presented again) answers later operations without a new attempt.
inline constexpr int kConnectRetryPauseSeconds = 5;
// Forgets the remembered connect failures, as at process start.
void ForgetConnectFailures();

}  // namespace dbprobe::odbc

/*
 * Declares the table of ODBC driver manager entry points, one null-initialised function pointer
 * per ODBC 2 call with that call's own signature, plus the two functions that name and load the
 * library. LoadOdbcApi fills the table. The environment and the diagnostics code then call through
 * its members, which a successful load sets, apart from one of BindParameter or SetParam.
 */
#pragma once
// The ODBC driver manager, loaded at run time with every function resolved by
// name, all or nothing.

#include <sql.h>
#include <sqlext.h>

#include <string>

namespace dbprobe::odbc {

// Function pointer declarations lose their shape under clang-format 14.
// clang-format off
struct OdbcApi {
    SQLRETURN (*AllocConnect)(SQLHENV, SQLHDBC*) = nullptr;
    // Allocates an ODBC 2 environment handle; the environment calls it once and frees the handle
    // with FreeEnv in its destructor.
    SQLRETURN (*AllocEnv)(SQLHENV*) = nullptr;
    SQLRETURN (*AllocStmt)(SQLHDBC, SQLHSTMT*) = nullptr;
    SQLRETURN (*BindCol)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) = nullptr;
    // After a load, either this or SetParam is set, never both, so a caller binding parameters has
    // to test which one is non-null.
    SQLRETURN (*BindParameter)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLSMALLINT,
                               SQLULEN, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) = nullptr;
    // Used when the driver manager lacks SQLBindParameter.
    SQLRETURN (*SetParam)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLSMALLINT, SQLULEN, SQLSMALLINT,
                          SQLPOINTER, SQLLEN*) = nullptr;
    // The ODBC 2 column attribute call, kept in place of its ODBC 3 successor.
    SQLRETURN (*ColAttributes)(SQLHSTMT, SQLUSMALLINT, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT,
                               SQLSMALLINT*, SQLLEN*) = nullptr;
    SQLRETURN (*Columns)(SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                         SQLSMALLINT, SQLCHAR*, SQLSMALLINT) = nullptr;
    SQLRETURN (*Connect)(SQLHDBC, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                         SQLSMALLINT) = nullptr;
    SQLRETURN (*DataSources)(SQLHENV, SQLUSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLCHAR*,
                             SQLSMALLINT, SQLSMALLINT*) = nullptr;
    SQLRETURN (*DescribeCol)(SQLHSTMT, SQLUSMALLINT, SQLCHAR*, SQLSMALLINT, SQLSMALLINT*,
                             SQLSMALLINT*, SQLULEN*, SQLSMALLINT*, SQLSMALLINT*) = nullptr;
    SQLRETURN (*Disconnect)(SQLHDBC) = nullptr;
    SQLRETURN (*DriverConnect)(SQLHDBC, SQLHWND, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT,
                               SQLSMALLINT*, SQLUSMALLINT) = nullptr;
    // Takes all three handles and reports on the most specific non-null one; RecordResult passes a
    // 6-byte state buffer and a 511-byte message limit.
    SQLRETURN (*Error)(SQLHENV, SQLHDBC, SQLHSTMT, SQLCHAR*, SQLINTEGER*, SQLCHAR*, SQLSMALLINT,
                       SQLSMALLINT*) = nullptr;
    SQLRETURN (*ExecDirect)(SQLHSTMT, SQLCHAR*, SQLINTEGER) = nullptr;
    SQLRETURN (*Execute)(SQLHSTMT) = nullptr;
    // Fetches a rowset of several rows with a status for each row, unlike Fetch, which moves one
    // row.
    SQLRETURN (*ExtendedFetch)(SQLHSTMT, SQLUSMALLINT, SQLLEN, SQLULEN*, SQLUSMALLINT*) = nullptr;
    SQLRETURN (*Fetch)(SQLHSTMT) = nullptr;
    SQLRETURN (*ForeignKeys)(SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                             SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                             SQLSMALLINT) = nullptr;
    SQLRETURN (*FreeConnect)(SQLHDBC) = nullptr;
    SQLRETURN (*FreeEnv)(SQLHENV) = nullptr;
    // The option selects close, drop, unbind or reset parameters (SQL_CLOSE, SQL_DROP, SQL_UNBIND,
    // SQL_RESET_PARAMS).
    SQLRETURN (*FreeStmt)(SQLHSTMT, SQLUSMALLINT) = nullptr;
    SQLRETURN (*GetConnectOption)(SQLHDBC, SQLUSMALLINT, SQLPOINTER) = nullptr;
    SQLRETURN (*GetData)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*) = nullptr;
    // With SQL_API_ALL_FUNCTIONS it fills 100 flags, the length of Capabilities::functions.
    SQLRETURN (*GetFunctions)(SQLHDBC, SQLUSMALLINT, SQLUSMALLINT*) = nullptr;
    SQLRETURN (*GetInfo)(SQLHDBC, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*) = nullptr;
    SQLRETURN (*GetStmtOption)(SQLHSTMT, SQLUSMALLINT, SQLPOINTER) = nullptr;
    SQLRETURN (*GetTypeInfo)(SQLHSTMT, SQLSMALLINT) = nullptr;
    SQLRETURN (*NumResultCols)(SQLHSTMT, SQLSMALLINT*) = nullptr;
    SQLRETURN (*ParamData)(SQLHSTMT, SQLPOINTER*) = nullptr;
    // Sets how many parameter sets one execution sends.
    SQLRETURN (*ParamOptions)(SQLHSTMT, SQLULEN, SQLULEN*) = nullptr;
    SQLRETURN (*Prepare)(SQLHSTMT, SQLCHAR*, SQLINTEGER) = nullptr;
    SQLRETURN (*PrimaryKeys)(SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                             SQLSMALLINT) = nullptr;
    SQLRETURN (*PutData)(SQLHSTMT, SQLPOINTER, SQLLEN) = nullptr;
    SQLRETURN (*RowCount)(SQLHSTMT, SQLLEN*) = nullptr;
    SQLRETURN (*SetConnectOption)(SQLHDBC, SQLUSMALLINT, SQLULEN) = nullptr;
    SQLRETURN (*SetStmtOption)(SQLHSTMT, SQLUSMALLINT, SQLULEN) = nullptr;
    SQLRETURN (*Statistics)(SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                            SQLSMALLINT, SQLUSMALLINT, SQLUSMALLINT) = nullptr;
    SQLRETURN (*Tables)(SQLHSTMT, SQLCHAR*, SQLSMALLINT, SQLCHAR*, SQLSMALLINT, SQLCHAR*,
                        SQLSMALLINT, SQLCHAR*, SQLSMALLINT) = nullptr;
    // Commits or rolls back; with a null connection it acts on every connection of the
    // environment.
    SQLRETURN (*Transact)(SQLHENV, SQLHDBC, SQLUSMALLINT) = nullptr;
};
// clang-format on

// The driver manager's library: $DBPROBE_ODBC_LIBRARY when set, else
// libodbc.so.2.
std::string OdbcLibraryName();

// Loads the library and resolves every function. On success the library stays
// loaded for the rest of the process; on failure nothing stays loaded and
// `api` is left empty.
bool LoadOdbcApi(OdbcApi& api);

}  // namespace dbprobe::odbc

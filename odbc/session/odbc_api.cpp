/*
 * Opens the driver manager's shared library with dlopen and resolves each ODBC 2 entry point by
 * name into a local OdbcApi. The table is copied into the caller's only when every entry is found.
 * The library name comes from an environment variable or a fixed default.
 */
#include "odbc/session/odbc_api.h"

#include <dlfcn.h>

#include <cstdlib>

namespace dbprobe::odbc {
namespace {

template <typename Fn>
bool Resolve(void* library, const char* name, Fn& target) {
    // The target is assigned even when the symbol is missing; the bool result tells the caller.
    void* symbol = dlsym(library, name);
    target = reinterpret_cast<Fn>(symbol);
    return symbol != nullptr;
}

}  // namespace

std::string OdbcLibraryName() {
    const char* name = std::getenv("DBPROBE_ODBC_LIBRARY");
    // An empty variable counts as unset and also selects the default.
    return name != nullptr && *name != '\0' ? name : "libodbc.so.2";
}

bool LoadOdbcApi(OdbcApi& api) {
    // RTLD_NOW resolves the library's own symbols when it opens, so a broken library fails here
    // rather than on a later call; RTLD_LOCAL keeps its symbols out of the global namespace.
    void* library = dlopen(OdbcLibraryName().c_str(), RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) return false;
    // Filled locally so that the caller's api is untouched when any lookup fails. Of
    // SQLBindParameter and SQLSetParam, only the first one found is resolved, so SetParam stays
    // null whenever BindParameter exists, and the load fails only if neither exists.
    OdbcApi loaded;
    // Resolved in this order; the first one missing gives up.
    const bool all = Resolve(library, "SQLAllocConnect", loaded.AllocConnect) &&
                     Resolve(library, "SQLAllocEnv", loaded.AllocEnv) &&
                     Resolve(library, "SQLAllocStmt", loaded.AllocStmt) &&
                     Resolve(library, "SQLBindCol", loaded.BindCol) &&
                     (Resolve(library, "SQLBindParameter", loaded.BindParameter) ||
                      Resolve(library, "SQLSetParam", loaded.SetParam)) &&
                     Resolve(library, "SQLColAttributes", loaded.ColAttributes) &&
                     Resolve(library, "SQLColumns", loaded.Columns) &&
                     Resolve(library, "SQLConnect", loaded.Connect) &&
                     Resolve(library, "SQLDataSources", loaded.DataSources) &&
                     Resolve(library, "SQLDescribeCol", loaded.DescribeCol) &&
                     Resolve(library, "SQLDisconnect", loaded.Disconnect) &&
                     Resolve(library, "SQLDriverConnect", loaded.DriverConnect) &&
                     Resolve(library, "SQLError", loaded.Error) &&
                     Resolve(library, "SQLExecDirect", loaded.ExecDirect) &&
                     Resolve(library, "SQLExecute", loaded.Execute) &&
                     Resolve(library, "SQLExtendedFetch", loaded.ExtendedFetch) &&
                     Resolve(library, "SQLFetch", loaded.Fetch) &&
                     Resolve(library, "SQLForeignKeys", loaded.ForeignKeys) &&
                     Resolve(library, "SQLFreeConnect", loaded.FreeConnect) &&
                     Resolve(library, "SQLFreeEnv", loaded.FreeEnv) &&
                     Resolve(library, "SQLFreeStmt", loaded.FreeStmt) &&
                     Resolve(library, "SQLGetConnectOption", loaded.GetConnectOption) &&
                     Resolve(library, "SQLGetData", loaded.GetData) &&
                     Resolve(library, "SQLGetFunctions", loaded.GetFunctions) &&
                     Resolve(library, "SQLGetInfo", loaded.GetInfo) &&
                     Resolve(library, "SQLGetStmtOption", loaded.GetStmtOption) &&
                     Resolve(library, "SQLGetTypeInfo", loaded.GetTypeInfo) &&
                     Resolve(library, "SQLNumResultCols", loaded.NumResultCols) &&
                     Resolve(library, "SQLParamData", loaded.ParamData) &&
                     Resolve(library, "SQLParamOptions", loaded.ParamOptions) &&
                     Resolve(library, "SQLPrepare", loaded.Prepare) &&
                     Resolve(library, "SQLPrimaryKeys", loaded.PrimaryKeys) &&
                     Resolve(library, "SQLPutData", loaded.PutData) &&
                     Resolve(library, "SQLRowCount", loaded.RowCount) &&
                     Resolve(library, "SQLSetConnectOption", loaded.SetConnectOption) &&
                     Resolve(library, "SQLSetStmtOption", loaded.SetStmtOption) &&
                     Resolve(library, "SQLStatistics", loaded.Statistics) &&
                     Resolve(library, "SQLTables", loaded.Tables) &&
                     Resolve(library, "SQLTransact", loaded.Transact);
    if (!all) {
        // The handle is closed only here; on success it is never stored or closed, so the library
        // stays loaded.
        dlclose(library);
        return false;
    }
    // Replaces every pointer in the caller's table at once.
    api = loaded;
    return true;
}

}  // namespace dbprobe::odbc

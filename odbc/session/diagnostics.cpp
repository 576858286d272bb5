/*
 * Records the outcome of each ODBC call in a file's driver state. It fetches the SQLSTATE, native
 * code and message through SQLError for the first failure of an operation, copies hard errors to
 * the runtime's file error and traces them. Failures that mean the server is gone mark the
 * connection handle in a process-wide set, which later operations query and connection frees
 * clear. MapResult and IsBusy then read the recorded failure for the caller.
 */
#include "odbc/session/diagnostics.h"

#include <strings.h>

#include <atomic>
#include <cstdio>
#include <mutex>
#include <set>

#include "odbc/session/data_source.h"
#include "odbc/session/environment.h"
#include "odbc/session/runtime_error_state.h"
#include "odbc/session/statement.h"
#include "odbc/session/trace_logger.h"
#include "platform/encoding.h"

namespace dbprobe::odbc {
namespace {

constexpr int kMaxMessage = 511;
// Set by SetBusyYield and called once each time IsBusy finds a busy error; null means no yield.
void (*g_busyYield)() = nullptr;

// Guards the lost-connection set; g_lostCount is stored under it after each change, so the
// published size matches the set.
std::mutex g_lostLock;
// The set's size, read without the lock by the check before every operation.
std::atomic<std::size_t> g_lostCount{0};
std::set<SQLHDBC>& LostConnections() {
    // Never destroyed: connections are freed by the program-end cleanup, which
    // may run after static objects.
    static auto* lost = new std::set<SQLHDBC>;
    return *lost;
}

}  // namespace

std::string_view StripTags(std::string_view message) {
    // Drops each leading bracket pair in turn, so "[a][b]text" becomes "text"; a '[' with no ']'
    // after it stops the loop and keeps the rest.
    while (!message.empty() && message.front() == '[') {
        const std::size_t close = message.find(']');
        if (close == std::string_view::npos) break;
        message.remove_prefix(close + 1);
    }
    return message;
}

void ForgetFailure(DriverState& state) { state.diagnostics.failure = failure::None; }

void RecordResult(DriverState& state, SQLRETURN rc, SQLHENV env, SQLHDBC dbc, SQLHSTMT stmt) {
    OdbcFailure& d = state.diagnostics;
    // A call that is still executing or waits for data is not a failure: the
    // outcome of the call that completes it counts.
    if (d.failure == failure::StillExecuting || d.failure == failure::NeedData)
        d.failure = failure::None;
    if (rc == SQL_STILL_EXECUTING || rc == SQL_NEED_DATA) {
        // StillExecuting and NeedData equal SQL_STILL_EXECUTING and SQL_NEED_DATA, so rc itself is
        // stored; an earlier real failure is kept.
        if (d.failure == failure::None) d.failure = rc;
        return;
    }
    if (rc == SQL_SUCCESS) return;
    if (d.failure != failure::None) return;  // the first failure counts
    // A warning leaves failure at None but still fetches and traces its diagnostics below.
    if (rc != SQL_SUCCESS_WITH_INFO) d.failure = failure::OdbcError;

    OdbcEnvironment* environment = OdbcEnvironment::Existing();
    if (environment != nullptr && environment->loaded) {
        SQLCHAR sqlState[6] = {0};
        SQLINTEGER native = 0;
        SQLCHAR message[kMaxMessage + 1] = {0};
        SQLSMALLINT length = 0;
        const SQLRETURN erc = environment->api.Error(env, dbc, stmt, sqlState, &native, message,
                                                     kMaxMessage, &length);
        // A failing SQLError leaves the previous diagnostics as they were.
        if (SQL_SUCCEEDED(erc)) {
            d.sqlState = reinterpret_cast<const char*>(sqlState);
            d.nativeError = native;
            // A server with a UTF-8 client encoding writes its messages in UTF-8.
            d.message = platform::FromExternal(reinterpret_cast<const char*>(message));
        }
    }
    // Without a usable SQLSTATE the return code fills the state, so SQL_ERROR gives "r=-1".
    if (d.sqlState.empty() || d.sqlState == "00000") {
        char code[16];
        std::snprintf(code, sizeof code, "r=%d", static_cast<int>(rc));
        d.sqlState = code;
    }
    if (TraceLogger* log = state.traceLog.get(); log != nullptr && log->TraceOn()) {
        log->EndLine();
        log->WriteText(rc == SQL_SUCCESS_WITH_INFO ? "Warning: " : "Error Occurred: ");
        log->WriteText(d.sqlState + " " + d.message, true);
    }
    if (rc != SQL_SUCCESS_WITH_INFO) {
        SetFileError(d.sqlState, StripTags(d.message));
        if (dbc != SQL_NULL_HDBC && SaysConnectionLost(d)) {
            std::lock_guard guard(g_lostLock);
            LostConnections().insert(dbc);
            // The release store pairs with the acquire in AnyConnectionLost, so a nonzero count is
            // seen only after the handle is in the set.
            g_lostCount.store(LostConnections().size(), std::memory_order_release);
        }
    }
}

bool SaysConnectionLost(const OdbcFailure& f) {
    // rfind at position 0 is a prefix test, so every class 08 state matches.
    if (f.sqlState.rfind("08", 0) == 0) return true;
    if (f.sqlState == "57P01" || f.sqlState == "57P02" || f.sqlState == "57P03") return true;
    return f.nativeError == 2006 || f.nativeError == 2013 || f.nativeError == 2055;
}

bool AnyConnectionLost() { return g_lostCount.load(std::memory_order_acquire) != 0; }

bool ConnectionLost(SQLHDBC dbc) {
    std::lock_guard guard(g_lostLock);
    return LostConnections().count(dbc) != 0;
}

void ForgetLostConnection(SQLHDBC dbc) {
    std::lock_guard guard(g_lostLock);
    LostConnections().erase(dbc);
    g_lostCount.store(LostConnections().size(), std::memory_order_release);
}

int MapResult(const DriverState& state, int code) {
    const OdbcFailure& d = state.diagnostics;
    // Only a recorded failure on a Pervasive data source with state S0011 (in any letter case) and
    // native error 5 is remapped, and it wins over the code passed in.
    if (d.failure != failure::None && strcasecmp(d.sqlState.c_str(), "S0011") == 0 &&
        d.nativeError == 5 && state.dataSource != nullptr &&
        state.dataSource->backend == backend::PervasiveSql)
        return err::CreatesDuplicateKey;
    if (code < 0) return err::FileSystemError;
    return code;
}

bool IsBusy(const Statement& statement, int value) {
    const DataSource* source = statement.DataSourceOf();
    OdbcEnvironment* environment = OdbcEnvironment::Existing();
    if (source == nullptr || environment == nullptr) return false;
    // Only busy handling mode 3 repeats a call, and only for a hard error whose state is S1000 and
    // whose message equals the environment's busy message exactly.
    if (source->busyHandling != 3) return false;
    if (value != failure::OdbcError && value != SQL_ERROR) return false;
    const OdbcFailure& d = statement.owner->diagnostics;
    if (d.sqlState != "S1000" || !environment->BusyMessageIs(d.message)) return false;
    if (g_busyYield != nullptr) g_busyYield();
    return true;
}

void SetBusyYield(void (*yield)()) { g_busyYield = yield; }

}  // namespace dbprobe::odbc

/*
 * Connects file drivers to ODBC data sources and hands out statements on their connections.
 * FindDataSource links a file to the DataSource of its owner, or builds one with CreateDataSource:
 * that makes the first connection through NewConnection, reads the server's capabilities,
 * recognises the backend, allocates the main statement and probes async support. AllocateStatement
 * picks a connection with room, or adds one, under the connection lock. Connect failures are
 * remembered per connect string so that the server is not asked again too soon. Transactions
 * switch isolation and autocommit on every connection through SetConnectionOption, which caches
 * the stored options. A file needs its data source before any statement, which is the order
 * EnsureStatement keeps.
 */
#include "odbc/session/session.h"

#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstring>
#include <map>
#include <mutex>

#include "odbc/dispatch/operation_rule.h"
#include "odbc/session/connect_string.h"
#include "odbc/session/connect_timer.h"
#include "odbc/session/connection.h"
#include "odbc/session/data_source.h"
#include "odbc/session/diagnostics.h"
#include "odbc/session/environment.h"
#include "odbc/session/options.h"
#include "odbc/session/runtime_error_state.h"
#include "odbc/session/statement.h"
#include "odbc/session/statement_calls.h"
#include "odbc/session/trace_logger.h"
#include "odbc/session/trace_text.h"
#include "odbc/sql/column_names.h"
#include "platform/encoding.h"

namespace dbprobe::odbc {
namespace {

// The most handles tried for one connect when the driver manager answers IM004 or IM006; each
// retry disconnects and allocates a fresh handle.
constexpr int kConnectAttempts = 3;
// Supplies the parent window for driver dialogs; while null, SQLDriverConnect gets a null window.
void* (*g_dialogWindow)() = nullptr;
std::mutex g_timeoutsLock;
// Process-wide defaults read by each new connect; read and written only under g_timeoutsLock.
Timeouts g_timeouts;

// Connect failures by connect string, for the whole process: refused
// credentials for good (presenting them again only locks the account), any
// other failure for a short pause (an unreachable server is not asked again by
// every operation).
struct RememberedFailure {
    OdbcFailure failure;
    // Set when RefusedCredentials matched; such an entry is replayed with no expiry.
    bool refused = false;
    // The time it was remembered; an entry that is not refused stops answering
    // kConnectRetryPauseSeconds after this.
    std::chrono::steady_clock::time_point at;
};
std::mutex g_failuresLock;
// Keyed by the data source's connect string as built, not by the string with timeout keywords
// added.
std::map<std::string, RememberedFailure>& ConnectFailures() {
    // Never destroyed: the program-end cleanup may run after static objects.
    static auto* failures = new std::map<std::string, RememberedFailure>;
    return *failures;
}

std::string Upper(std::string text) {
    // The cast to unsigned char keeps toupper defined for bytes above 127.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// The server turned the user id or password down: the SQLSTATEs for it, and
// what drivers report it as (psqlODBC: 08001 with the server's text; the
// MariaDB client: access denied 1045, account blocked 4150).
bool RefusedCredentials(const OdbcFailure& f) {
    if (f.sqlState == "28000" || f.sqlState == "28P01") return true;
    if (f.nativeError == 1045 || f.nativeError == 4150) return true;
    // An 08001 counts only when its text carries the server's authentication message; any other
    // 08001 stays a temporary failure.
    return f.sqlState == "08001" &&
           f.message.find("password authentication failed") != std::string::npos;
}

// A failure of the driver manager itself rather than the server's answer.
bool ManagerOnly(const OdbcFailure& f) {
    // Recognised only by the tag the manager puts in its message text.
    return f.message.find("[Driver Manager]") != std::string::npos;
}

void Remember(const std::string& connectString, const OdbcFailure& failure) {
    std::lock_guard guard(g_failuresLock);
    // Replaces any earlier entry for the same string, which restarts its pause.
    ConnectFailures()[connectString] = {failure, RefusedCredentials(failure),
                                        std::chrono::steady_clock::now()};
}

void Forget(const std::string& connectString) {
    std::lock_guard guard(g_failuresLock);
    ConnectFailures().erase(connectString);
}

// Puts a failure back as the operation's own, with its runtime file error.
void Replay(DriverState& file, const OdbcFailure& failure) {
    // Copies the remembered failure whole, then marks it as an ODBC error so the caller sees a
    // failed operation.
    file.diagnostics = failure;
    file.diagnostics.failure = failure::OdbcError;
    SetFileError(failure.sqlState, StripTags(failure.message));
}

// The remembered failure that answers this connect without asking the server.
bool AnsweredFromMemory(const std::string& connectString, DriverState& file) {
    std::lock_guard guard(g_failuresLock);
    auto it = ConnectFailures().find(connectString);
    if (it == ConnectFailures().end()) return false;
    // A refused entry answers every time; any other answers only within the pause. With a
    // 30-second pause, a failure from 10 seconds ago is replayed, while one from 40 seconds ago is
    // not, so the server is asked again. The stale entry stays until the next Remember or Forget.
    if (!it->second.refused && std::chrono::steady_clock::now() - it->second.at >=
                                   std::chrono::seconds(kConnectRetryPauseSeconds))
        return false;
    Replay(file, it->second.failure);
    return true;
}

// Name, user id and password for SQLConnect. An owner that is a connect
// string gives its DSN, UID and PWD values (none without a DSN): passing the
// whole string as a name only earns the driver manager's length error.
bool CredentialsFor(const std::string& owner, ConnectCredentials& c) {
    // Only the first piece of the owner decides: unless it holds DSN= or DRIVER= in any letter
    // case, the owner is split by SplitForConnect and the result counts as usable.
    const std::vector<std::string> parts = SplitOwner(owner, 4);
    const std::string first = parts.empty() ? std::string() : Upper(parts.front());
    if (first.find("DSN=") == std::string::npos && first.find("DRIVER=") == std::string::npos) {
        c = SplitForConnect(owner);
        return true;
    }
    c = {};
    bool named = false;
    std::size_t start = 0;
    // Walks the ';'-separated pieces; the <= lets the piece after the last ';' be read. Keys match
    // in any case, values are kept as written, and a later duplicate key wins.
    // "DSN=s1;uid=u1;PWD=p" gives name s1, user u1, password p and true; "DRIVER={X};UID=a" gives
    // false.
    while (start <= owner.size()) {
        std::size_t end = owner.find(';', start);
        if (end == std::string::npos) end = owner.size();
        const std::string piece = owner.substr(start, end - start);
        const std::size_t equals = piece.find('=');
        if (equals != std::string::npos) {
            const std::string key = Upper(piece.substr(0, equals));
            const std::string value = piece.substr(equals + 1);
            if (key == "DSN") {
                c.name = value;
                named = true;
            } else if (key == "UID") {
                c.user = value;
            } else if (key == "PWD") {
                c.password = value;
            }
        }
        start = end + 1;
    }
    return named;
}

// Requires OdbcEnvironment::Existing() to be non-null; there is no check here.
OdbcEnvironment& Env() { return *OdbcEnvironment::Existing(); }
const OdbcApi& Api() { return Env().api; }

// --- The driver's own timeout keywords.

std::string Lower(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The value of a connect-string keyword (key in any letter case), braces
// kept; empty when the keyword is absent.
std::string KeywordValue(const std::string& connectString, const std::string& key,
                         bool* present = nullptr) {
    std::size_t start = 0;
    while (start < connectString.size()) {
        std::size_t end = start;
        // Braces hide semicolons: in "PWD={a;b};UID=c" the first piece is "PWD={a;b}", and its
        // value keeps the braces.
        for (bool braced = false; end < connectString.size(); ++end) {
            const char c = connectString[end];
            if (c == '{') braced = true;
            if (c == '}') braced = false;
            if (c == ';' && !braced) break;
        }
        const std::string piece = connectString.substr(start, end - start);
        const std::size_t equals = piece.find('=');
        // The key argument must be upper case, since only the string's side is raised; the first
        // matching piece wins.
        if (equals != std::string::npos && Upper(piece.substr(0, equals)) == key) {
            if (present != nullptr) *present = true;
            return piece.substr(equals + 1);
        }
        start = end + 1;
    }
    // An absent keyword and an empty value both give empty; only present tells them apart.
    return {};
}

// The driver the driver manager lists for a data source name: its name in the
// driver list, or the path of its library.
std::string DriverOfDataSource(const std::string& name) {
    // The listing's position lives in the shared environment.
    static std::mutex listing;
    std::lock_guard guard(listing);
    const std::string wanted = Upper(name);
    // Enumerates the manager's data sources from the first. An error, or SQL_NO_DATA past the last
    // entry, ends the loop with an empty result.
    for (SQLUSMALLINT direction = SQL_FETCH_FIRST;; direction = SQL_FETCH_NEXT) {
        SQLCHAR source[256] = {0};
        SQLCHAR driver[256] = {0};
        SQLSMALLINT sourceLength = 0, driverLength = 0;
        const SQLRETURN rc = Api().DataSources(Env().henv, direction, source, sizeof source,
                                               &sourceLength, driver, sizeof driver, &driverLength);
        if (!SQL_SUCCEEDED(rc)) return {};
        // Listed names are UTF-8; ours are windows-1250.
        if (Upper(platform::FromExternal(reinterpret_cast<const char*>(source))) == wanted)
            return reinterpret_cast<const char*>(driver);
    }
}

// MariaDB's Connector/ODBC leaves the login and query timeouts set through
// ODBC unused: a server that accepts and never answers would hold a connect or
// a statement for ever. It takes its own connect-string keywords instead. The
// driver is known by its file name once connected, before that by the DRIVER
// of the connect string or the driver the data source names.
bool TakesOwnTimeoutKeywords(const DataSource& source) {
    // The name from SQLGetInfo wins, but it exists only after AskTheServer, so the first connect
    // of a data source falls back to the connect string.
    std::string driver = source.capabilities.driverName;
    if (driver.empty()) driver = KeywordValue(source.connectString, "DRIVER");
    if (driver.empty()) {
        const std::string name = KeywordValue(source.connectString, "DSN");
        if (!name.empty()) driver = DriverOfDataSource(name);
    }
    driver = Lower(driver);
    // A case-insensitive substring match on the driver name or library path, so a DRIVER of
    // {MariaDB ODBC 3.1 Driver} matches.
    return driver.find("maodbc") != std::string::npos ||
           driver.find("mariadb") != std::string::npos;
}

// The connect string sent: the data source's own, and for a driver that
// ignores the ODBC timeouts its keywords for them, unless already given.
std::string ConnectStringSent(const DataSource& source, unsigned login, unsigned query) {
    std::string text = source.connectString;
    // Nothing is added when both timeouts are zero, which also skips the data-source lookup in
    // TakesOwnTimeoutKeywords.
    if ((login == 0 && query == 0) || !TakesOwnTimeoutKeywords(source)) return text;
    const auto add = [&](const char* key, unsigned seconds) {
        bool present = false;
        KeywordValue(text, key, &present);
        // A keyword already given, in any letter case, is left as written, and zero seconds adds
        // nothing. "DSN=m" with login 15 and query 60 becomes
        // "DSN=m;CONN_TIMEOUT=15;READ_TIMEOUT=60;WRITE_TIMEOUT=60".
        if (seconds == 0 || present) return;
        if (!text.empty() && text.back() != ';') text += ';';
        text += std::string(key) + "=" + std::to_string(seconds);
    };
    add("CONN_TIMEOUT", login);
    add("READ_TIMEOUT", query);
    add("WRITE_TIMEOUT", query);
    return text;
}

// Exposes the string's own buffer, so the string must outlive the ODBC call that receives it.
SQLCHAR* Text(std::string& text) { return reinterpret_cast<SQLCHAR*>(text.data()); }

// The logger of connection-level calls: the file's when there is one, else the
// environment's; nullptr while its call trace is off.
TraceLogger* Tracing(const DriverState* file) {
    TraceLogger* log = file != nullptr ? file->traceLog.get() : EnvironmentLog();
    return log != nullptr && log->TraceOn() ? log : nullptr;
}

// One traced call on a connection: text, "Connection" and the handle, the
// call (which records its own outcome), then the time taken.
template <typename Call>
SQLRETURN OnConnection(TraceLogger* log, std::string_view text, SQLHDBC dbc, Call&& call) {
    // The mark stays 0 without a logger; the call itself runs the same either way.
    const long mark = log != nullptr ? log->WriteHandle("Connection", dbc, text, true) : 0;
    const SQLRETURN rc = call();
    if (log != nullptr) log->WriteTimeTaken(mark);
    return rc;
}

// --- SQLGetInfo answers; results are never checked, so a server that
// answers nothing leaves the defaults.

SQLUSMALLINT InfoShort(TraceLogger* log, SQLHDBC dbc, SQLUSMALLINT info) {
    SQLUSMALLINT value = 0;
    OnConnection(log, tracetext::GetInfoText(info), dbc,
                 [&] { return Api().GetInfo(dbc, info, &value, sizeof value, nullptr); });
    return value;
}

SQLUINTEGER InfoInteger(TraceLogger* log, SQLHDBC dbc, SQLUSMALLINT info) {
    SQLUINTEGER value = 0;
    OnConnection(log, tracetext::GetInfoText(info), dbc,
                 [&] { return Api().GetInfo(dbc, info, &value, sizeof value, nullptr); });
    return value;
}

std::string InfoText(TraceLogger* log, SQLHDBC dbc, SQLUSMALLINT info, SQLSMALLINT bufferSize) {
    // One byte past bufferSize is kept for a terminator, and strlen trims at the first NUL, so an
    // unanswered call gives an empty text; bufferSize 5 allocates 6 bytes.
    std::string buffer(static_cast<std::size_t>(bufferSize) + 1, '\0');
    SQLSMALLINT length = 0;
    OnConnection(log, tracetext::GetInfoText(info), dbc,
                 [&] { return Api().GetInfo(dbc, info, buffer.data(), bufferSize, &length); });
    buffer.resize(std::strlen(buffer.c_str()));
    return buffer;
}

void SetOption(TraceLogger* log, SQLHDBC dbc, SQLUSMALLINT option, SQLULEN value) {
    OnConnection(log, tracetext::SetConnectOptionText(option, value), dbc,
                 [&] { return Api().SetConnectOption(dbc, option, value); });
}

SQLULEN GetOption(TraceLogger* log, SQLHDBC dbc, SQLUSMALLINT option) {
    SQLULEN value = 0;
    OnConnection(log, tracetext::GetConnectOptionText(option), dbc,
                 [&] { return Api().GetConnectOption(dbc, option, &value); });
    return value;
}

// The LoggedOut flag marks a file inside a transaction frame; ReplayOptions picks isolation and
// autocommit by it.
bool InsideTransaction(const DriverState& file) { return (file.stateFlags & flag::LoggedOut) != 0; }

// --- Connecting one connection.

std::shared_ptr<Connection> NewConnection(DataSource& source, DriverState& file) {
    // A missing owner counts as empty, which rules out the SQLConnect fallback below.
    const std::string owner = file.owner.value_or("");
    // A remembered failure is put back as this connect's result before any handle is allocated.
    if (AnsweredFromMemory(source.connectString, file)) {
        if (TraceLogger* log = Tracing(&file))
            log->WriteText("Connecting to " + tracetext::MaskPassword(source.connectString) +
                               " not attempted: " + file.diagnostics.sqlState + " before",
                           true);
        return nullptr;
    }
    ConnectStopwatch stopwatch;
    const Timeouts timeouts = DefaultTimeouts();
    // A nonzero login timeout on the file beats the process default; the query timeout comes only
    // from the default.
    const unsigned loginTimeout = file.loginTimeout != 0 ? file.loginTimeout : timeouts.login;
    // Built once, so every retry sends the same string.
    std::string connectString = ConnectStringSent(source, loginTimeout, timeouts.query);
    // Loops only through the continue after IM004 or IM006; every other path returns.
    for (int attempt = 1;; ++attempt) {
        auto connection = std::make_shared<Connection>(source);
        connection->owner = source.owner;
        TraceLogger* log = Tracing(&file);
        const long allocMark = log != nullptr ? log->StartTimer() : 0;
        SQLRETURN rc = Api().AllocConnect(Env().henv, &connection->hdbc);
        if (log != nullptr) {
            log->WriteText("Allocating");
            log->WriteHandle("Connection", connection->hdbc, {}, false);
        }
        // Recorded against the environment, since no connection handle exists if allocation
        // failed.
        RecordResult(file, rc, Env().henv, SQL_NULL_HDBC, SQL_NULL_HSTMT);
        if (log != nullptr) log->WriteTimeTaken(allocMark);
        if (!SQL_SUCCEEDED(rc)) {
            // Cleared so that the connection's destructor does not free a handle that was never
            // allocated.
            connection->hdbc = SQL_NULL_HDBC;
            return nullptr;
        }
        // Value 2 means an earlier connect found SQLDriverConnect unsupported (it is set at the
        // end of this function); 0 and 1 try it.
        bool useConnect = source.usesDriverConnect == 2;
        if (!useConnect) {
            // Set on the first handle only; a retry's fresh handle does not get this call.
            if (attempt == 1) SetOption(log, connection->hdbc, SQL_LOGIN_TIMEOUT, loginTimeout);
            SQLHWND window = g_dialogWindow != nullptr ? g_dialogWindow() : nullptr;
            SQLCHAR completed[256] = {0};
            SQLSMALLINT completedLength = 0;
            const SQLUSMALLINT completion =
                source.logonScreen ? SQL_DRIVER_COMPLETE_REQUIRED : SQL_DRIVER_NOPROMPT;
            const long mark =
                log != nullptr
                    ? log->StartTimer("Connecting to " + tracetext::MaskPassword(connectString))
                    : 0;
            // odbc.ini and the driver manager spell names in UTF-8.
            std::string external = platform::ToExternal(connectString);
            rc = Api().DriverConnect(connection->hdbc, window, Text(external), SQL_NTS, completed,
                                     255, &completedLength, completion);
            RecordResult(file, rc, Env().henv, connection->hdbc, SQL_NULL_HSTMT);
            if (log != nullptr) log->WriteTimeTaken(mark);
            if (!SQL_SUCCEEDED(rc) && completion != SQL_DRIVER_NOPROMPT &&
                file.diagnostics.sqlState == "IM008") {
                // No window could host the driver's dialog, and the dialog's
                // failure replaced the server's answer: ask without a dialog.
                ForgetFailure(file);
                rc = OnConnection(log, "Connecting without a dialog to", connection->hdbc, [&] {
                    const SQLRETURN r =
                        Api().DriverConnect(connection->hdbc, window, Text(external), SQL_NTS,
                                            completed, 255, &completedLength, SQL_DRIVER_NOPROMPT);
                    RecordResult(file, r, Env().henv, connection->hdbc, SQL_NULL_HSTMT);
                    return r;
                });
            }
            if (SQL_SUCCEEDED(rc)) {
                connection->completedConnectString =
                    platform::FromExternal(reinterpret_cast<const char*>(completed));
            } else {
                const std::string state = file.diagnostics.sqlState;
                // On these driver-manager states the handle is dropped and a new one is tried, up
                // to kConnectAttempts. If attempts 1 and 2 fail this way, the third attempt's
                // result stands.
                if ((state == "IM004" || state == "IM006") && attempt < kConnectAttempts) {
                    ForgetFailure(file);
                    OnConnection(log, "Disconnecting", connection->hdbc,
                                 [&] { return Api().Disconnect(connection->hdbc); });
                    continue;  // the connection's destructor frees the handle
                }
                // Any other IM00x state, with an owner present, falls back to SQLConnect below.
                if (!owner.empty() && state.rfind("IM00", 0) == 0) useConnect = true;
            }
        }
        ConnectCredentials c;
        // When CredentialsFor gives false (a connect string without DSN), the fallback is skipped
        // and the DriverConnect result stands.
        if (useConnect && CredentialsFor(owner, c)) {
            // Kept so it can be put back if the fallback earns only a driver-manager error.
            const OdbcFailure first = file.diagnostics;
            ForgetFailure(file);
            // Converted after CredentialsFor parsed them, so the keys were matched in the internal
            // encoding.
            for (std::string* part : {&c.name, &c.user, &c.password})
                *part = platform::ToExternal(*part);
            rc = OnConnection(log, "Connecting to", connection->hdbc, [&] {
                const SQLRETURN r = Api().Connect(connection->hdbc, Text(c.name), SQL_NTS,
                                                  Text(c.user), SQL_NTS, Text(c.password), SQL_NTS);
                RecordResult(file, r, Env().henv, connection->hdbc, SQL_NULL_HSTMT);
                return r;
            });
            // Both failed: a fallback refused by the driver manager itself (a
            // name too long for it, say) says nothing new; the first failure
            // stands.
            if (!SQL_SUCCEEDED(rc) && first.failure != failure::None &&
                ManagerOnly(file.diagnostics))
                Replay(file, first);
        }
        // Only a recorded failure is remembered; a failed return with no diagnostics leaves no
        // entry.
        if (!SQL_SUCCEEDED(rc)) {
            if (file.diagnostics.failure != failure::None)
                Remember(source.connectString, file.diagnostics);
            return nullptr;
        }
        // A success drops any entry for the string, such as one whose pause has run out.
        Forget(source.connectString);
        connection->connected = true;
        if (timeouts.query != 0)
            SetOption(log, connection->hdbc, SQL_QUERY_TIMEOUT, timeouts.query);
        OnConnection(log, "Getting Functions for", connection->hdbc, [&] {
            return Api().GetFunctions(connection->hdbc, SQL_API_ALL_FUNCTIONS,
                                      source.capabilities.functions.data());
        });
        // Stored on the data source, so later connects go straight to SQLConnect when the driver
        // lacks SQLDriverConnect: 1 means supported, 2 means not.
        source.usesDriverConnect = source.capabilities.functions[SQL_API_SQLDRIVERCONNECT] ? 1 : 2;
        stopwatch.Connected();
        return connection;
    }
}

// A further connection of an existing data source gets the options the data
// source has stored.
void ReplayOptions(DataSource& source, Connection& connection, const DriverState& file) {
    for (int option = DataSource::kFirstOption; option <= DataSource::kLastOption; ++option) {
        const int index = option - DataSource::kFirstOption;
        // Options are indexed from kFirstOption. A zero value is skipped as unset, except for an
        // autocommit value that is known.
        SQLULEN value = source.connectionOptions[index];
        // Autocommit off (0) is replayed: a connection opened inside a
        // transaction frame must not commit each statement on its own.
        if (value == 0 && !(option == SQL_AUTOCOMMIT && source.connectionOptionKnown[index]))
            continue;
        // Isolation and autocommit follow the file's transaction state rather than the stored
        // value: inside a frame, transaction isolation with autocommit 0; outside, normal
        // isolation with autocommit 1.
        if (option == SQL_TXN_ISOLATION)
            value = InsideTransaction(file) ? source.transactionIsolation : source.normalIsolation;
        if (option == SQL_AUTOCOMMIT) value = InsideTransaction(file) ? 0 : 1;
        SetOption(Tracing(&file), connection.hdbc, static_cast<SQLUSMALLINT>(option), value);
    }
}

// Makes a connection and adds it; the caller holds the connection lock.
std::shared_ptr<Connection> AddConnection(DataSource& source, DriverState& file)
    REQUIRES(source.connectionsLock) {
    std::shared_ptr<Connection> connection = NewConnection(source, file);
    if (!connection) return nullptr;
    // Only further connections replay options; the first one is configured by AskTheServer, which
    // also stores the values.
    if (!source.connections.empty()) ReplayOptions(source, *connection, file);
    // With busyHandling 4 each connection gets its own call lock; CreateDataSource adds the lock
    // to connections made before busyHandling was known.
    if (source.busyHandling == 4) connection->callLock = std::make_unique<std::mutex>();
    source.connections.push_back(connection);
    return connection;
}

// --- Statements.

bool ReadOnlyOnSqlServer(const DataSource& source, const DriverState& file) {
    // An open mode of 0 is treated as 3. A mode with both low bits clear counts as read-only, and
    // only on SQL Server 6 or 7.
    const std::int32_t mode = file.openMode == 0 ? 3 : file.openMode;
    return (source.backend == backend::SqlServer6 || source.backend == backend::SqlServer7) &&
           (mode & 3) == 0;
}

int AllocateStatement(DriverState& file, StatementSlot& slot) {
    DataSource& source = *file.dataSource;
    const bool readOnly = ReadOnlyOnSqlServer(source, file);
    StatementPtr statement;
    {
        // Picking a connection with room and adding the statement to it is
        // one step: two threads must not both take the last free place.
        platform::MutexLock guard(source.connectionsLock);
        std::shared_ptr<Connection> chosen;
        for (const std::shared_ptr<Connection>& c : source.connections) {
            // Lost connections are passed over; LeaveLostConnections removes them once no
            // statement is left on them.
            if (ConnectionLost(c->hdbc)) continue;
            const std::size_t count = c->StatementCount();
            // With busyHandling 2 a busy connection stays with the thread that last allocated on
            // it; an unset creatorThread matches any thread.
            const bool threadOk = source.busyHandling != 2 ||
                                  c->creatorThread == std::thread::id() ||
                                  c->creatorThread == std::this_thread::get_id();
            // An empty connection is taken regardless; a busy one only when it is below its limit,
            // the file is not read-only and the thread rule allows. With maxStatements 1 and one
            // statement, a new connection is made.
            if (count == 0 || (count < c->maxStatements && !readOnly && threadOk)) {
                chosen = c;
                break;
            }
        }
        const bool reused = chosen != nullptr;
        if (!chosen) chosen = AddConnection(source, file);
        if (!chosen) return file.diagnostics.failure;
        // The limit is reset only when the connection is new or empty, so a read-only file pins
        // its connection to one statement until that connection empties.
        if (!reused || chosen->StatementCount() == 0)
            chosen->maxStatements = readOnly ? 1 : source.capabilities.maxStatements;

        statement.reset(new Statement(chosen, file, slot.kind));
        const SQLRETURN rc = AllocStatement(*statement);
        if (!SQL_SUCCEEDED(rc)) {
            statement->hstmt = SQL_NULL_HSTMT;
            return file.diagnostics.failure;
        }
        // Recorded for the busyHandling 2 thread rule above.
        chosen->creatorThread = std::this_thread::get_id();
        platform::MutexLock statements(chosen->statementsLock);
        chosen->statements.push_back(statement.get());
    }
    // Runs outside the lock: a writable file on SQL Server 6 or 7 gets row-version concurrency on
    // a forward-only cursor.
    if ((source.backend == backend::SqlServer6 || source.backend == backend::SqlServer7) &&
        (file.openMode & 3) != 0) {
        SetStatementOption(*statement, SQL_CONCURRENCY, SQL_CONCUR_ROWVER, false);
        SetStatementOption(*statement, SQL_CURSOR_TYPE, SQL_CURSOR_FORWARD_ONLY, false);
    }
    slot.statement = std::move(statement);
    return 0;
}

// --- Creating a data source.

void ApplyQuirks(DataSource& source, const BackendQuirks& q) {
    // Unset quirk fields leave the data source's own values; unlimitedStatements, applied last,
    // overrides maxStatements.
    source.backend = q.number;
    source.backendName = q.name;
    if (q.clipStrings) source.clipStrings = *q.clipStrings;
    if (q.fastColumnFetch) source.fastColumnFetch = *q.fastColumnFetch;
    if (q.bindColOrder) source.bindColOrder = *q.bindColOrder;
    if (q.joinType) source.joinType = *q.joinType;
    if (q.nesting) source.nesting = *q.nesting;
    if (q.maxStatements) source.capabilities.maxStatements = *q.maxStatements;
    if (q.unlimitedStatements) source.capabilities.maxStatements = UINT_MAX;
}

void AskTheServer(DataSource& source, SQLHDBC dbc, const DriverState& file) {
    TraceLogger* log = Tracing(&file);
    Capabilities& caps = source.capabilities;
    caps.transactions = InfoShort(log, dbc, SQL_TXN_CAPABLE) != 0;
    caps.transactionsKnown = true;
    const SQLULEN isolation = GetOption(log, dbc, SQL_TXN_ISOLATION);
    // An isolation answer of zero is taken as read committed.
    source.normalIsolation = isolation == 0 ? SQL_TXN_READ_COMMITTED : static_cast<long>(isolation);
    if (caps.transactions) {
        // Stores isolation and autocommit on, so later connections and transaction ends start from
        // known values.
        SetConnectionOption(source, SQL_TXN_ISOLATION, static_cast<SQLULEN>(source.normalIsolation),
                            &file);
        SetConnectionOption(source, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON, &file);
    }
    caps.identifierCase = InfoShort(log, dbc, SQL_IDENTIFIER_CASE);
    source.forceUpperCase = caps.identifierCase;
    caps.correlationNames = InfoShort(log, dbc, SQL_CORRELATION_NAME) != 0;
    caps.nonNullableColumns = InfoShort(log, dbc, SQL_NON_NULLABLE_COLUMNS) == 1;
    caps.identifierQuote = InfoText(log, dbc, SQL_IDENTIFIER_QUOTE_CHAR, 5);
    // A single blank means the server has no identifier quote, so the text is emptied.
    if (caps.identifierQuote == " ") caps.identifierQuote.clear();
    caps.quotedIdentifierCase = InfoShort(log, dbc, SQL_QUOTED_IDENTIFIER_CASE);
    caps.qualifierSeparator = InfoText(log, dbc, SQL_QUALIFIER_NAME_SEPARATOR, 5);
    const std::string outerJoins = InfoText(log, dbc, SQL_OUTER_JOINS, 5);
    // 'F' gives full nesting and 'P' partial; any other answer, including none, turns nesting off
    // and clears useInnerJoin.
    if (outerJoins == "F") {
        source.nesting = nesting::True;
    } else if (outerJoins == "P") {
        source.nesting = nesting::Partial;
    } else {
        source.nesting = nesting::False;
        source.useInnerJoin = false;
    }
    const SQLUSMALLINT active = InfoShort(log, dbc, SQL_ACTIVE_STATEMENTS);
    // Zero reports no limit, and 255 is used in its place.
    caps.maxStatements = active == 0 ? 255 : active;
    // The version text looks like "03.51", so a '1' as its second character marks an ODBC 1
    // driver.
    caps.odbc1Driver = InfoText(log, dbc, SQL_DRIVER_ODBC_VER, 6).c_str()[1] == '1';
    caps.stringFunctions = InfoInteger(log, dbc, SQL_STRING_FUNCTIONS);
    caps.cursorCommitBehavior = InfoShort(log, dbc, SQL_CURSOR_COMMIT_BEHAVIOR);
    caps.cursorRollbackBehavior = InfoShort(log, dbc, SQL_CURSOR_ROLLBACK_BEHAVIOR);
    caps.driverName = InfoText(log, dbc, SQL_DRIVER_NAME, 255);
}

// Probes asynchronous execution on the main statement; a refusal only
// switches it off.
void ProbeAsync(DataSource& source, DriverState& file, Statement& main) {
    // Switched on and straight back off; only whether the driver accepts it is kept, with async 1
    // for yes and 2 for no.
    const SQLRETURN rc = SetStatementOption(main, SQL_ASYNC_ENABLE, SQL_ASYNC_ENABLE_ON, true);
    if (SQL_SUCCEEDED(rc)) {
        source.async = 1;
        SetStatementOption(main, SQL_ASYNC_ENABLE, SQL_ASYNC_ENABLE_OFF, true);
    } else {
        source.async = 2;
        ForgetFailure(file);
    }
}

std::shared_ptr<DataSource> CreateDataSource(DriverState& file) {
    auto source = std::make_shared<DataSource>();
    source->owner = file.owner.value_or("");
    // Derived from the owner; it keys the connect-failure memory.
    source->connectString = BuildConnectString(source->owner);
    source->logonScreen = file.logonScreen;
    source->creatorThread = std::this_thread::get_id();
    std::shared_ptr<Connection> first;
    {
        platform::MutexLock guard(source->connectionsLock);
        first = AddConnection(*source, file);
    }
    if (!first) return nullptr;

    TraceLogger* log = Tracing(&file);
    AskTheServer(*source, first->hdbc, file);
    BackendProbe probe;
    probe.driverName = source->capabilities.driverName;
    probe.dbmsVersion = InfoText(log, first->hdbc, SQL_DBMS_VER, 11);
    probe.driverVersion = InfoText(log, first->hdbc, SQL_DRIVER_VER, 20);
    const BackendQuirks quirks = RecognizeBackend(probe);
    if (quirks.rejected) {
        // An Access driver that works only inside the office programs.
        file.diagnostics.failure = err::FileNotOpen;
        return nullptr;
    }
    ApplyQuirks(*source, quirks);
    // Watcom join syntax is the default when no quirk chose one.
    if (source->joinType == jointype::Unset) source->joinType = jointype::Watcom;
    const int busyHandling = Env().BusyHandling();
    // The environment's setting, or 3 when that is zero.
    source->busyHandling = busyHandling != 0 ? busyHandling : 3;
    // Connections made before busyHandling was known get their call lock here.
    if (source->busyHandling == 4) {
        platform::MutexLock guard(source->connectionsLock);
        for (auto& c : source->connections) c->callLock = std::make_unique<std::mutex>();
    }

    // Linked before AllocateStatement, which reads file.dataSource, and unlinked again if the
    // allocation fails.
    file.dataSource = source;
    if (!file.mainStatement.statement) {
        if (AllocateStatement(file, file.mainStatement) != 0) {
            file.dataSource.reset();
            return nullptr;
        }
    }
    // Probed once per data source, on the main statement.
    ProbeAsync(*source, file, *file.mainStatement.statement);
    if (log != nullptr) {
        log->WriteText(source->backendName.empty() && source->backend == backend::Unknown
                           ? std::string("Unknown Backend")
                           : "Known Backend Detected: " + source->backendName,
                       true);
        log->WriteText("Maximum Statements per connection is " +
                           std::to_string(source->capabilities.maxStatements),
                       true);
    }
    return source;
}

void Register(DataSource& source, DriverState& file) {
    // Keeps each file in the list at most once.
    if (std::find(source.files.begin(), source.files.end(), &file) == source.files.end())
        source.files.push_back(&file);
}

bool HasStatementOn(DataSource& source, const DriverState& file) {
    // Takes the connection lock before each statement lock, the same order AllocateStatement uses.
    platform::MutexLock connections(source.connectionsLock);
    for (const auto& c : source.connections) {
        platform::MutexLock guard(c->statementsLock);
        for (const Statement* s : c->statements)
            if (s->owner == &file) return true;
    }
    return false;
}

// Finds or creates the data source of the file's owner and links the file.
int FindDataSource(DriverState& file) {
    OdbcEnvironment& env = Env();
    platform::MutexLock guard(env.dataSourcesLock);
    const std::string owner = file.owner.value_or("");
    std::shared_ptr<DataSource> found;
    // A file with an owner, or any file while no data source exists, searches the list. It prefers
    // the last source already holding one of its statements, then the first with the same owner.
    // An ownerless file joins the newest source.
    if (!owner.empty() || env.dataSources.empty()) {
        for (const auto& s : env.dataSources)
            if (HasStatementOn(*s, file)) found = s;
        if (!found)
            for (const auto& s : env.dataSources)
                if (s->owner == owner) {
                    found = s;
                    break;
                }
    } else {
        found = env.dataSources.back();
    }
    if (found) {
        {
            platform::MutexLock connections(found->connectionsLock);
            // A found source may have lost every connection, so one is made before the file is
            // linked.
            if (found->connections.empty() && !AddConnection(*found, file))
                return file.diagnostics.failure;
        }
        Register(*found, file);
        file.dataSource = found;
        // Both paths run these after linking the file, on the found or the new source.
        ApplyPendingSwitches(file, *found);
        PrepareNames(file);
        return 0;
    }
    std::shared_ptr<DataSource> created = CreateDataSource(file);
    if (!created) {
        file.dataSource.reset();
        // A creation failure with no recorded code is reported as error 90.
        return file.diagnostics.failure != 0 ? file.diagnostics.failure : err::FileSystemError;
    }
    // dataSourcesLock is held from the search through here, so two files of one owner cannot both
    // create a source.
    env.dataSources.push_back(created);
    Register(*created, file);
    ApplyPendingSwitches(file, *created);
    PrepareNames(file);
    return 0;
}

bool StoredOption(int option) {
    // Only these option numbers have a slot in connectionOptions; any other is sent but not
    // stored, so 102 is cached and 105 is not.
    return (option >= 101 && option <= 104) || option == 107 || option == 108 ||
           (option >= 110 && option <= 112);
}

int EndTransaction(DriverState& file, SQLUSMALLINT completion) {
    // With no data source or no transaction support there is nothing to end, and the result is
    // success.
    if (!file.dataSource || !file.dataSource->capabilities.transactions) return 0;
    DataSource& source = *file.dataSource;
    const int behavior = completion == SQL_COMMIT ? source.capabilities.cursorCommitBehavior
                                                  : source.capabilities.cursorRollbackBehavior;
    // Copied under the lock so the server calls below run without holding it.
    std::vector<std::shared_ptr<Connection>> connections;
    {
        platform::MutexLock guard(source.connectionsLock);
        connections = source.connections;
    }
    for (const auto& c : connections) {
        OnConnection(Tracing(&file), completion == SQL_COMMIT ? "Committing" : "Rolling back",
                     c->hdbc, [&] {
                         const SQLRETURN rc = Api().Transact(Env().henv, c->hdbc, completion);
                         RecordResult(file, rc, Env().henv, c->hdbc, SQL_NULL_HSTMT);
                         return rc;
                     });
        // Unless the driver preserves cursors across a commit or rollback, each statement on the
        // connection must be prepared again.
        if (behavior != SQL_CB_PRESERVE) {
            platform::MutexLock guard(c->statementsLock);
            for (Statement* s : c->statements) s->prepared = false;
        }
    }
    // Each commit or rollback ends with normal isolation and autocommit back on, matching what
    // BeginTransaction changed.
    SetConnectionOption(source, SQL_TXN_ISOLATION, static_cast<SQLULEN>(source.normalIsolation),
                        &file);
    SetConnectionOption(source, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_ON, &file);
    return MapResult(file, file.diagnostics.failure);
}

}  // namespace

Connection::~Connection() {
    OdbcEnvironment* environment = OdbcEnvironment::Existing();
    // Nothing is released once the environment is gone or unloaded, nor for a handle that was
    // never allocated.
    if (hdbc == SQL_NULL_HDBC || environment == nullptr || !environment->loaded) return;
    ForgetLostConnection(hdbc);
    // No file is at hand, so the environment's logger is used.
    TraceLogger* log = Tracing(nullptr);
    // Disconnects only after a successful connect; any handle that passes the check above is
    // freed.
    if (connected)
        OnConnection(log, "Disconnecting", hdbc, [&] { return environment->api.Disconnect(hdbc); });
    OnConnection(log, "Freeing", hdbc, [&] { return environment->api.FreeConnect(hdbc); });
}

int EnsureStatement(DriverState& file, StatementSlot& slot) {
    if (!file.dataSource) {
        // The data source comes first, because AllocateStatement needs file.dataSource.
        if (int failure = FindDataSource(file); failure != 0) return failure;
    }
    if (!slot.statement) {
        if (int failure = AllocateStatement(file, slot); failure != 0) return failure;
    }
    // Returns any failure already recorded on the file, even when both steps were skipped.
    return file.diagnostics.failure;
}

void ReleaseStatement(StatementSlot& slot) { slot.statement.reset(); }

void ReleaseStatements(DriverState& file) {
    file.ForEachStatementSlot([](StatementSlot& slot) { ReleaseStatement(slot); });
}

void ReleaseDataSource(DriverState& file) {
    // Statements are released first, while the data source and its connections still exist.
    ReleaseStatements(file);
    if (!file.dataSource) return;
    if (OdbcEnvironment* env = OdbcEnvironment::Existing()) {
        // The files list is changed under dataSourcesLock, the same lock FindDataSource holds
        // while registering.
        platform::MutexLock guard(env->dataSourcesLock);
        auto& files = file.dataSource->files;
        files.erase(std::remove(files.begin(), files.end(), &file), files.end());
    }
    // Drops only this file's reference; the source stays in the environment's list for other
    // files.
    file.dataSource.reset();
}

void SetConnectionOption(DataSource& source, SQLUSMALLINT option, SQLULEN value,
                         const DriverState* file) {
    // Autocommit off is not sent before AskTheServer has learned whether transactions are
    // supported.
    if (option == SQL_AUTOCOMMIT && value == SQL_AUTOCOMMIT_OFF &&
        !source.capabilities.transactionsKnown)
        return;
    platform::MutexLock guard(source.connectionsLock);
    // With no connection there is nothing to send and nothing is stored.
    if (source.connections.empty()) return;
    TraceLogger* log = Tracing(file);
    if (StoredOption(option)) {
        const int index = option - DataSource::kFirstOption;
        SQLULEN& stored = source.connectionOptions[index];
        // On first use the current value is read from the first connection, so asking for the
        // value already in force sends nothing. If autocommit reads 1, a request for 1 returns at
        // once, while a request for 0 stores 0 and sends it to every connection.
        if (!source.connectionOptionKnown[index]) {
            stored = GetOption(log, source.connections.front()->hdbc, option);
            source.connectionOptionKnown[index] = true;
        }
        if (stored == value) return;
        stored = value;
    }
    // Every connection gets the value, so statements on any of them behave alike.
    for (const auto& c : source.connections) SetOption(log, c->hdbc, option, value);
}

int BeginTransaction(DriverState& file) {
    if (!file.dataSource || !file.dataSource->capabilities.transactions) return 0;
    DataSource& source = *file.dataSource;
    // Sets transaction isolation and autocommit off on all connections; EndTransaction restores
    // both.
    SetConnectionOption(source, SQL_TXN_ISOLATION,
                        static_cast<SQLULEN>(source.transactionIsolation), &file);
    SetConnectionOption(source, SQL_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF, &file);
    return 0;
}

int Commit(DriverState& file) { return EndTransaction(file, SQL_COMMIT); }
int Rollback(DriverState& file) { return EndTransaction(file, SQL_ROLLBACK); }

std::string ConnectionInfo(DriverState& file, SQLUSMALLINT info, SQLSMALLINT bufferSize) {
    if (!file.dataSource) return {};
    SQLHDBC dbc = SQL_NULL_HDBC;
    {
        platform::MutexLock guard(file.dataSource->connectionsLock);
        // Asks the first connection only; the lock is released before the server call.
        if (!file.dataSource->connections.empty()) dbc = file.dataSource->connections.front()->hdbc;
    }
    if (dbc == SQL_NULL_HDBC) return {};
    return InfoText(Tracing(&file), dbc, info, bufferSize);
}

void SetDialogWindowProvider(void* (*provider)()) { g_dialogWindow = provider; }

void LeaveLostConnections(DriverState& file) {
    // Runs before every operation: nothing to look at while no connection is lost.
    if (!file.dataSource || !AnyConnectionLost()) return;
    DataSource& source = *file.dataSource;
    bool any = false;
    // This file's statements on lost connections are released first. A lost connection is removed
    // only once no statement of any file is left on it.
    file.ForEachStatementSlot([&any](StatementSlot& slot) {
        if (slot.statement && ConnectionLost(slot.statement->connection->hdbc)) {
            ReleaseStatement(slot);
            any = true;
        }
    });
    if (!any) return;
    platform::MutexLock guard(source.connectionsLock);
    auto& list = source.connections;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const std::shared_ptr<Connection>& c) {
                                  return ConnectionLost(c->hdbc) && c->StatementCount() == 0;
                              }),
               list.end());
}

void SetDefaultTimeouts(Timeouts timeouts) {
    std::lock_guard guard(g_timeoutsLock);
    g_timeouts = timeouts;
}

Timeouts DefaultTimeouts() {
    std::lock_guard guard(g_timeoutsLock);
    return g_timeouts;
}

// Clears refused entries too, so refused credentials may be presented again.
void ForgetConnectFailures() {
    std::lock_guard guard(g_failuresLock);
    ConnectFailures().clear();
}

}  // namespace dbprobe::odbc

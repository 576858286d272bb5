// Shared state and the control interface tests use to script the fake.

#include "fake_odbc_state.h"

#include <cstring>

#include "fake_odbc_control.h"

namespace fake_odbc {

// Returns the same instance on every call; the object is built on first use and deliberately
// leaked, so nothing tears it down while handles may still be released.
State& state() {
    // Never destroyed: a caller's static destructors may still free their
    // handles at exit, after this library's own statics are gone.
    static State* const instance = new State;
    return *instance;
}

// Restores the freshly built state; the constructor runs it, and so does fake_odbc_reset.
// Statements are cleared before connections and connections before environments, since each Stmt
// points at its Dbc and each Dbc at its Env, so no entry outlives one it points to. Handles issued
// before a reset stop resolving, and env(), dbc() and stmt() return nullptr for them.
void State::reset() {
    stmts.clear();
    dbcs.clear();
    envs.clear();
    outcomes.clear();
    result_sets.clear();
    // Default SQLGetInfo answers; tests override or add entries through fake_odbc_set_info_text
    // and fake_odbc_set_info_number.
    info_text = {
        {SQL_DRIVER_NAME, "libfake.so"}, {SQL_DBMS_NAME, "Fake"}, {SQL_IDENTIFIER_QUOTE_CHAR, "\""},
        {SQL_DRIVER_ODBC_VER, "03.52"},  {SQL_OUTER_JOINS, "Y"},
    };
    info_number = {
        {SQL_ACTIVE_STATEMENTS, 0},
        {SQL_TXN_CAPABLE, 2},
    };
    unsupported_functions.clear();
    connect_options.clear();
    sqlerror_failures = 0;
    sqlerror_rc = SQL_ERROR;
    data_sources.clear();
    calls.clear();
    recording = true;
    calls_snapshot.clear();
    call_counts.clear();
}

// Does not look at `recording` itself. The count key is the text before the first space, so
// "SQLConnect dsn" counts under "SQLConnect"; a line with no space counts under the whole line,
// because find gives npos and substr then keeps everything.
void State::record(const std::string& line) {
    calls += line;
    calls += '\n';
    ++call_counts[line.substr(0, line.find(' '))];
}

// Each function has its own first-in, first-out queue. An emptied queue stays in the map and still
// yields nullopt, just like a function that was never scripted.
std::optional<Outcome> State::take(const char* function) {
    auto found = outcomes.find(function);
    if (found == outcomes.end() || found->second.empty()) return std::nullopt;
    Outcome outcome = std::move(found->second.front());
    found->second.pop_front();
    return outcome;
}

// Result sets are handed out in the order they were queued; with none queued the caller gets a
// null Results.
Results State::take_result_set() {
    if (result_sets.empty()) return nullptr;
    Results results = std::move(result_sets.front());
    result_sets.pop_front();
    return results;
}

namespace {

// Handles are looked up by their raw value, so an unknown or already freed handle comes back as
// nullptr instead of failing.
template <typename T>
T* find_handle(std::unordered_map<void*, std::unique_ptr<T>>& handles, void* handle) {
    auto found = handles.find(handle);
    return found == handles.end() ? nullptr : found->second.get();
}

}  // namespace

Env* State::env(SQLHENV handle) { return find_handle(envs, handle); }
Dbc* State::dbc(SQLHDBC handle) { return find_handle(dbcs, handle); }
Stmt* State::stmt(SQLHSTMT handle) { return find_handle(stmts, handle); }

// Erases by the object's address, so this relies on each statement being keyed by its own pointer.
void State::free_stmt(Stmt* statement) { stmts.erase(statement); }

void State::free_stmts_of(Dbc* connection) {
    // erase returns the next iterator, which keeps the walk valid while entries are removed.
    for (auto it = stmts.begin(); it != stmts.end();) {
        if (it->second->dbc == connection)
            it = stmts.erase(it);
        else
            ++it;
    }
}

bool decides_alone(const Outcome& outcome) {
    return outcome.rc != SQL_SUCCESS && outcome.rc != SQL_SUCCESS_WITH_INFO;
}

// SQL_SUCCESS and SQL_NO_DATA clear the handle's diagnostic. Any other rc, such as
// SQL_SUCCESS_WITH_INFO or SQL_ERROR, replaces it with the outcome's diagnostic, which may itself
// be empty. A null handle just passes the rc through.
SQLRETURN apply(Handle* handle, const Outcome& outcome) {
    if (handle) {
        if (outcome.rc != SQL_SUCCESS && outcome.rc != SQL_NO_DATA)
            handle->diagnostic = outcome.diagnostic;
        else
            handle->diagnostic.reset();
    }
    return outcome.rc;
}

SQLRETURN finish(Handle* handle, SQLRETURN healthy, const std::optional<Outcome>& outcome) {
    // Example: if the work returns SQL_ERROR while SQL_SUCCESS_WITH_INFO is scripted, the result
    // is SQL_ERROR and the handle's diagnostic is left alone.
    if (!outcome || !SQL_SUCCEEDED(healthy)) return healthy;
    return apply(handle, *outcome);
}

SQLRETURN post(Handle* handle, SQLRETURN rc, const char* sqlstate, const char* message) {
    // The native error is always 0 here.
    if (handle) handle->diagnostic = Diagnostic{sqlstate, 0, message};
    return rc;
}

std::string text_arg(const SQLCHAR* text, SQLLEN length) {
    if (!text) return "(null)";
    const char* chars = reinterpret_cast<const char*>(text);
    // Any negative length, not only SQL_NTS, is read as NUL-terminated.
    if (length == SQL_NTS || length < 0) return std::string(chars);
    return std::string(chars, static_cast<std::size_t>(length));
}

// Capacity 4 with "Fake" writes "Fak" plus NUL and returns true; capacity 5 fits it all and
// returns false. A capacity of zero or less writes nothing and still returns true.
bool copy_out(std::string_view value, SQLCHAR* buffer, SQLLEN capacity) {
    if (!buffer) return false;
    if (capacity <= 0) return true;
    std::size_t n = value.size();
    bool truncated = false;
    if (n >= static_cast<std::size_t>(capacity)) {
        n = static_cast<std::size_t>(capacity) - 1;
        truncated = true;
    }
    if (n != 0) std::memcpy(buffer, value.data(), n);
    buffer[n] = '\0';
    return truncated;
}

}  // namespace fake_odbc

using fake_odbc::state;

FAKE_ODBC_EXPORT void fake_odbc_reset(void) {
    std::lock_guard lock(state().mutex);
    state().reset();
}

// Appends `count` copies, so a count of zero or less adds nothing, though the function's queue is
// still created. A null sqlstate scripts no diagnostic; a null message becomes "".
FAKE_ODBC_EXPORT void fake_odbc_push(const char* function, int rc, const char* sqlstate, int native,
                                     const char* message, int count) {
    if (!function) return;
    std::lock_guard lock(state().mutex);
    fake_odbc::Outcome outcome;
    outcome.rc = static_cast<SQLRETURN>(rc);
    if (sqlstate)
        outcome.diagnostic = fake_odbc::Diagnostic{sqlstate, native, message ? message : ""};
    auto& queue = state().outcomes[function];
    for (int i = 0; i < count; ++i) queue.push_back(outcome);
}

FAKE_ODBC_EXPORT void fake_odbc_set_info_text(int info_type, const char* value) {
    std::lock_guard lock(state().mutex);
    state().info_text[info_type] = value ? value : "";
}

FAKE_ODBC_EXPORT void fake_odbc_set_info_number(int info_type, long value) {
    std::lock_guard lock(state().mutex);
    state().info_number[info_type] = value;
}

// A nonzero value removes the function from the unsupported set; zero adds it.
FAKE_ODBC_EXPORT void fake_odbc_set_function_supported(int api, int supported) {
    std::lock_guard lock(state().mutex);
    if (supported)
        state().unsupported_functions.erase(api);
    else
        state().unsupported_functions.insert(api);
}

FAKE_ODBC_EXPORT void fake_odbc_set_connect_option(int option, long value) {
    std::lock_guard lock(state().mutex);
    state().connect_options[option] = value;
}

FAKE_ODBC_EXPORT void fake_odbc_set_recording(int on) {
    std::lock_guard lock(state().mutex);
    state().recording = on != 0;
}

FAKE_ODBC_EXPORT void fake_odbc_fail_sqlerror(int count, int rc) {
    std::lock_guard lock(state().mutex);
    // A negative count is clamped to 0.
    state().sqlerror_failures = count > 0 ? count : 0;
    state().sqlerror_rc = static_cast<SQLRETURN>(rc);
}

// `cells` is row-major: with 2 columns, row 1 column 0 is cells[2]. A null cell, or a null `cells`
// array, yields SQL NULL, and missing names read "".
FAKE_ODBC_EXPORT void fake_odbc_queue_result_set(int columns, const char* const* names, int rows,
                                                 const char* const* cells) {
    std::lock_guard lock(state().mutex);
    fake_odbc::ResultSet results;
    for (int c = 0; c < columns; ++c) results.names.emplace_back(names && names[c] ? names[c] : "");
    for (int r = 0; r < rows; ++r) {
        std::vector<fake_odbc::Cell> row;
        for (int c = 0; c < columns; ++c) {
            const char* cell = cells ? cells[r * columns + c] : nullptr;
            row.push_back(cell ? fake_odbc::Cell(cell) : std::nullopt);
        }
        results.rows.push_back(std::move(row));
    }
    state().result_sets.push_back(std::make_shared<const fake_odbc::ResultSet>(std::move(results)));
}

FAKE_ODBC_EXPORT void fake_odbc_add_data_source(const char* name, const char* description) {
    std::lock_guard lock(state().mutex);
    state().data_sources.emplace_back(name ? name : "", description ? description : "");
}

// The log is copied into a separate string, so the returned pointer stays valid while later calls
// append to the log. It lasts until the next fake_odbc_calls or reset.
FAKE_ODBC_EXPORT const char* fake_odbc_calls(void) {
    std::lock_guard lock(state().mutex);
    state().calls_snapshot = state().calls;
    return state().calls_snapshot.c_str();
}

// Counts are keyed by the first word of each logged line, so pass the bare function name.
FAKE_ODBC_EXPORT int fake_odbc_call_count(const char* function) {
    if (!function) return 0;
    std::lock_guard lock(state().mutex);
    auto found = state().call_counts.find(function);
    return found == state().call_counts.end() ? 0 : found->second;
}

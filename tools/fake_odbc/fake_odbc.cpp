// The ODBC functions the driver resolves. Each one records its call, then
// either plays the next scripted outcome for its name or behaves like a
// healthy driver manager with one driver.
//
// Build variants leave out single functions so the driver's all-or-nothing
// load can be exercised: FAKE_ODBC_OMIT_SQLTABLES, FAKE_ODBC_OMIT_SQLBINDPARAMETER.

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <string>

#include "fake_odbc_state.h"

using namespace fake_odbc;

// The call log costs a string per call; a benchmark switches it off.
#define FAKE_RECORD(line)                            \
    do {                                             \
        if (state().recording) state().record(line); \
    } while (0)

namespace {

using Lock = std::lock_guard<std::mutex>;

// Decimal text for the call-log lines.
std::string num(long long value) { return std::to_string(value); }

// ---- result cells ---------------------------------------------------------

bool supported_c_type(SQLSMALLINT c_type) {
    // Lists the C types that put_cell can write. SQLBindCol rejects any other type with HY003, so
    // bound columns only ever carry these types. SQLGetData still relies on put_cell's default
    // branch for other types.
    switch (c_type) {
        case SQL_C_CHAR:
        case SQL_C_DEFAULT:
        case SQL_C_BINARY:
        case SQL_C_SLONG:
        case SQL_C_LONG:
        case SQL_C_ULONG:
        case SQL_C_SSHORT:
        case SQL_C_SHORT:
        case SQL_C_USHORT: return true;
        default: return false;
    }
}

// Size of one array element when a column is bound for a rowset column-wise.
SQLLEN element_size(SQLSMALLINT c_type, SQLLEN buffer_length) {
    // Integer types use the fixed width of their ODBC type, and text and binary use the bound
    // buffer_length. For example, slot 2 of a SQL_C_CHAR column bound with buffer_length 32 starts
    // 64 bytes into the buffer.
    switch (c_type) {
        case SQL_C_SLONG:
        case SQL_C_LONG:
        case SQL_C_ULONG: return sizeof(SQLINTEGER);
        case SQL_C_SSHORT:
        case SQL_C_SHORT:
        case SQL_C_USHORT: return sizeof(SQLSMALLINT);
        default: return buffer_length;
    }
}

template <typename T>
SQLRETURN put_integer(Stmt& st, const std::string& text, SQLPOINTER value, SQLLEN* indicator) {
    // Trims spaces at both ends and skips one leading '+', which from_chars does not accept. The
    // whole remaining text must parse: " +42 " gives 42, while "42x" or an all-blank cell gives
    // 22018. A number too large for long long also fails inside from_chars and so reports 22018,
    // not 22003.
    std::size_t begin = text.find_first_not_of(' ');
    std::size_t end = text.find_last_not_of(' ');
    long long parsed = 0;
    bool ok = false;
    if (begin != std::string::npos) {
        const char* first = text.data() + begin;
        const char* last = text.data() + end + 1;
        if (*first == '+') ++first;
        auto [ptr, ec] = std::from_chars(first, last, parsed);
        ok = ec == std::errc() && ptr == last;
    }
    if (!ok) return post(&st, SQL_ERROR, "22018", "Invalid character value for cast");
    // The parsed value is range-checked against T itself. For example, "70000" as SQLSMALLINT or
    // "-1" as SQLUINTEGER posts 22003 and writes nothing.
    if (parsed < static_cast<long long>(std::numeric_limits<T>::min()) ||
        parsed > static_cast<long long>(std::numeric_limits<T>::max()))
        return post(&st, SQL_ERROR, "22003", "Numeric value out of range");
    T converted = static_cast<T>(parsed);
    // memcpy has no alignment requirement, because the rowset arithmetic in fill_row can point
    // value at any byte offset.
    if (value) std::memcpy(value, &converted, sizeof converted);
    // For integers the indicator gets the width of the C type, not the length of the cell text.
    if (indicator) *indicator = sizeof converted;
    return SQL_SUCCESS;
}

// Writes `cell` from byte `offset` on as `c_type`. `delivered` receives the
// bytes of text handed over, so that piecewise SQLGetData can continue.
SQLRETURN put_cell(Stmt& st, const Cell& cell, std::size_t offset, SQLSMALLINT c_type,
                   SQLPOINTER value, SQLLEN buffer_length, SQLLEN* indicator,
                   std::size_t* delivered) {
    // delivered starts at zero so that the NULL and error paths report nothing handed over.
    if (delivered) *delivered = 0;
    // A cell that tests false is SQL NULL. This case needs an indicator to report it, and it
    // writes nothing to value.
    if (!cell) {
        if (!indicator)
            return post(&st, SQL_ERROR, "22002", "Indicator variable required but not supplied");
        *indicator = SQL_NULL_DATA;
        return SQL_SUCCESS;
    }
    switch (c_type) {
        case SQL_C_CHAR:
        case SQL_C_DEFAULT: {
            // The offset is clamped to the cell size, so resuming past the end yields an empty
            // rest instead of substr throwing.
            const std::string_view rest =
                std::string_view(*cell).substr(std::min(offset, cell->size()));
            // The indicator reports the bytes still remaining from offset, not the full cell
            // length, which is what piecewise SQLGetData expects.
            if (indicator) *indicator = static_cast<SQLLEN>(rest.size());
            bool truncated = copy_out(rest, static_cast<SQLCHAR*>(value), buffer_length);
            if (!truncated) {
                if (delivered) *delivered = rest.size();
                return SQL_SUCCESS;
            }
            // On truncation, one byte less than the buffer is counted as handed over. For example,
            // a 10-character rest and a 4-byte buffer count 3 as delivered and report 10 in the
            // indicator, so the next SQLGetData resumes at offset 3.
            if (delivered)
                *delivered = buffer_length > 0 ? static_cast<std::size_t>(buffer_length - 1) : 0;
            return post(&st, SQL_SUCCESS_WITH_INFO, "01004", "String data, right truncated");
        }
        case SQL_C_BINARY: {
            const std::string_view rest =
                std::string_view(*cell).substr(std::min(offset, cell->size()));
            if (indicator) *indicator = static_cast<SQLLEN>(rest.size());
            // Binary data needs no terminator, so the whole buffer can be filled. A negative
            // buffer_length counts as no room.
            std::size_t room = buffer_length > 0 ? static_cast<std::size_t>(buffer_length) : 0;
            std::size_t n = std::min(rest.size(), room);
            if (value && n) std::memcpy(value, rest.data(), n);
            if (delivered) *delivered = n;
            if (n < rest.size())
                return post(&st, SQL_SUCCESS_WITH_INFO, "01004", "String data, right truncated");
            return SQL_SUCCESS;
        }
        case SQL_C_SLONG:
        // The integer targets ignore offset and buffer_length and convert the whole cell text each
        // time.
        case SQL_C_LONG: return put_integer<SQLINTEGER>(st, *cell, value, indicator);
        case SQL_C_ULONG: return put_integer<SQLUINTEGER>(st, *cell, value, indicator);
        case SQL_C_SSHORT:
        case SQL_C_SHORT: return put_integer<SQLSMALLINT>(st, *cell, value, indicator);
        case SQL_C_USHORT: return put_integer<SQLUSMALLINT>(st, *cell, value, indicator);
        default: return post(&st, SQL_ERROR, "HY003", "Program type out of range");
    }
}

// Ranks SQL_ERROR above SQL_SUCCESS_WITH_INFO above SQL_SUCCESS. Any other code, such as
// SQL_NO_DATA, collapses to SQL_SUCCESS unless the other side is worse.
SQLRETURN worse(SQLRETURN a, SQLRETURN b) {
    if (a == SQL_ERROR || b == SQL_ERROR) return SQL_ERROR;
    if (a == SQL_SUCCESS_WITH_INFO || b == SQL_SUCCESS_WITH_INFO) return SQL_SUCCESS_WITH_INFO;
    return SQL_SUCCESS;
}

// Fills the bound columns of result row `row` into rowset slot `slot`.
SQLRETURN fill_row(Stmt& st, std::size_t row, std::size_t slot) {
    // Callers check first that results exist and that row is in range.
    const auto& cells = st.results->rows[row];
    // Without an SQL_BIND_TYPE option, binding is column-wise. Otherwise the stored value is the
    // byte size of one row's structure. count is checked first so that operator[] never inserts a
    // default.
    SQLULEN bind_type =
        st.options.count(SQL_BIND_TYPE) ? st.options[SQL_BIND_TYPE] : SQL_BIND_BY_COLUMN;
    SQLRETURN rc = SQL_SUCCESS;
    for (const auto& [column, binding] : st.columns) {
        if (column == 0) continue;  // bookmarks are not offered
        // A binding beyond the row's width posts 07009, but the remaining columns are still filled
        // and the call reports SQL_ERROR.
        if (column > cells.size()) {
            rc = worse(rc, post(&st, SQL_ERROR, "07009", "Invalid descriptor index"));
            continue;
        }
        char* value = static_cast<char*>(binding.value);
        SQLLEN* indicator = binding.indicator;
        // For column-wise binding, value advances by the element size and indicator by slot SQLLEN
        // entries. For row-wise binding, both advance slot * bind_type bytes; bind_type 40 and
        // slot 2, for example, give 80 bytes.
        if (bind_type == SQL_BIND_BY_COLUMN) {
            if (value) value += slot * element_size(binding.c_type, binding.buffer_length);
            if (indicator) indicator += slot;
        } else {
            if (value) value += slot * bind_type;
            if (indicator)
                indicator = reinterpret_cast<SQLLEN*>(reinterpret_cast<char*>(indicator) +
                                                      slot * bind_type);
        }
        // Bound columns are always filled from offset 0 with no delivered count, so fetches never
        // continue a cell piecewise.
        rc = worse(rc, put_cell(st, cells[column - 1], 0, binding.c_type, value,
                                binding.buffer_length, indicator, nullptr));
    }
    return rc;
}

// A new row position forgets all piecewise SQLGetData progress, so every column starts again at
// offset 0.
void start_row(Stmt& st, long row) {
    st.row = row;
    st.get_data_offset.clear();
    st.get_data_done.clear();
}

// Row -1 means before the first row, so the first SQLFetch's row + 1 lands on row 0.
void attach(Stmt& st, Results results) {
    st.results = std::move(results);
    start_row(st, -1);
}

// Also drops any pending data-at-exec exchange. Parameter and column bindings are kept.
void close_cursor(Stmt& st) {
    attach(st, nullptr);
    st.need_data = false;
    st.data_at_exec.clear();
    st.receiving.reset();
}

// ---- execution ------------------------------------------------------------

bool data_at_exec(const ParamBinding& param) {
    // The indicator is read when the statement executes, not when it is bound. Values at or below
    // SQL_LEN_DATA_AT_EXEC_OFFSET are what SQL_LEN_DATA_AT_EXEC(length) produces.
    return param.indicator && (*param.indicator == SQL_DATA_AT_EXEC ||
                               *param.indicator <= SQL_LEN_DATA_AT_EXEC_OFFSET);
}

// With any data-at-exec parameter, execution stops at SQL_NEED_DATA without a result set, and
// SQLParamData attaches it later. Otherwise a prepared statement reuses its own results, and a
// direct one takes the next queued set, which may be null and so leaves no cursor.
SQLRETURN execute(Stmt& st) {
    close_cursor(st);
    for (const auto& [number, param] : st.params) {
        if (data_at_exec(param)) st.data_at_exec.push_back(number);
    }
    if (!st.data_at_exec.empty()) {
        st.need_data = true;
        return SQL_NEED_DATA;
    }
    attach(st,
           st.prepared && st.prepared_results ? st.prepared_results : state().take_result_set());
    return SQL_SUCCESS;
}

// A queued result set takes precedence over the built-in answer that catalog_result gives for the
// function name.
SQLRETURN catalog(Stmt& st, const char* function) {
    close_cursor(st);
    auto results = state().take_result_set();
    attach(st, results ? std::move(results)
                       : std::make_shared<const ResultSet>(catalog_result(function)));
    return SQL_SUCCESS;
}

// The common frame of functions on a statement handle.
template <typename Work>
SQLRETURN on_stmt(SQLHSTMT handle, const char* function, Work work) {
    // The handle is checked before the script is consulted, so an invalid handle returns
    // SQL_INVALID_HANDLE without using up a scripted outcome. An outcome that decides alone is
    // applied and work never runs. Otherwise finish combines work's result with the outcome, if
    // there is one.
    Stmt* st = state().stmt(handle);
    if (!st) return SQL_INVALID_HANDLE;
    auto outcome = state().take(function);
    if (outcome && decides_alone(*outcome)) return apply(st, *outcome);
    return finish(st, work(*st), outcome);
}

template <typename Work>
SQLRETURN on_dbc(SQLHDBC handle, const char* function, Work work) {
    Dbc* dbc = state().dbc(handle);
    if (!dbc) return SQL_INVALID_HANDLE;
    auto outcome = state().take(function);
    if (outcome && decides_alone(*outcome)) return apply(dbc, *outcome);
    return finish(dbc, work(*dbc), outcome);
}

// The call is logged before the handle is checked, so calls made with invalid handles appear in
// the log too.
SQLRETURN on_catalog(SQLHSTMT handle, const char* function, const std::string& args) {
    FAKE_RECORD(std::string(function) + " " + args);
    return on_stmt(handle, function, [&](Stmt& st) { return catalog(st, function); });
}

SQLRETURN no_result_set(Stmt& st) { return post(&st, SQL_ERROR, "24000", "Invalid cursor state"); }

}  // namespace

// ---- environment and connection -------------------------------------------

FAKE_ODBC_EXPORT SQLRETURN SQLAllocEnv(SQLHENV* env_out) {
    // Every entry point holds state().mutex for its whole body, so calls from several threads run
    // one at a time. A scripted outcome that decides alone still nulls the output handle before it
    // is applied, with no handle to post to.
    Lock lock(state().mutex);
    FAKE_RECORD("SQLAllocEnv");
    auto outcome = state().take("SQLAllocEnv");
    if (outcome && decides_alone(*outcome)) {
        if (env_out) *env_out = SQL_NULL_HENV;
        return apply(nullptr, *outcome);
    }
    // A null output pointer fails with a bare SQL_ERROR, because no handle exists yet to carry a
    // diagnostic.
    if (!env_out) return SQL_ERROR;
    // The state owns the Env, keyed by its raw address. That address is the handle and stays valid
    // until SQLFreeEnv erases the entry.
    auto env = std::make_unique<Env>();
    Env* raw = env.get();
    state().envs.emplace(raw, std::move(env));
    *env_out = raw;
    return finish(raw, SQL_SUCCESS, outcome);
}

FAKE_ODBC_EXPORT SQLRETURN SQLAllocConnect(SQLHENV env_handle, SQLHDBC* dbc_out) {
    Lock lock(state().mutex);
    FAKE_RECORD("SQLAllocConnect");
    Env* env = state().env(env_handle);
    if (!env) return SQL_INVALID_HANDLE;
    auto outcome = state().take("SQLAllocConnect");
    if (outcome && decides_alone(*outcome)) {
        if (dbc_out) *dbc_out = SQL_NULL_HDBC;
        return apply(env, *outcome);
    }
    // Unlike SQLAllocEnv, a valid environment exists here, so the null-pointer error is posted to
    // it as HY009.
    if (!dbc_out) return post(env, SQL_ERROR, "HY009", "Invalid use of null pointer");
    auto dbc = std::make_unique<Dbc>();
    Dbc* raw = dbc.get();
    raw->env = env;
    state().dbcs.emplace(raw, std::move(dbc));
    *dbc_out = raw;
    return finish(env, SQL_SUCCESS, outcome);
}

FAKE_ODBC_EXPORT SQLRETURN SQLAllocStmt(SQLHDBC dbc_handle, SQLHSTMT* stmt_out) {
    Lock lock(state().mutex);
    FAKE_RECORD("SQLAllocStmt");
    Dbc* dbc = state().dbc(dbc_handle);
    if (!dbc) return SQL_INVALID_HANDLE;
    auto outcome = state().take("SQLAllocStmt");
    if (outcome && decides_alone(*outcome)) {
        if (stmt_out) *stmt_out = SQL_NULL_HSTMT;
        return apply(dbc, *outcome);
    }
    if (!stmt_out) return post(dbc, SQL_ERROR, "HY009", "Invalid use of null pointer");
    // Statements can only be allocated on a connected connection; otherwise the output is nulled
    // and 08003 is posted to the connection.
    if (!dbc->connected) {
        *stmt_out = SQL_NULL_HSTMT;
        return post(dbc, SQL_ERROR, "08003", "Connection not open");
    }
    auto stmt = std::make_unique<Stmt>();
    Stmt* raw = stmt.get();
    raw->dbc = dbc;
    state().stmts.emplace(raw, std::move(stmt));
    *stmt_out = raw;
    return finish(dbc, SQL_SUCCESS, outcome);
}

FAKE_ODBC_EXPORT SQLRETURN SQLFreeEnv(SQLHENV env_handle) {
    Lock lock(state().mutex);
    FAKE_RECORD("SQLFreeEnv");
    Env* env = state().env(env_handle);
    if (!env) return SQL_INVALID_HANDLE;
    auto outcome = state().take("SQLFreeEnv");
    if (outcome && decides_alone(*outcome)) return apply(env, *outcome);
    // Scans every connection and refuses with HY010 while any of them still belongs to this
    // environment.
    for (const auto& [key, dbc] : state().dbcs) {
        if (dbc->env == env) return post(env, SQL_ERROR, "HY010", "Function sequence error");
    }
    state().envs.erase(env);
    // finish gets no handle because the environment has just been destroyed.
    return finish(nullptr, SQL_SUCCESS, outcome);
}

FAKE_ODBC_EXPORT SQLRETURN SQLFreeConnect(SQLHDBC dbc_handle) {
    Lock lock(state().mutex);
    FAKE_RECORD("SQLFreeConnect");
    Dbc* dbc = state().dbc(dbc_handle);
    if (!dbc) return SQL_INVALID_HANDLE;
    auto outcome = state().take("SQLFreeConnect");
    if (outcome && decides_alone(*outcome)) return apply(dbc, *outcome);
    // The connection must be disconnected first. Any statements still allocated on it are freed
    // together with it.
    if (dbc->connected) return post(dbc, SQL_ERROR, "HY010", "Function sequence error");
    state().free_stmts_of(dbc);
    state().dbcs.erase(dbc);
    return finish(nullptr, SQL_SUCCESS, outcome);
}

FAKE_ODBC_EXPORT SQLRETURN SQLConnect(SQLHDBC dbc_handle, SQLCHAR* server,
                                      SQLSMALLINT server_length, SQLCHAR* user,
                                      SQLSMALLINT user_length, SQLCHAR* password,
                                      SQLSMALLINT password_length) {
    Lock lock(state().mutex);
    FAKE_RECORD("SQLConnect " + text_arg(server, server_length) + " " +
                text_arg(user, user_length) + " " + text_arg(password, password_length));
    // A second connect on an already connected handle posts 08002 and leaves the connection as it
    // was.
    return on_dbc(dbc_handle, "SQLConnect", [](Dbc& dbc) {
        if (dbc.connected) return post(&dbc, SQL_ERROR, "08002", "Connection name in use");
        dbc.connected = true;
        return SQLRETURN(SQL_SUCCESS);
    });
}

// Completes by echoing the input connection string as the output string. out_length gets the full
// length even when the copy is truncated. The completion mode is only logged, and the window
// handle is ignored.
FAKE_ODBC_EXPORT SQLRETURN SQLDriverConnect(SQLHDBC dbc_handle, SQLHWND, SQLCHAR* in,
                                            SQLSMALLINT in_length, SQLCHAR* out,
                                            SQLSMALLINT out_max, SQLSMALLINT* out_length,
                                            SQLUSMALLINT completion) {
    Lock lock(state().mutex);
    std::string text = text_arg(in, in_length);
    FAKE_RECORD("SQLDriverConnect " + text + " completion=" + num(completion));
    return on_dbc(dbc_handle, "SQLDriverConnect", [&](Dbc& dbc) {
        if (dbc.connected) return post(&dbc, SQL_ERROR, "08002", "Connection name in use");
        // With a null input, the output is empty whatever text_arg produced for the log line.
        if (!in) text.clear();
        dbc.connected = true;
        if (out_length) *out_length = static_cast<SQLSMALLINT>(text.size());
        if (copy_out(text, out, out_max))
            return post(&dbc, SQL_SUCCESS_WITH_INFO, "01004", "String data, right truncated");
        return SQLRETURN(SQL_SUCCESS);
    });
}

FAKE_ODBC_EXPORT SQLRETURN SQLDisconnect(SQLHDBC dbc_handle) {
    Lock lock(state().mutex);
    FAKE_RECORD("SQLDisconnect");
    // Because the connection's statements are freed, their handles return SQL_INVALID_HANDLE from
    // then on.
    return on_dbc(dbc_handle, "SQLDisconnect", [](Dbc& dbc) {
        if (!dbc.connected) return post(&dbc, SQL_ERROR, "08003", "Connection not open");
        // Disconnecting frees the connection's statements.
        state().free_stmts_of(&dbc);
        dbc.connected = false;
        return SQLRETURN(SQL_SUCCESS);
    });
}

FAKE_ODBC_EXPORT SQLRETURN SQLDataSources(SQLHENV env_handle, SQLUSMALLINT direction, SQLCHAR* name,
                                          SQLSMALLINT name_max, SQLSMALLINT* name_length,
                                          SQLCHAR* description, SQLSMALLINT description_max,
                                          SQLSMALLINT* description_length) {
    Lock lock(state().mutex);
    FAKE_RECORD("SQLDataSources " + num(direction));
    Env* env = state().env(env_handle);
    if (!env) return SQL_INVALID_HANDLE;
    auto outcome = state().take("SQLDataSources");
    if (outcome && decides_alone(*outcome)) return apply(env, *outcome);
    std::size_t index = 0;
    // The user and system variants of FETCH_FIRST are not filtered; all three restart at the first
    // configured source.
    switch (direction) {
        case SQL_FETCH_FIRST:
        case SQL_FETCH_FIRST_USER:
        case SQL_FETCH_FIRST_SYSTEM: index = 0; break;
        case SQL_FETCH_NEXT: index = env->next_source; break;
        default: return post(env, SQL_ERROR, "HY103", "Invalid retrieval code");
    }
    const auto& sources = state().data_sources;
    // Running past the end rewinds the cursor. With two sources, FIRST gives 0, NEXT gives 1, NEXT
    // gives SQL_NO_DATA, and the following NEXT gives 0 again.
    if (index >= sources.size()) {
        env->next_source = 0;  // the next SQL_FETCH_NEXT starts over
        return SQL_NO_DATA;
    }
    env->next_source = index + 1;
    const auto& [source, text] = sources[index];
    if (name_length) *name_length = static_cast<SQLSMALLINT>(source.size());
    if (description_length) *description_length = static_cast<SQLSMALLINT>(text.size());
    bool truncated = copy_out(source, name, name_max);
    // copy_out is evaluated first, so the description is copied even when the name was already
    // truncated.
    truncated = copy_out(text, description, description_max) || truncated;
    SQLRETURN rc = truncated
                       ? post(env, SQL_SUCCESS_WITH_INFO, "01004", "String data, right truncated")
                       : SQLRETURN(SQL_SUCCESS);
    return finish(env, rc, outcome);
}

FAKE_ODBC_EXPORT SQLRETURN SQLGetInfo(SQLHDBC dbc_handle, SQLUSMALLINT info_type, SQLPOINTER value,
                                      SQLSMALLINT buffer_length, SQLSMALLINT* string_length) {
    Lock lock(state().mutex);
    FAKE_RECORD("SQLGetInfo " + num(info_type));
    return on_dbc(dbc_handle, "SQLGetInfo", [&](Dbc& dbc) {
        const auto& texts = state().info_text;
        const auto& numbers = state().info_number;
        auto text = texts.find(info_type);
        // Both the configured text and the configured number are looked up, and info_kind then
        // decides which form answers.
        auto number = numbers.find(info_type);
        InfoKind kind = info_kind(info_type);
        // An info type of the driver's own, configured as text, answers as text.
        if (kind == InfoKind::U32 && text != texts.end() && number == numbers.end())
            kind = InfoKind::Text;
        // A text answer prefers the configured text, then the number formatted in decimal, then an
        // empty string.
        if (kind == InfoKind::Text) {
            std::string answer = text != texts.end()       ? text->second
                                 : number != numbers.end() ? num(number->second)
                                                           : std::string();
            if (string_length) *string_length = static_cast<SQLSMALLINT>(answer.size());
            if (copy_out(answer, static_cast<SQLCHAR*>(value), buffer_length))
                return post(&dbc, SQL_SUCCESS_WITH_INFO, "01004", "String data, right truncated");
            return SQLRETURN(SQL_SUCCESS);
        }
        // A numeric answer prefers the configured number. Otherwise the text is parsed with base
        // 0, so "0x10" gives 16; with neither configured, the answer is 0.
        long answer = number != numbers.end() ? number->second
                      : text != texts.end()   ? std::strtol(text->second.c_str(), nullptr, 0)
                                              : 0;
        // With a null value pointer the call succeeds and leaves string_length unset.
        if (!value) return SQLRETURN(SQL_SUCCESS);
        std::size_t width = 0;
        // U16 writes 2 bytes, Pointer writes a SQLULEN, and every other numeric kind writes 32
        // bits. string_length reports the width written.
        switch (kind) {
            case InfoKind::U16: {
                auto v = static_cast<SQLUSMALLINT>(answer);
                std::memcpy(value, &v, width = sizeof v);
                break;
            }
            case InfoKind::Pointer: {
                auto v = static_cast<SQLULEN>(answer);
                std::memcpy(value, &v, width = sizeof v);
                break;
            }
            default: {
                auto v = static_cast<SQLUINTEGER>(answer);
                std::memcpy(value, &v, width = sizeof v);
                break;
            }
        }
        if (string_length) *string_length = static_cast<SQLSMALLINT>(width);
        return SQLRETURN(SQL_SUCCESS);
    });
}

FAKE_ODBC_EXPORT SQLRETURN SQLGetFunctions(SQLHDBC dbc_handle, SQLUSMALLINT function,
                                           SQLUSMALLINT* supported) {
    Lock lock(state().mutex);
    FAKE_RECORD("SQLGetFunctions " + num(function));
    return on_dbc(dbc_handle, "SQLGetFunctions", [&](Dbc& dbc) {
        if (!supported) return post(&dbc, SQL_ERROR, "HY009", "Invalid use of null pointer");
        // Every function counts as supported unless its id is listed in unsupported_functions.
        const auto& off = state().unsupported_functions;
        auto on = [&](int id) { return off.count(id) == 0; };
        if (function == SQL_API_ALL_FUNCTIONS) {
            // SQL_API_ALL_FUNCTIONS fills 100 entries, so the caller's array must hold at least
            // 100.
            for (int id = 0; id < 100; ++id) supported[id] = on(id) ? SQL_TRUE : SQL_FALSE;
        } else if (function == SQL_API_ODBC3_ALL_FUNCTIONS) {
            // In the ODBC 3 bitmap, function id n is bit n % 16 of word n / 16. For example, id 40
            // is bit 8 of word 2.
            for (int word = 0; word < SQL_API_ODBC3_ALL_FUNCTIONS_SIZE; ++word) {
                SQLUSMALLINT bits = 0;
                for (int bit = 0; bit < 16; ++bit) {
                    if (on(word * 16 + bit)) bits = static_cast<SQLUSMALLINT>(bits | (1u << bit));
                }
                supported[word] = bits;
            }
        } else {
            *supported = on(function) ? SQL_TRUE : SQL_FALSE;
        }
        return SQLRETURN(SQL_SUCCESS);
    });
}

namespace {

// These options carry strings rather than 32-bit numbers.
bool text_connect_option(SQLUSMALLINT option) {
    return option == SQL_CURRENT_QUALIFIER || option == SQL_OPT_TRACEFILE ||
           option == SQL_TRANSLATE_DLL;
}

}  // namespace

FAKE_ODBC_EXPORT SQLRETURN SQLGetConnectOption(SQLHDBC dbc_handle, SQLUSMALLINT option,
                                               SQLPOINTER value) {
    Lock lock(state().mutex);
    // The answer comes from the configured connect_options, never from earlier SQLSetConnectOption
    // calls. It is looked up before the handle check so that the log line can show it.
    auto found = state().connect_options.find(option);
    long answer = found == state().connect_options.end() ? 0 : found->second;
    FAKE_RECORD("SQLGetConnectOption " + num(option) + " " + num(answer));
    return on_dbc(dbc_handle, "SQLGetConnectOption", [&](Dbc&) {
        if (!value) return SQLRETURN(SQL_SUCCESS);
        if (text_connect_option(option)) {
            *static_cast<SQLCHAR*>(value) = '\0';
        } else {
            // ODBC 2 options are 32-bit values.
            auto v = static_cast<SQLUINTEGER>(answer);
            std::memcpy(value, &v, sizeof v);
        }
        return SQLRETURN(SQL_SUCCESS);
    });
}

FAKE_ODBC_EXPORT SQLRETURN SQLSetConnectOption(SQLHDBC dbc_handle, SQLUSMALLINT option,
                                               SQLULEN value) {
    Lock lock(state().mutex);
    FAKE_RECORD("SQLSetConnectOption " + num(option) + " " + num(static_cast<long long>(value)));
    // The value is only logged, not stored, so SQLGetConnectOption keeps answering the configured
    // value.
    return on_dbc(dbc_handle, "SQLSetConnectOption", [](Dbc&) { return SQLRETURN(SQL_SUCCESS); });
}

FAKE_ODBC_EXPORT SQLRETURN SQLTransact(SQLHENV env_handle, SQLHDBC dbc_handle,
                                       SQLUSMALLINT completion) {
    Lock lock(state().mutex);
    FAKE_RECORD("SQLTransact " + num(completion));
    // A non-null connection handle takes precedence: the environment is used only when the
    // connection handle is null. An unknown connection handle therefore returns SQL_INVALID_HANDLE
    // even if the environment is valid.
    Handle* handle = dbc_handle ? static_cast<Handle*>(state().dbc(dbc_handle))
                                : static_cast<Handle*>(state().env(env_handle));
    if (!handle) return SQL_INVALID_HANDLE;
    auto outcome = state().take("SQLTransact");
    if (outcome && decides_alone(*outcome)) return apply(handle, *outcome);
    // No transaction state is kept; only the completion code is checked.
    if (completion != SQL_COMMIT && completion != SQL_ROLLBACK)
        return post(handle, SQL_ERROR, "HY012", "Invalid transaction operation code");
    return finish(handle, SQL_SUCCESS, outcome);
}

FAKE_ODBC_EXPORT SQLRETURN SQLError(SQLHENV env_handle, SQLHDBC dbc_handle, SQLHSTMT stmt_handle,
                                    SQLCHAR* sqlstate, SQLINTEGER* native, SQLCHAR* message,
                                    SQLSMALLINT message_max, SQLSMALLINT* message_length) {
    Lock lock(state().mutex);
    State& s = state();
    // This logs through s.record directly rather than FAKE_RECORD, so the line is written whether
    // or not recording is on.
    s.record(std::string("SQLError ") + (stmt_handle  ? "stmt"
                                         : dbc_handle ? "dbc"
                                         : env_handle ? "env"
                                                      : "none"));
    // sqlerror_failures makes the next calls fail with sqlerror_rc, before any scripted outcome
    // and before any handle lookup, and leaves every output untouched.
    if (s.sqlerror_failures > 0) {
        --s.sqlerror_failures;
        return s.sqlerror_rc;
    }
    // A scripted SQLError outcome fails the same way: outputs untouched.
    if (auto outcome = s.take("SQLError")) return outcome->rc;
    // Precedence is statement, then connection, then environment, matching the label in the log
    // line.
    Handle* handle = stmt_handle  ? static_cast<Handle*>(s.stmt(stmt_handle))
                     : dbc_handle ? static_cast<Handle*>(s.dbc(dbc_handle))
                     : env_handle ? static_cast<Handle*>(s.env(env_handle))
                                  : nullptr;
    if (!handle) return SQL_INVALID_HANDLE;
    // A handle carries at most one diagnostic, and reading it clears it, so the next SQLError on
    // the same handle returns SQL_NO_DATA.
    if (!handle->diagnostic) return SQL_NO_DATA;
    Diagnostic diagnostic = std::move(*handle->diagnostic);
    handle->diagnostic.reset();
    // A 6-byte buffer takes the five characters of the state plus the terminator; any longer state
    // is cut to five characters.
    if (sqlstate) copy_out(diagnostic.sqlstate.substr(0, 5), sqlstate, 6);
    if (native) *native = diagnostic.native;
    if (message_length) *message_length = static_cast<SQLSMALLINT>(diagnostic.message.size());
    // A truncated message is reported only through the return code; no new diagnostic is posted.
    return copy_out(diagnostic.message, message, message_max) ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
}

// ---- statements ------------------------------------------------------------

FAKE_ODBC_EXPORT SQLRETURN SQLFreeStmt(SQLHSTMT stmt_handle, SQLUSMALLINT option) {
    Lock lock(state().mutex);
    FAKE_RECORD("SQLFreeStmt " + num(option));
    Stmt* st = state().stmt(stmt_handle);
    if (!st) return SQL_INVALID_HANDLE;
    auto outcome = state().take("SQLFreeStmt");
    if (outcome && decides_alone(*outcome)) return apply(st, *outcome);
    switch (option) {
        // SQL_CLOSE keeps the bindings, while SQL_DROP frees the handle itself and so reports
        // through no handle.
        case SQL_CLOSE: close_cursor(*st); break;
        case SQL_DROP: state().free_stmt(st); return finish(nullptr, SQL_SUCCESS, outcome);
        case SQL_UNBIND: st->columns.clear(); break;
        case SQL_RESET_PARAMS: st->params.clear(); break;
        default: return post(st, SQL_ERROR, "HY092", "Invalid attribute/option identifier");
    }
    return finish(st, SQL_SUCCESS, outcome);
}

FAKE_ODBC_EXPORT SQLRETURN SQLSetStmtOption(SQLHSTMT stmt_handle, SQLUSMALLINT option,
                                            SQLULEN value) {
    Lock lock(state().mutex);
    FAKE_RECORD("SQLSetStmtOption " + num(option) + " " + num(static_cast<long long>(value)));
    return on_stmt(stmt_handle, "SQLSetStmtOption", [&](Stmt& st) {
        // Any option is stored without validation. SQL_BIND_TYPE and SQL_ROWSET_SIZE stored here
        // change how the fetch functions lay out rows.
        st.options[option] = value;
        return SQLRETURN(SQL_SUCCESS);
    });
}

FAKE_ODBC_EXPORT SQLRETURN SQLGetStmtOption(SQLHSTMT stmt_handle, SQLUSMALLINT option,
                                            SQLPOINTER value) {
    Lock lock(state().mutex);
    FAKE_RECORD("SQLGetStmtOption " + num(option));
    return on_stmt(stmt_handle, "SQLGetStmtOption", [&](Stmt& st) {
        SQLULEN answer = 0;
        auto set = st.options.find(option);
        // SQL_ROW_NUMBER is computed from the cursor: the 1-based current row, or 0 before the
        // first row and after the last.
        if (option == SQL_ROW_NUMBER) {
            bool on_row =
                st.results && st.row >= 0 && st.row < static_cast<long>(st.results->rows.size());
            answer = on_row ? static_cast<SQLULEN>(st.row + 1) : 0;
        } else if (set != st.options.end()) {
            answer = set->second;
        } else if (option == SQL_ROWSET_SIZE || option == SQL_CONCURRENCY ||
                   option == SQL_RETRIEVE_DATA) {
            answer = 1;  // SQL_ROWSET_SIZE_DEFAULT, SQL_CONCUR_READ_ONLY, SQL_RD_ON
        }
        // The answer is always written as 32 bits, even though options are stored as SQLULEN.
        if (value) {
            auto v = static_cast<SQLUINTEGER>(answer);
            std::memcpy(value, &v, sizeof v);
        }
        return SQLRETURN(SQL_SUCCESS);
    });
}

FAKE_ODBC_EXPORT SQLRETURN SQLPrepare(SQLHSTMT stmt_handle, SQLCHAR* text, SQLINTEGER text_length) {
    Lock lock(state().mutex);
    FAKE_RECORD("SQLPrepare " + text_arg(text, text_length));
    // The statement text is only logged, never parsed.
    return on_stmt(stmt_handle, "SQLPrepare", [](Stmt& st) {
        close_cursor(st);
        st.prepared = true;
        // The next queued result set belongs to the prepared statement: it
        // describes it now and is produced again by each execution.
        st.prepared_results = state().take_result_set();
        // Attaching the results right away lets SQLNumResultCols and SQLDescribeCol describe the
        // statement before it runs.
        attach(st, st.prepared_results);
        return SQLRETURN(SQL_SUCCESS);
    });
}

FAKE_ODBC_EXPORT SQLRETURN SQLExecute(SQLHSTMT stmt_handle) {
    Lock lock(state().mutex);
    FAKE_RECORD("SQLExecute");
    return on_stmt(stmt_handle, "SQLExecute", [](Stmt& st) {
        // Only a statement whose last preparation was SQLPrepare can run here; otherwise HY010 is
        // posted.
        if (!st.prepared) return post(&st, SQL_ERROR, "HY010", "Function sequence error");
        return execute(st);
    });
}

FAKE_ODBC_EXPORT SQLRETURN SQLExecDirect(SQLHSTMT stmt_handle, SQLCHAR* text,
                                         SQLINTEGER text_length) {
    Lock lock(state().mutex);
    FAKE_RECORD("SQLExecDirect " + text_arg(text, text_length));
    return on_stmt(stmt_handle, "SQLExecDirect", [](Stmt& st) {
        // A direct execution discards the prepared state, so a later SQLExecute on this handle
        // fails with HY010 until SQLPrepare runs again.
        st.prepared = false;
        st.prepared_results.reset();
        return execute(st);
    });
}

FAKE_ODBC_EXPORT SQLRETURN SQLParamData(SQLHSTMT stmt_handle, SQLPOINTER* token) {
    Lock lock(state().mutex);
    FAKE_RECORD("SQLParamData");
    return on_stmt(stmt_handle, "SQLParamData", [&](Stmt& st) {
        if (!st.need_data) return post(&st, SQL_ERROR, "HY010", "Function sequence error");
        // receiving indexes data_at_exec. Each call moves on to the next parameter and hands back
        // that parameter's bound value pointer as the token.
        std::size_t next = st.receiving ? *st.receiving + 1 : 0;
        if (next < st.data_at_exec.size()) {
            st.receiving = next;
            if (token) *token = st.params[st.data_at_exec[next]].value;
            return SQLRETURN(SQL_NEED_DATA);
        }
        // Every parameter has its data: the statement runs now.
        st.need_data = false;
        st.data_at_exec.clear();
        st.receiving.reset();
        attach(st, st.prepared && st.prepared_results ? st.prepared_results
                                                      : state().take_result_set());
        return SQLRETURN(SQL_SUCCESS);
    });
}

FAKE_ODBC_EXPORT SQLRETURN SQLPutData(SQLHSTMT stmt_handle, SQLPOINTER data, SQLLEN length) {
    Lock lock(state().mutex);
    // The log shows NULL, the measured length of a null-terminated buffer, or the given length.
    FAKE_RECORD("SQLPutData " + (length == SQL_NULL_DATA ? std::string("NULL")
                                 : length == SQL_NTS
                                     ? num(data ? std::strlen(static_cast<const char*>(data)) : 0)
                                     : num(length)));
    return on_stmt(stmt_handle, "SQLPutData", [](Stmt& st) {
        // The data itself is discarded; the call only checks that SQLParamData has already
        // selected a parameter.
        if (!st.need_data || !st.receiving)
            return post(&st, SQL_ERROR, "HY010", "Function sequence error");
        return SQLRETURN(SQL_SUCCESS);
    });
}

FAKE_ODBC_EXPORT SQLRETURN SQLParamOptions(SQLHSTMT stmt_handle, SQLULEN rows, SQLULEN*) {
    Lock lock(state().mutex);
    FAKE_RECORD("SQLParamOptions " + num(static_cast<long long>(rows)));
    // The row count is only logged, and the processed-rows pointer is never written.
    return on_stmt(stmt_handle, "SQLParamOptions", [](Stmt&) { return SQLRETURN(SQL_SUCCESS); });
}

namespace {

// Shared by SQLBindParameter and SQLSetParam. Only the C type, value pointer and indicator are
// kept, and binding the same number again replaces the earlier binding.
SQLRETURN bind_param(SQLHSTMT stmt_handle, const char* function, SQLUSMALLINT number,
                     SQLSMALLINT c_type, SQLPOINTER value, SQLLEN* indicator) {
    return on_stmt(stmt_handle, function, [&](Stmt& st) {
        if (number == 0) return post(&st, SQL_ERROR, "07009", "Invalid descriptor index");
        st.params[number] = ParamBinding{c_type, value, indicator};
        return SQLRETURN(SQL_SUCCESS);
    });
}

}  // namespace

#ifndef FAKE_ODBC_OMIT_SQLBINDPARAMETER
FAKE_ODBC_EXPORT SQLRETURN SQLBindParameter(SQLHSTMT stmt_handle, SQLUSMALLINT number,
                                            SQLSMALLINT io_type, SQLSMALLINT c_type,
                                            SQLSMALLINT sql_type, SQLULEN column_size,
                                            SQLSMALLINT digits, SQLPOINTER value,
                                            SQLLEN buffer_length, SQLLEN* indicator) {
    Lock lock(state().mutex);
    FAKE_RECORD("SQLBindParameter " + num(number) + " " + num(io_type) + " " + num(c_type) + " " +
                num(sql_type) + " " + num(static_cast<long long>(column_size)) + " " + num(digits) +
                " " + num(buffer_length));
    // Parameter 0 is rejected with 07009 inside bind_param.
    return bind_param(stmt_handle, "SQLBindParameter", number, c_type, value, indicator);
}
#endif

FAKE_ODBC_EXPORT SQLRETURN SQLSetParam(SQLHSTMT stmt_handle, SQLUSMALLINT number,
                                       SQLSMALLINT c_type, SQLSMALLINT sql_type, SQLULEN precision,
                                       SQLSMALLINT scale, SQLPOINTER value, SQLLEN* indicator) {
    Lock lock(state().mutex);
    FAKE_RECORD("SQLSetParam " + num(number) + " " + num(c_type) + " " + num(sql_type) + " " +
                num(static_cast<long long>(precision)) + " " + num(scale));
    return bind_param(stmt_handle, "SQLSetParam", number, c_type, value, indicator);
}

FAKE_ODBC_EXPORT SQLRETURN SQLNumResultCols(SQLHSTMT stmt_handle, SQLSMALLINT* count) {
    Lock lock(state().mutex);
    FAKE_RECORD("SQLNumResultCols");
    return on_stmt(stmt_handle, "SQLNumResultCols", [&](Stmt& st) {
        // Without a result set this reports 0 columns instead of an error.
        if (count) *count = st.results ? static_cast<SQLSMALLINT>(st.results->names.size()) : 0;
        return SQLRETURN(SQL_SUCCESS);
    });
}

FAKE_ODBC_EXPORT SQLRETURN SQLDescribeCol(SQLHSTMT stmt_handle, SQLUSMALLINT column, SQLCHAR* name,
                                          SQLSMALLINT name_max, SQLSMALLINT* name_length,
                                          SQLSMALLINT* type, SQLULEN* size, SQLSMALLINT* digits,
                                          SQLSMALLINT* nullable) {
    Lock lock(state().mutex);
    FAKE_RECORD("SQLDescribeCol " + num(column));
    return on_stmt(stmt_handle, "SQLDescribeCol", [&](Stmt& st) {
        // Every column is described as nullable VARCHAR of size 255 with no digits; only the name
        // comes from the result set.
        if (!st.results) return post(&st, SQL_ERROR, "07005", "Statement has no result set");
        if (column == 0 || column > st.results->names.size())
            return post(&st, SQL_ERROR, "07009", "Invalid descriptor index");
        const std::string& text = st.results->names[column - 1];
        if (name_length) *name_length = static_cast<SQLSMALLINT>(text.size());
        if (type) *type = SQL_VARCHAR;
        if (size) *size = 255;
        if (digits) *digits = 0;
        if (nullable) *nullable = SQL_NULLABLE;
        if (copy_out(text, name, name_max))
            return post(&st, SQL_SUCCESS_WITH_INFO, "01004", "String data, right truncated");
        return SQLRETURN(SQL_SUCCESS);
    });
}

FAKE_ODBC_EXPORT SQLRETURN SQLColAttributes(SQLHSTMT stmt_handle, SQLUSMALLINT column,
                                            SQLUSMALLINT field, SQLPOINTER text_out,
                                            SQLSMALLINT text_max, SQLSMALLINT* text_length,
                                            SQLLEN* number_out) {
    Lock lock(state().mutex);
    FAKE_RECORD("SQLColAttributes " + num(column) + " " + num(field));
    return on_stmt(stmt_handle, "SQLColAttributes", [&](Stmt& st) {
        if (!st.results) return post(&st, SQL_ERROR, "07005", "Statement has no result set");
        const auto& names = st.results->names;
        // SQL_COLUMN_COUNT is answered before the column is validated, so column 0 is accepted for
        // it.
        if (field == SQL_COLUMN_COUNT) {
            if (number_out) *number_out = static_cast<SQLLEN>(names.size());
            return SQLRETURN(SQL_SUCCESS);
        }
        if (column == 0 || column > names.size())
            return post(&st, SQL_ERROR, "07009", "Invalid descriptor index");
        std::optional<std::string> text;
        SQLLEN number = 0;
        switch (field) {
            case SQL_COLUMN_NAME:
            case SQL_COLUMN_LABEL: text = names[column - 1]; break;
            case SQL_COLUMN_TYPE_NAME: text = "VARCHAR"; break;
            case SQL_COLUMN_TABLE_NAME:
            case SQL_COLUMN_OWNER_NAME:
            case SQL_COLUMN_QUALIFIER_NAME: text = ""; break;
            case SQL_COLUMN_TYPE: number = SQL_VARCHAR; break;
            case SQL_COLUMN_LENGTH:
            case SQL_COLUMN_PRECISION:
            case SQL_COLUMN_DISPLAY_SIZE: number = 255; break;
            case SQL_COLUMN_NULLABLE: number = SQL_NULLABLE; break;
            case SQL_COLUMN_UNSIGNED:
            case SQL_COLUMN_CASE_SENSITIVE: number = SQL_TRUE; break;
            case SQL_COLUMN_SEARCHABLE: number = SQL_SEARCHABLE; break;
            case SQL_COLUMN_UPDATABLE: number = SQL_ATTR_READWRITE_UNKNOWN; break;
            case SQL_COLUMN_SCALE:
            case SQL_COLUMN_MONEY:
            case SQL_COLUMN_AUTO_INCREMENT: number = 0; break;
            default: return post(&st, SQL_ERROR, "HY091", "Invalid descriptor field identifier");
        }
        // Numeric fields go to number_out and leave text_out untouched, while text fields go the
        // other way.
        if (!text) {
            if (number_out) *number_out = number;
            return SQLRETURN(SQL_SUCCESS);
        }
        if (text_length) *text_length = static_cast<SQLSMALLINT>(text->size());
        if (copy_out(*text, static_cast<SQLCHAR*>(text_out), text_max))
            return post(&st, SQL_SUCCESS_WITH_INFO, "01004", "String data, right truncated");
        return SQLRETURN(SQL_SUCCESS);
    });
}

FAKE_ODBC_EXPORT SQLRETURN SQLBindCol(SQLHSTMT stmt_handle, SQLUSMALLINT column, SQLSMALLINT c_type,
                                      SQLPOINTER value, SQLLEN buffer_length, SQLLEN* indicator) {
    Lock lock(state().mutex);
    FAKE_RECORD("SQLBindCol " + num(column) + " " + num(c_type) + " " + num(buffer_length));
    return on_stmt(stmt_handle, "SQLBindCol", [&](Stmt& st) {
        // A null value pointer unbinds the column. Bindings survive SQL_CLOSE and re-execution
        // until SQL_UNBIND or a rebind of the same column.
        if (!value) {
            st.columns.erase(column);
            return SQLRETURN(SQL_SUCCESS);
        }
        if (!supported_c_type(c_type))
            return post(&st, SQL_ERROR, "HY003", "Program type out of range");
        st.columns[column] = ColumnBinding{c_type, value, buffer_length, indicator};
        return SQLRETURN(SQL_SUCCESS);
    });
}

FAKE_ODBC_EXPORT SQLRETURN SQLFetch(SQLHSTMT stmt_handle) {
    Lock lock(state().mutex);
    FAKE_RECORD("SQLFetch");
    return on_stmt(stmt_handle, "SQLFetch", [](Stmt& st) {
        if (!st.results) return no_result_set(st);
        long rows = static_cast<long>(st.results->rows.size());
        // The position is clamped to the row count, so fetches past the end stay there and keep
        // returning SQL_NO_DATA.
        long next = std::min(st.row + 1, rows);
        start_row(st, next);
        if (next >= rows) return SQLRETURN(SQL_NO_DATA);
        // Fills slot 0 only, whatever the rowset size is.
        return fill_row(st, static_cast<std::size_t>(next), 0);
    });
}

FAKE_ODBC_EXPORT SQLRETURN SQLExtendedFetch(SQLHSTMT stmt_handle, SQLUSMALLINT fetch_type,
                                            SQLLEN row, SQLULEN* fetched, SQLUSMALLINT* status) {
    Lock lock(state().mutex);
    FAKE_RECORD("SQLExtendedFetch " + num(fetch_type) + " " + num(row));
    return on_stmt(stmt_handle, "SQLExtendedFetch", [&](Stmt& st) {
        if (!st.results) return no_result_set(st);
        auto set = st.options.find(SQL_ROWSET_SIZE);
        // A missing or zero rowset size counts as 1.
        long rowset =
            set == st.options.end() || set->second == 0 ? 1 : static_cast<long>(set->second);
        long rows = static_cast<long>(st.results->rows.size());
        long first = 0;
        // st.row tracks the first row of the rowset, so SQLGetData reads from that row. With 5
        // rows and a rowset of 2, successive NEXT calls start at 0, 2 and 4, where slot 1 gets
        // SQL_ROW_NOROW, and then at 5, which returns SQL_NO_DATA.
        if (fetch_type == SQL_FETCH_NEXT)
            first = st.row < 0 ? 0 : std::min(st.row + rowset, rows);
        else if (fetch_type != SQL_FETCH_FIRST)
            return post(&st, SQL_ERROR, "HY106", "Fetch type out of range");
        start_row(st, first);
        long count = std::max(0L, std::min(rowset, rows - first));
        if (fetched) *fetched = static_cast<SQLULEN>(count);
        if (count == 0) return SQLRETURN(SQL_NO_DATA);
        SQLRETURN rc = SQL_SUCCESS;
        bool row_error = false;
        // When status is given, it must have one entry per rowset slot, because slots past the
        // fetched count are still written.
        for (long slot = 0; slot < rowset; ++slot) {
            SQLUSMALLINT row_status = SQL_ROW_NOROW;
            if (slot < count) {
                SQLRETURN filled = fill_row(st, static_cast<std::size_t>(first + slot),
                                            static_cast<std::size_t>(slot));
                row_status = filled == SQL_ERROR ? SQL_ROW_ERROR : SQL_ROW_SUCCESS;
                row_error = row_error || filled == SQL_ERROR;
                // A row that fails is marked SQL_ROW_ERROR but only lowers the whole call to
                // SQL_SUCCESS_WITH_INFO; 01S01 is posted once after the loop.
                rc = worse(rc, filled == SQL_ERROR ? SQL_SUCCESS_WITH_INFO : filled);
            }
            if (status) status[slot] = row_status;
        }
        if (row_error) post(&st, SQL_SUCCESS_WITH_INFO, "01S01", "Error in row");
        return rc;
    });
}

FAKE_ODBC_EXPORT SQLRETURN SQLGetData(SQLHSTMT stmt_handle, SQLUSMALLINT column, SQLSMALLINT c_type,
                                      SQLPOINTER value, SQLLEN buffer_length, SQLLEN* indicator) {
    Lock lock(state().mutex);
    FAKE_RECORD("SQLGetData " + num(column) + " " + num(c_type) + " " + num(buffer_length));
    return on_stmt(stmt_handle, "SQLGetData", [&](Stmt& st) {
        // There must be a cursor positioned on an existing row; before the first fetch or after
        // the end, this posts 24000.
        if (!st.results || st.row < 0 || st.row >= static_cast<long>(st.results->rows.size()))
            return no_result_set(st);
        const auto& cells = st.results->rows[static_cast<std::size_t>(st.row)];
        if (column == 0 || column > cells.size())
            return post(&st, SQL_ERROR, "07009", "Invalid descriptor index");
        // A column already read to its end answers SQL_NO_DATA until the cursor moves.
        if (st.get_data_done.count(column)) return SQLRETURN(SQL_NO_DATA);
        std::size_t delivered = 0;
        SQLRETURN rc = put_cell(st, cells[column - 1], st.get_data_offset[column], c_type, value,
                                buffer_length, indicator, &delivered);
        // For the text "abcdefgh" and a 4-byte buffer, the calls return "abc" with indicator 8,
        // then "def" with indicator 5, then "gh" with indicator 2 and success, then SQL_NO_DATA.
        // An error leaves the offset unchanged.
        if (rc == SQL_SUCCESS_WITH_INFO)
            st.get_data_offset[column] += delivered;  // the rest comes with the next call
        else if (rc == SQL_SUCCESS)
            st.get_data_done.insert(column);
        return rc;
    });
}

FAKE_ODBC_EXPORT SQLRETURN SQLRowCount(SQLHSTMT stmt_handle, SQLLEN* count) {
    Lock lock(state().mutex);
    FAKE_RECORD("SQLRowCount");
    return on_stmt(stmt_handle, "SQLRowCount", [&](Stmt&) {
        // The affected-row count is always 0.
        if (count) *count = 0;
        return SQLRETURN(SQL_SUCCESS);
    });
}

// ---- catalog functions -------------------------------------------------------

FAKE_ODBC_EXPORT SQLRETURN SQLGetTypeInfo(SQLHSTMT stmt_handle, SQLSMALLINT type) {
    Lock lock(state().mutex);
    // Only the type number is logged. The rows come from the queue or from catalog_result.
    return on_catalog(stmt_handle, "SQLGetTypeInfo", num(type));
}

#ifndef FAKE_ODBC_OMIT_SQLTABLES
FAKE_ODBC_EXPORT SQLRETURN SQLTables(SQLHSTMT stmt_handle, SQLCHAR* catalog,
                                     SQLSMALLINT catalog_length, SQLCHAR* schema,
                                     SQLSMALLINT schema_length, SQLCHAR* table,
                                     SQLSMALLINT table_length, SQLCHAR* types,
                                     SQLSMALLINT types_length) {
    Lock lock(state().mutex);
    // Each pattern argument is logged through text_arg, in the order catalog, schema, table,
    // types.
    return on_catalog(stmt_handle, "SQLTables",
                      text_arg(catalog, catalog_length) + " " + text_arg(schema, schema_length) +
                          " " + text_arg(table, table_length) + " " +
                          text_arg(types, types_length));
}
#endif

FAKE_ODBC_EXPORT SQLRETURN SQLColumns(SQLHSTMT stmt_handle, SQLCHAR* catalog,
                                      SQLSMALLINT catalog_length, SQLCHAR* schema,
                                      SQLSMALLINT schema_length, SQLCHAR* table,
                                      SQLSMALLINT table_length, SQLCHAR* column,
                                      SQLSMALLINT column_length) {
    Lock lock(state().mutex);
    // The arguments are logged in the order catalog, schema, table, column; they do not filter the
    // answer.
    return on_catalog(stmt_handle, "SQLColumns",
                      text_arg(catalog, catalog_length) + " " + text_arg(schema, schema_length) +
                          " " + text_arg(table, table_length) + " " +
                          text_arg(column, column_length));
}

FAKE_ODBC_EXPORT SQLRETURN SQLStatistics(SQLHSTMT stmt_handle, SQLCHAR* catalog,
                                         SQLSMALLINT catalog_length, SQLCHAR* schema,
                                         SQLSMALLINT schema_length, SQLCHAR* table,
                                         SQLSMALLINT table_length, SQLUSMALLINT unique,
                                         SQLUSMALLINT reserved) {
    Lock lock(state().mutex);
    // The unique and reserved flags are logged as numbers and do not change the answer.
    return on_catalog(stmt_handle, "SQLStatistics",
                      text_arg(catalog, catalog_length) + " " + text_arg(schema, schema_length) +
                          " " + text_arg(table, table_length) + " " + num(unique) + " " +
                          num(reserved));
}

FAKE_ODBC_EXPORT SQLRETURN SQLPrimaryKeys(SQLHSTMT stmt_handle, SQLCHAR* catalog,
                                          SQLSMALLINT catalog_length, SQLCHAR* schema,
                                          SQLSMALLINT schema_length, SQLCHAR* table,
                                          SQLSMALLINT table_length) {
    Lock lock(state().mutex);
    // The table name is only logged; the answer is whatever is queued or built in for
    // SQLPrimaryKeys.
    return on_catalog(stmt_handle, "SQLPrimaryKeys",
                      text_arg(catalog, catalog_length) + " " + text_arg(schema, schema_length) +
                          " " + text_arg(table, table_length));
}

FAKE_ODBC_EXPORT SQLRETURN SQLForeignKeys(SQLHSTMT stmt_handle, SQLCHAR* pk_catalog,
                                          SQLSMALLINT pk_catalog_length, SQLCHAR* pk_schema,
                                          SQLSMALLINT pk_schema_length, SQLCHAR* pk_table,
                                          SQLSMALLINT pk_table_length, SQLCHAR* fk_catalog,
                                          SQLSMALLINT fk_catalog_length, SQLCHAR* fk_schema,
                                          SQLSMALLINT fk_schema_length, SQLCHAR* fk_table,
                                          SQLSMALLINT fk_table_length) {
    Lock lock(state().mutex);
    // The primary-key table's three names are logged first, then the foreign-key table's three.
    return on_catalog(
        stmt_handle, "SQLForeignKeys",
        text_arg(pk_catalog, pk_catalog_length) + " " + text_arg(pk_schema, pk_schema_length) +
            " " + text_arg(pk_table, pk_table_length) + " " +
            text_arg(fk_catalog, fk_catalog_length) + " " + text_arg(fk_schema, fk_schema_length) +
            " " + text_arg(fk_table, fk_table_length));
}

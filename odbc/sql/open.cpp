/*
 * Opens a declared file on its table: it takes the main statement, checks that every field's
 * column name exists on the server, then makes sure the fields have column descriptions. The name
 * check runs once per declaration and data source. A process-wide, mutex-guarded list counts
 * successful OPENs under a DeclarationKey and remembers the owner and table name seen first, and
 * ForgetVerifiedTable counts that entry back down. Names come from SQLColumns, optionally with
 * each column's type, size, digits and nullability, which then become the fields' descriptions.
 * When the option asks for it, or when SQLColumns fails, they come instead from a SELECT that is
 * prepared but not executed. SetUpFields then describes or sizes the fields.
 */
#include "odbc/sql/open.h"

#include <sqlext.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "odbc/session/data_source.h"
#include "odbc/session/declaration_errors.h"
#include "odbc/session/diagnostics.h"
#include "odbc/session/options.h"
#include "odbc/session/runtime_error_state.h"
#include "odbc/session/session.h"
#include "odbc/session/statement.h"
#include "odbc/session/statement_calls.h"
#include "odbc/session/trace_logger.h"
#include "odbc/sql/describe.h"
#include "platform/thread_annotations.h"

namespace dbprobe::odbc {
namespace {

// Catalog names are read into 128-byte slots, plus one byte for the terminating zero.
constexpr SQLSMALLINT kNameLength = 128;
constexpr std::size_t kNameBuffer = kNameLength + 1;
// Upper bound on the rowset used for a block fetch of catalog rows.
constexpr SQLULEN kMaxRowset = 16647160;

// Column numbers of the SQLColumns result.
constexpr SQLUSMALLINT kColumnName = 4, kDataType = 5, kColumnSize = 7, kDecimalDigits = 9,
                       kNullable = 11;

// ---- The verified-table list ----

struct VerifiedEntry {
    // Owner and table name as of the first counted OPEN; IsVerified requires both to be unchanged.
    std::optional<std::string> owner;
    std::optional<std::string> name;
    // Successful OPENs counted under this key; ForgetVerifiedTable erases the entry once the count
    // drops to zero or below.
    int count = 0;
};

// One entry per declared file and data source.
struct VerifiedList {
    platform::Mutex lock;
    std::map<DeclarationKey, VerifiedEntry> entries GUARDED_BY(lock);
};

VerifiedList& TheList() {
    // A function-local static, built on first use.
    static VerifiedList list;
    return list;
}

bool IsVerified(const DriverState& file) {
    // A file without a declaration is never taken as verified and never counted.
    if (file.file == nullptr) return false;
    VerifiedList& list = TheList();
    platform::MutexLock guard(list.lock);
    auto it = list.entries.find(KeyOf(file));
    return it != list.entries.end() && it->second.owner == file.owner &&
           it->second.name == file.name;
}

void CountVerified(const DriverState& file) {
    if (file.file == nullptr) return;
    VerifiedList& list = TheList();
    platform::MutexLock guard(list.lock);
    // try_emplace creates the entry at count 0 on the first successful OPEN. Owner and name are
    // recorded only at that point.
    auto [it, added] = list.entries.try_emplace(KeyOf(file));
    if (added) {
        it->second.owner = file.owner;
        it->second.name = file.name;
    }
    ++it->second.count;
}

// ---- Names ----

bool StartsWith(std::string_view text, std::string_view prefix) {
    // An empty prefix never matches, so with no identifier quote Unquoted leaves a name as it is.
    return !prefix.empty() && text.substr(0, prefix.size()) == prefix;
}

bool EndsWith(std::string_view text, std::string_view suffix) {
    return !suffix.empty() && text.size() >= suffix.size() &&
           text.substr(text.size() - suffix.size()) == suffix;
}

// Removes at most one quote at each end: "T" in quotes becomes T.
std::string Unquoted(std::string_view name, std::string_view quote) {
    if (StartsWith(name, quote)) name.remove_prefix(quote.size());
    if (EndsWith(name, quote)) name.remove_suffix(quote.size());
    return std::string(name);
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    // Compares byte by byte after std::toupper in the current C locale.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

// ---- Collecting the server's column names ----

// What the catalog says about one column (GATHERATOPEN).
struct CatalogColumn {
    SQLSMALLINT dataType = 0;
    SQLINTEGER columnSize = 0;
    SQLSMALLINT decimalDigits = 0;
    SQLSMALLINT nullable = SQL_NULLABLE_UNKNOWN;
};

struct Collected {
    std::vector<std::string> names;
    std::vector<CatalogColumn> catalog;  // parallel to names when gathered
    // Set only by CatalogNames, from the GATHERATOPEN option; SelectNames never sets it.
    bool gathered = false;
};

// Column-wise buffers for one block of catalog rows.
struct CatalogBuffers {
    // Each vector holds one entry per row. `lengths` holds four indicator arrays back to back, for
    // type, size, digits and nullable.
    explicit CatalogBuffers(std::size_t rows)
        : names(rows * kNameBuffer),
          nameLengths(rows),
          dataTypes(rows),
          sizes(rows),
          digits(rows),
          nullables(rows),
          lengths(4 * rows) {}
    std::vector<char> names;
    std::vector<SQLLEN> nameLengths;
    std::vector<SQLSMALLINT> dataTypes;
    std::vector<SQLINTEGER> sizes;
    std::vector<SQLSMALLINT> digits;
    std::vector<SQLSMALLINT> nullables;
    std::vector<SQLLEN> lengths;
};

void QueueColumn(Statement& main, SQLUSMALLINT number, SQLSMALLINT cType, void* buffer,
                 SQLLEN length, SQLLEN* indicator) {
    PendingBinding b;
    b.number = number;
    b.cType = cType;
    b.buffer = buffer;
    b.bufferLength = length;
    b.indicator = indicator;
    main.QueueColumn(b);
}

void TakeRow(const CatalogBuffers& b, std::size_t row, bool gather, Collected& out) {
    // A row whose column name is NULL is dropped from both vectors, which keeps `catalog` parallel
    // to `names`.
    if (b.nameLengths[row] == SQL_NULL_DATA) return;
    const char* name = &b.names[row * kNameBuffer];
    // A name is cut at its first zero byte or at 128 bytes.
    out.names.emplace_back(name, strnlen(name, kNameLength));
    if (gather)
        out.catalog.push_back({b.dataTypes[row], b.sizes[row], b.digits[row], b.nullables[row]});
}

// Reads the SQLColumns result. Returns 0 or the captured fetch failure.
int FetchCatalogRows(DriverState& file, Statement& main, Collected& out) {
    const DataSource& source = *file.dataSource;
    // Block fetching needs both the data source's fastColumnFetch setting and driver support for
    // SQLExtendedFetch.
    const bool block =
        source.fastColumnFetch && source.capabilities.functions[SQL_API_SQLEXTENDEDFETCH] != 0;
    // One row per field, between 1 and kMaxRowset: 12 fields fetch up to 12 catalog rows per
    // block, and an empty declaration still uses 1.
    const SQLULEN rowset =
        block ? std::clamp<SQLULEN>(file.fields.size(), 1, kMaxRowset) : SQLULEN{1};
    if (block) SetStatementOption(main, SQL_ROWSET_SIZE, rowset, true);

    const bool gather = out.gathered;
    // ODBC 1.x drivers and the Oracle backend get SQL_C_SHORT instead of SQL_C_SSHORT for the
    // small-integer columns.
    const SQLSMALLINT shortType =
        source.capabilities.odbc1Driver || source.backend == backend::Oracle ? SQL_C_SHORT
                                                                             : SQL_C_SSHORT;
    CatalogBuffers b(rowset);
    QueueColumn(main, kColumnName, SQL_C_CHAR, b.names.data(), kNameBuffer, b.nameLengths.data());
    if (gather) {
        // Each detail column's indicators are its own slice of b.lengths, rowset entries apart.
        QueueColumn(main, kDataType, shortType, b.dataTypes.data(), sizeof(SQLSMALLINT),
                    &b.lengths[0]);
        QueueColumn(main, kColumnSize, SQL_C_LONG, b.sizes.data(), sizeof(SQLINTEGER),
                    &b.lengths[rowset]);
        QueueColumn(main, kDecimalDigits, shortType, b.digits.data(), sizeof(SQLSMALLINT),
                    &b.lengths[2 * rowset]);
        QueueColumn(main, kNullable, shortType, b.nullables.data(), sizeof(SQLSMALLINT),
                    &b.lengths[3 * rowset]);
    }

    std::vector<SQLUSMALLINT> status(rowset);
    for (;;) {
        // Stays 1 on the single-row Fetch path.
        SQLULEN rows = 1;
        const SQLRETURN rc =
            block ? ExtendedFetch(main, SQL_FETCH_NEXT, 0, &rows, status.data(), false)
                  : Fetch(main);
        // The loop ends only when a fetch fails. SQL_NO_DATA is the normal end and gives 0; any
        // other failure returns the captured code.
        if (!SQL_SUCCEEDED(rc)) return rc == SQL_NO_DATA ? 0 : file.diagnostics.failure;
        // The min keeps a driver that reports more rows than the rowset inside the buffers.
        for (std::size_t row = 0; row < std::min<SQLULEN>(rows, rowset); ++row) {
            // Status entries for rows that are missing or in error are skipped in a block fetch.
            if (block && (status[row] == SQL_ROW_NOROW || status[row] == SQL_ROW_ERROR)) continue;
            TakeRow(b, row, gather, out);
        }
    }
}

// The column names through SQLColumns. Sets `failed` when the call itself
// fails; its error is not the file's.
int CatalogNames(DriverState& file, Statement& main, Collected& out, bool& failed) {
    const DataSource& source = *file.dataSource;
    const CatalogTable name = CatalogTableName(
        file.name.value_or(""), source.capabilities.identifierQuote, source.forceUpperCase);
    // The wrapper passes the pattern as NULL on the MySQL backend.
    const std::string allColumns = "%";
    if (!SQL_SUCCEEDED(
            Columns(main, name.owner ? &*name.owner : nullptr, name.table, &allColumns))) {
        // A failing SQLColumns is not an OPEN error. Its diagnostic is dropped and 0 is returned
        // with `failed` set, so Verify falls back to SELECT.
        ForgetFailure(file);
        failed = true;
        return 0;
    }
    // Set only after the call succeeded; FetchCatalogRows reads it to decide whether to bind the
    // detail columns.
    out.gathered = file.options.gatherAtOpen;
    return FetchCatalogRows(file, main, out);
}

// The column names of "SELECT * ... WHERE 0 = 1", prepared and not executed.
int SelectNames(DriverState& file, Statement& main, Collected& out) {
    // Any earlier cursor on the main statement is closed before the prepare.
    CloseCursor(main);
    if (!SQL_SUCCEEDED(Prepare(main, "SELECT * FROM " + file.sqlTableName + " WHERE 0 = 1")))
        return file.diagnostics.failure;
    SQLSMALLINT count = 0;
    if (!SQL_SUCCEEDED(NumResultCols(main, &count))) return file.diagnostics.failure;
    // DescribeColumn also reports type, size, digits and nullability, but only the names are kept.
    // Any failing column returns the captured failure.
    for (SQLUSMALLINT column = 1; column <= count; ++column) {
        SQLCHAR name[kNameBuffer] = {0};
        SQLSMALLINT length = 0, sqlType = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!SQL_SUCCEEDED(DescribeColumn(main, column, name, sizeof name, &length, &sqlType, &size,
                                          &digits, &nullable)))
            return file.diagnostics.failure;
        const char* text = reinterpret_cast<const char*>(name);
        out.names.emplace_back(text, strnlen(text, kNameLength));
    }
    return 0;
}

// ---- Matching ----

void TraceMismatch(const DriverState& file, const FieldEntry& field, const Collected& server) {
    TraceLogger* log = file.traceLog.get();
    // Nothing is written unless tracing is on.
    if (log == nullptr || !log->TraceOn()) return;
    log->WriteLine("Invalid field name: " + field.columnName);
    log->WriteLine("Valid field names are:");
    for (const std::string& name : server.names) log->WriteLine(name);
    if (file.dataSource->capabilities.quotedIdentifierCase == SQL_IC_SENSITIVE) {
        log->WriteLine("");
        log->WriteLine("Note that your server is case sensitive.");
        log->WriteLine("To generate case sensitive names you need");
        log->WriteLine("to put external names on your fields");
    }
}

int MatchFields(DriverState& file, const Collected& server) {
    // No columns from the server while the declaration has fields is taken to mean the table was
    // not found.
    if (server.names.empty() && !file.fields.empty()) return err::FileNotFound;
    const Capabilities& caps = file.dataSource->capabilities;
    const bool sensitive = caps.quotedIdentifierCase == SQL_IC_SENSITIVE;
    bool gathered = false;
    for (FieldEntry& field : file.fields) {
        // Fields that produce no column are not checked.
        if (!field.ProducesColumn()) continue;
        std::size_t match = 0;
        // Linear search for the first server name that matches this field.
        while (match < server.names.size() &&
               !ColumnNameMatches(field.columnName, server.names[match], caps.identifierQuote,
                                  sensitive))
            ++match;
        if (match == server.names.size()) {
            // Two DeclarationErrors for the field's NAME attribute, which differ only in their
            // last value, supply the file error code and its text.
            const DeclarationError code{declkind::Field, field.number, "NAME", 0};
            const DeclarationError text{declkind::Field, field.number, "NAME", 5};
            SetFileError(code.FileErrorCode(), text.FileErrorText());
            TraceMismatch(file, field, server);
            // The first unmatched field ends the check; later fields are not looked at.
            return err::InvalidRecordDeclaration;
        }
        if (server.gathered) {
            // `match` is valid in `catalog` because TakeRow fills both vectors together.
            const CatalogColumn& c = server.catalog[match];
            field.description.sqlType = c.dataType;
            field.description.columnSize = c.columnSize;
            field.description.decimalDigits = c.decimalDigits;
            field.description.nullable = c.nullable;
            field.description.described = true;
            gathered = true;
        }
    }
    // The registry is written once, and only when at least one field was described from the
    // catalog.
    if (gathered) StoreDescriptions(file);
    return 0;
}

int Verify(DriverState& file) {
    Statement& main = *file.mainStatement.statement;
    Collected server;
    int result = 0;
    bool viaSelect = file.options.verifyViaSelect;
    if (!viaSelect) {
        bool catalogFailed = false;
        result = CatalogNames(file, main, server, catalogFailed);
        // A driver without a working SQLColumns is checked by SELECT from now on.
        if (catalogFailed) viaSelect = file.options.verifyViaSelect = true;
    }
    // SELECT also runs directly when the file's option was already set.
    if (viaSelect) result = SelectNames(file, main, server);
    // Fields are matched only when the names were collected without error.
    if (result == 0) result = MatchFields(file, server);
    // Runs whatever the result, so the main statement leaves Verify with no queued catalog columns
    // and no open cursor.
    UnbindColumns(main);
    CloseCursor(main);
    return result;
}

// ---- Setting up the fields ----

bool NeedsDescription(const FieldEntry& field) {
    // Only DECIMAL, PDECIMAL and STRING fields need server types, and only until their types have
    // been computed.
    return (field.type == kind::DECIMAL || field.type == kind::PDECIMAL ||
            field.type == kind::STRING) &&
           !field.description.typesComputed;
}

int SetUpFields(DriverState& file) {
    // Loaded first, so descriptions another instance already stored count as present.
    LoadDescriptions(file);
    int skip = 0;  // the DATE+TIME group over a timestamp STRING and its parts
    for (const FieldEntry& field : file.fields) {
        if (skip > 0) {
            --skip;
            continue;
        }
        // A timestamp STRING that does not lie over another field makes the next three fields
        // skipped. The STRING itself is still checked below.
        if (field.type == kind::STRING && field.timestamp && !field.liesOver) skip = 3;
        if (!field.ProducesColumn()) continue;
        // One describe step covers every field; NOVERIFY sends none at OPEN.
        if (NeedsDescription(field))
            return file.options.noVerify ? SizeFromDeclaration(file) : DescribeColumns(file);
    }
    return 0;
}

bool TableMissing(const DriverState& file) {
    // SQLSTATEs are looked at only when a failure was captured.
    if (file.diagnostics.failure == failure::None) return false;
    const std::string& state = file.diagnostics.sqlState;
    // S0002 (ODBC 2) and 42S02 (ODBC 3) are the base-table-not-found states. On the SQL Anywhere
    // backend, 42000 is also taken as a missing table.
    if (state == "S0002" || state == "42S02") return true;
    return state == "42000" && file.dataSource != nullptr &&
           file.dataSource->backend == backend::SqlAnywhere;
}

}  // namespace

CatalogTable CatalogTableName(std::string_view declared, std::string_view quote,
                              int identifierCase) {
    CatalogTable out;
    std::string_view table = declared;
    // Only the first '.' can separate owner from table.
    std::size_t dot = declared.find('.');
    // A '.' inside a quoted name does not separate an owner.
    if (dot != std::string_view::npos && StartsWith(declared, quote) &&
        !(dot >= quote.size() && declared.substr(dot - quote.size(), quote.size()) == quote))
        dot = std::string_view::npos;
    if (dot != std::string_view::npos) {
        out.owner = std::string(declared.substr(0, dot));
        table = declared.substr(dot + 1);
    }
    const bool quoted = StartsWith(table, quote);
    // The table loses its quotes only when an owner was split off. The owner always keeps its
    // quotes and case.
    out.table = quoted && out.owner ? Unquoted(table, quote) : std::string(table);
    // Unquoted table names are folded to the identifier case: dbo.orders with SQL_IC_UPPER gives
    // owner dbo and table ORDERS.
    if (!quoted) {
        if (identifierCase == SQL_IC_UPPER)
            for (char& c : out.table)
                c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        else if (identifierCase == SQL_IC_LOWER)
            for (char& c : out.table)
                c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

bool ColumnNameMatches(std::string_view fieldColumn, std::string_view server,
                       std::string_view quote, bool quotedCaseSensitive) {
    std::string_view name = fieldColumn;
    // Any qualifier before the first '.' is dropped.
    if (const std::size_t dot = name.find('.'); dot != std::string_view::npos)
        name = name.substr(dot + 1);
    // The comparison is case sensitive only when the driver treats quoted identifiers as case
    // sensitive and this name is quoted.
    const bool caseSensitive = quotedCaseSensitive && StartsWith(name, quote);
    std::string bare = Unquoted(name, quote);
    if (!quote.empty()) {
        // A doubled quote stands for one: "a""b" gives a"b. After each erase, the search resumes
        // past the quote that was kept.
        const std::string twice = std::string(quote) + std::string(quote);
        for (std::size_t at = bare.find(twice); at != std::string::npos;
             at = bare.find(twice, at + quote.size()))
            bare.erase(at, quote.size());
    }
    return caseSensitive ? bare == server : EqualNoCase(bare, server);
}

int OpenTable(OperationContext& ctx) {
    DriverState& file = ctx.state;
    // Compared before ApplyDriverString runs; when the owner changed, the data source is released
    // before the statement is taken.
    const bool ownerChanged = file.lastOwner != file.owner;
    ApplyDriverString(file);
    if (ownerChanged) ReleaseDataSource(file);
    // The statements are chosen by the mode asked for; a failure leaves the
    // mode of the last successful OPEN.
    const std::int32_t lastMode = file.openMode;
    // The mode comes from the first argument.
    file.openMode = static_cast<std::int32_t>(ctx.args.Number(0));
    if (int failure = EnsureStatement(file, file.mainStatement); failure != 0) {
        file.openMode = lastMode;
        ReleaseStatement(file.mainStatement);
        return MapResult(file, failure);
    }
    int result = 0;
    // Skipped under NOVERIFY, or when this declaration, data source, owner and name were already
    // verified.
    if (!file.options.noVerify && !IsVerified(file)) result = Verify(file);
    if (result == 0) result = SetUpFields(file);
    if (result != 0) {
        file.openMode = lastMode;
        ReleaseStatement(file.mainStatement);
        // A missing table maps to FileNotFound, whatever code verification or setup produced.
        if (TableMissing(file)) result = err::FileNotFound;
        return MapResult(file, result);
    }
    // Counted, and lastOwner updated, only on success. A failed OPEN after an owner change
    // therefore releases the data source again next time.
    CountVerified(file);
    if (ownerChanged) file.lastOwner = file.owner;
    return 0;
}

void ForgetVerifiedTable(const FileDescriptor& file) {
    // An instance does not say on which data sources it was counted: it
    // counts down the declaration's entry on each; at worst a table is
    // checked once more.
    VerifiedList& list = TheList();
    platform::MutexLock guard(list.lock);
    for (auto it = list.entries.begin(); it != list.entries.end();) {
        if (it->first.declaration == DeclarationOf(file) && --it->second.count <= 0)
            it = list.entries.erase(it);
        else
            ++it;
    }
}

int VerifiedTableCount(const FileDescriptor& file) {
    VerifiedList& list = TheList();
    platform::MutexLock guard(list.lock);
    int count = 0;
    for (const auto& [key, entry] : list.entries)
        if (key.declaration == DeclarationOf(file)) count = std::max(count, entry.count);
    return count;
}

}  // namespace dbprobe::odbc

/*
 * Creates a file's SQL table and its indexes on an ODBC data source, using the type names the
 * server itself reports. CreateTable releases the data source when the owner changed, makes sure
 * the main statement exists and runs BuildTable, which reads the SQLGetTypeInfo tables and the
 * Integrity Enhancement answer (both kept on the DataSource after the first time), builds the
 * CREATE TABLE text, executes it and creates the indexes. A table or index that already exists is
 * dropped and created again, at most kMaxRecreate times. With Integrity Enhancement, unique and
 * primary keys (on Pervasive only the primary key) go into the table text as constraints and
 * CreateIndexes skips them. CreateTableText builds the same text without executing it.
 */
#include "odbc/sql/create.h"

#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <span>
#include <string_view>

#include "odbc/session/data_source.h"
#include "odbc/session/diagnostics.h"
#include "odbc/session/environment.h"
#include "odbc/session/options.h"
#include "odbc/session/runtime_error_state.h"
#include "odbc/session/session.h"
#include "odbc/session/statement.h"
#include "odbc/session/statement_calls.h"
#include "odbc/session/trace_logger.h"

namespace dbprobe::odbc {
namespace {

// Bounds the drop-and-create repetitions when a server keeps reporting that
// the table or index exists although each drop succeeds.
constexpr int kMaxRecreate = 3;
// Buffer length for a type name and its create parameters; the buffers hold one byte more for the
// terminator.
constexpr SQLSMALLINT kTypeNameLength = 128;

// Index into the per-type arrays, counted from kFirstType; only valid for types between kFirstType
// and kLastType, the range ReadTypeTables accepts.
std::size_t Slot(int sqlType) { return static_cast<std::size_t>(sqlType - DataSource::kFirstType); }

// Compares the SQLSTATE of the last recorded failure with the given list.
bool StateIs(const DriverState& file, std::span<const std::string_view> states) {
    const std::string& s = file.diagnostics.sqlState;
    return std::find(states.begin(), states.end(), s) != states.end();
}

// "Already exists": the ODBC 2 and ODBC 3 codes, and PostgreSQL's 42P07
// ("relation already exists"), which it answers for a table and an index
// alike; the statement that failed tells which of the two it was.
constexpr std::string_view kTableExists[] = {"S0001", "42S01", "42P07"};
constexpr std::string_view kIndexExists[] = {"S0011", "42S11", "42P07"};

bool SqlServer(int backend) {
    return backend == backend::SqlServer5 || backend == backend::SqlServer6 ||
           backend == backend::SqlServer7;
}

// Reads SQLGetTypeInfo once per data source: the first row of each type wins.
int ReadTypeTables(DriverState& file, Statement& main) {
    DataSource& source = *file.dataSource;
    // The flag is set before reading, so a failing SQLGetTypeInfo is not asked again on this data
    // source.
    if (source.typeTablesFilled) return 0;
    source.typeTablesFilled = true;
    CloseCursor(main);
    if (!SQL_SUCCEEDED(GetTypeInfo(main, SQL_ALL_TYPES))) return file.diagnostics.failure;
    for (;;) {
        const SQLRETURN rc = Fetch(main);
        if (!SQL_SUCCEEDED(rc)) {
            // A fetch error ends the reading without failing the operation.
            if (rc != SQL_NO_DATA) ForgetFailure(file);
            break;
        }
        char name[kTypeNameLength + 1] = {0};
        char params[kTypeNameLength + 1] = {0};
        SQLSMALLINT type = 0;
        SQLLEN nameLength = 0, typeLength = 0, paramsLength = 0;
        // SQLGetTypeInfo columns 1, 2 and 6 are TYPE_NAME, DATA_TYPE and CREATE_PARAMS.
        GetData(main, 1, SQL_C_CHAR, name, sizeof name, &nameLength);
        GetData(main, 2, SQL_C_SSHORT, &type, sizeof type, &typeLength);
        GetData(main, 6, SQL_C_CHAR, params, sizeof params, &paramsLength);
        if (type < DataSource::kFirstType || type > DataSource::kLastType) continue;
        auto& nameSlot = source.typeNames[Slot(type)];
        // A driver may list several names for one SQL type; the first row keeps the slot.
        if (nameSlot) continue;
        std::string typeName = nameLength == SQL_NULL_DATA ? std::string() : name;
        // On Pervasive the two integer types get fixed names instead of the reported ones.
        if (source.backend == backend::PervasiveSql) {
            if (type == SQL_INTEGER) typeName = "INT(4)";
            if (type == SQL_SMALLINT) typeName = "INT(2)";
        }
        nameSlot = typeName;
        // A NULL CREATE_PARAMS leaves the parameters unset, so TypeText uses the name alone.
        if (paramsLength != SQL_NULL_DATA)
            source.createParameters[Slot(type)] = std::string(params);
        // On SQL Server backends the first SQL_FLOAT name also serves SQL_DOUBLE when no double
        // row came earlier; a later double row then finds the slot filled and is skipped.
        if (SqlServer(source.backend) && type == SQL_FLOAT && !source.typeNames[Slot(SQL_DOUBLE)])
            source.typeNames[Slot(SQL_DOUBLE)] = typeName;
    }
    CloseCursor(main);
    return 0;
}

// The Integrity Enhancement Facility answer, asked once per data source.
bool IntegrityEnhancement(DriverState& file) {
    DataSource& source = *file.dataSource;
    if (!source.integrityEnhancement)
        source.integrityEnhancement = ConnectionInfo(file, SQL_ODBC_SQL_OPT_IEF, 7);
    return !source.integrityEnhancement->empty() && source.integrityEnhancement->front() == 'Y';
}

// The SQL type picked for a field; precision and scale are only used when an integer kind falls
// back to a decimal type.
struct TypeChoice {
    int sqlType = 0;
    bool decimalFallback = false;  // an integer kind sized as a decimal
    int precision = 0;
    int scale = 0;
};

bool Present(const DataSource& source, int sqlType) {
    return source.typeNames[Slot(sqlType)].has_value();
}

// Tries the candidate types in order of preference and takes the first the server reported.
// Integer kinds fall back to DECIMAL or NUMERIC with precision 3, 5 or 8 and scale 0: a SHORT on a
// server with neither SMALLINT nor INTEGER but with NUMERIC becomes NUMERIC of precision 5.
std::optional<TypeChoice> ChooseType(const DataSource& source, const FieldEntry& field) {
    auto first = [&](std::initializer_list<int> types) -> std::optional<TypeChoice> {
        for (int t : types)
            if (Present(source, t)) return TypeChoice{t};
        return std::nullopt;
    };
    auto decimal = [&](int precision) -> std::optional<TypeChoice> {
        std::optional<TypeChoice> c = first({SQL_DECIMAL, SQL_NUMERIC});
        if (c) {
            c->decimalFallback = true;
            c->precision = precision;
        }
        return c;
    };
    switch (field.type) {
        case kind::BYTE:
            if (auto c = first({SQL_TINYINT, SQL_SMALLINT, SQL_INTEGER})) return c;
            return decimal(3);
        case kind::SHORT:
        case kind::USHORT:
            if (auto c = first({SQL_SMALLINT, SQL_INTEGER})) return c;
            return decimal(5);
        case kind::LONG:
        case kind::ULONG:
            if (auto c = first({SQL_INTEGER})) return c;
            return decimal(8);
        // DECIMAL prefers SQL_DECIMAL and PDECIMAL prefers SQL_NUMERIC, each taking the other when
        // missing; neither has a further fallback.
        case kind::DECIMAL: return first({SQL_DECIMAL, SQL_NUMERIC});
        case kind::PDECIMAL: return first({SQL_NUMERIC, SQL_DECIMAL});
        case kind::DATE: return first({SQL_DATE});
        case kind::TIME: return first({SQL_TIME});
        case kind::SREAL: return first({SQL_REAL, SQL_DOUBLE});
        case kind::REAL: return first({SQL_DOUBLE});
        case kind::STRING:
            // A timestamp STRING becomes TIMESTAMP when the server has it, else a character column
            // like any STRING.
            if (field.timestamp)
                if (auto c = first({SQL_TIMESTAMP})) return c;
            return first({SQL_CHAR, SQL_VARCHAR});
        case kind::CSTRING: return first({SQL_VARCHAR, SQL_CHAR});
        // Any other kind has no type, which makes TableStatement fail with
        // InvalidFieldTypeDescriptor.
        default: return std::nullopt;
    }
}

// The type text: the name as it stands without create parameters, else the
// name up to '(' with the size parameters and whatever followed its ')'.
std::string TypeText(const DataSource& source, const FieldEntry& field, const TypeChoice& c) {
    const std::string& name = *source.typeNames[Slot(c.sqlType)];
    const std::optional<std::string>& params = source.createParameters[Slot(c.sqlType)];
    if (!params || params->empty()) return name;
    std::string sizes;
    // A comma in the create parameters asks for precision and scale: a field of size 5 with 2
    // decimals gives "9, 2", as precision is 2 * size - 1; a decimal fallback gives its chosen
    // precision and scale 0.
    if (params->find(',') != std::string::npos) {
        const int p = c.decimalFallback ? c.precision : 2 * field.size - 1;
        const int s = c.decimalFallback ? c.scale : field.descriptor->decimals;
        sizes = std::to_string(p) + ", " + std::to_string(s);
    } else {
        // One size parameter; a CSTRING gets one less than its size, so size 21 gives "20".
        sizes = std::to_string(field.type == kind::CSTRING ? field.size - 1 : field.size);
    }
    const std::size_t open = name.find('(');
    // A name without parentheses gets the sizes appended: "VARCHAR" becomes "VARCHAR(20)".
    if (open == std::string::npos) return name + "(" + sizes + ")";
    const std::size_t close = name.find(')', open);
    const std::string tail = close == std::string::npos ? std::string() : name.substr(close + 1);
    // The text between the first '(' and the next ')' is replaced and whatever follows is kept:
    // "NUMERIC(p,s) X" becomes "NUMERIC(9, 2) X".
    return name.substr(0, open) + "(" + sizes + ")" + tail;
}

// The column a component stands for: one lying over another field stands
// for the field it lies over.
std::size_t ColumnField(const DriverState& file, std::size_t field) {
    const FieldEntry& f = file.fields[field];
    if (!f.liesOver) return field;
    // Only earlier fields are searched, skipping fields that lie over others and GROUPs; with no
    // field at the same offset the component names its own field.
    for (std::size_t i = 0; i < field; ++i)
        if (!file.fields[i].liesOver && file.fields[i].type != kind::GROUP &&
            file.fields[i].offset == f.offset)
            return i;
    return field;
}

// The component list: "NAME ,NAME )" with MOD on Pervasive for keys that are
// not primary, and DESC in index statements; a component lying over another
// field is named by that field, as it has no column of its own.
std::string ComponentList(const DriverState& file, const KeyState& key, bool index) {
    const bool pervasive = file.dataSource->backend == backend::PervasiveSql;
    std::string text;
    // For components A ascending and B descending in an index, the text is "A ,B DESC )".
    for (std::size_t i = 0; i < key.components.size(); ++i) {
        if (i > 0) text += ",";
        const KeyComponent& c = key.components[i];
        text += file.fields[ColumnField(file, c.field)].columnName + " ";
        // MOD goes after every component of a key that is not primary, and only on Pervasive.
        if (pervasive && !(key.attributes & keyattr::PRIMARY)) text += "MOD ";
        if (index && c.descending) text += "DESC ";
    }
    return text + ")";
}

// Builds the CREATE TABLE text; 75 when a field has no type on this server.
int TableStatement(DriverState& file, bool ief, std::string& sql) {
    const DataSource& source = *file.dataSource;
    const bool pervasive = source.backend == backend::PervasiveSql;
    // A column is NOT NULL when it is a component of a key without OPT, or of the primary key even
    // with OPT.
    std::vector<bool> notNull(file.fields.size(), false);
    for (const KeyState& key : file.keys)
        if (!(key.attributes & keyattr::OPT) || (key.attributes & keyattr::PRIMARY))
            for (const KeyComponent& c : key.components) notNull[ColumnField(file, c.field)] = true;

    sql = "CREATE TABLE " + file.sqlTableName + " (";
    bool first = true;
    for (std::size_t i = 0; i < file.fields.size(); ++i) {
        const FieldEntry& field = file.fields[i];
        // Fields that produce no column are left out of the table.
        if (!field.ProducesColumn()) continue;
        const std::optional<TypeChoice> choice = ChooseType(source, field);
        if (!choice) {
            // The trace, when on, names the field that has no type on this server before the
            // failure is returned.
            if (TraceLogger* log = file.traceLog.get(); log != nullptr && log->TraceOn()) {
                log->WriteText("Could not Create Field " + field.columnName, true);
                log->WriteText("File system does not support data type", true);
            }
            return err::InvalidFieldTypeDescriptor;
        }
        if (!first) sql += ",";
        first = false;
        sql += field.columnName + " " + TypeText(source, field, *choice);
        // NOT NULL is written only when the server reports non-nullable columns, and never on
        // Pervasive.
        if (notNull[i] && !pervasive && source.capabilities.nonNullableColumns) sql += " NOT NULL";
    }
    for (const BlobEntry& blob : file.blobs) {
        // A BLOB is LONGVARCHAR unless binary, which prefers LONGVARBINARY and else takes BINARY;
        // a type the server did not report leaves the type text empty.
        int type = SQL_LONGVARCHAR;
        if (blob.attributes & blobattr::BINARY)
            type = Present(source, SQL_LONGVARBINARY) ? SQL_LONGVARBINARY : SQL_BINARY;
        sql += ", " + blob.columnName + " " + source.typeNames[Slot(type)].value_or("");
    }
    // With Integrity Enhancement, each key without duplicates becomes a PRIMARY KEY or UNIQUE
    // constraint, whose component list closes its own parenthesis.
    if (ief)
        for (const KeyState& key : file.keys) {
            if (key.AllowsDuplicates()) continue;
            // On Pervasive only the primary key becomes a constraint; its other unique keys get
            // indexes instead.
            if (pervasive && key.number != file.primaryKey) continue;
            sql += (key.attributes & keyattr::PRIMARY) ? ",PRIMARY KEY (" : ",UNIQUE (";
            sql += ComponentList(file, key, false);
        }
    sql += ")";
    return 0;
}

bool Execute(Statement& main, const std::string& sql) {
    // Closing the cursor first lets the same statement run one text after another.
    CloseCursor(main);
    return SQL_SUCCEEDED(ExecuteDirect(main, sql));
}

int CreateIndexes(DriverState& file, Statement& main, bool ief) {
    const bool pervasive = file.dataSource->backend == backend::PervasiveSql;
    for (const KeyState& key : file.keys) {
        // Keys with the INDEX attribute and dynamic keys get no index here.
        if ((key.attributes & keyattr::INDEX) || key.dynamic) continue;
        if (ief && key.number == file.primaryKey) continue;
        // Keys already declared as table constraints are skipped, so they are not created twice.
        if (ief && !key.AllowsDuplicates() && !pervasive) continue;
        // The first failing index ends the loop and its failure is returned.
        if (int failure = CreateIndex(file, main, key); failure != 0) return failure;
    }
    return 0;
}

// Builds and executes the table, dropping and creating again a table that
// exists, then the indexes; a failed index drops the new table again.
int BuildTable(DriverState& file, Statement& main) {
    for (int attempt = 0;; ++attempt) {
        // After the first pass the type tables and the Integrity Enhancement answer come from the
        // data source without asking the server again.
        if (int failure = ReadTypeTables(file, main); failure != 0) return failure;
        const bool ief = IntegrityEnhancement(file);
        std::string sql;
        if (int code = TableStatement(file, ief, sql); code != 0) return code;
        if (!Execute(main, sql)) {
            // Each repetition after an "exists" answer drops the table once; after kMaxRecreate
            // drops the next "exists" failure is returned.
            if (!StateIs(file, kTableExists) || attempt == kMaxRecreate)
                return file.diagnostics.failure;
            ForgetFailure(file);
            // A failed drop returns its own failure.
            if (!Execute(main, "DROP TABLE " + file.sqlTableName)) return file.diagnostics.failure;
            continue;
        }
        const int indexFailure = CreateIndexes(file, main, ief);
        if (indexFailure == 0) return 0;
        // The caller sees the index error, not the outcome of the drop.
        const RuntimeErrorState saved = CurrentErrors();
        const OdbcFailure savedFailure = file.diagnostics;
        ForgetFailure(file);
        Execute(main, "DROP TABLE " + file.sqlTableName);
        file.diagnostics = savedFailure;
        PostErrorCode(saved.errorCode);
        SetFileError(saved.fileErrorCode, saved.fileErrorText);
        SetErrorFile(saved.errorFile);
        return indexFailure;
    }
}

}  // namespace

int CreateIndex(DriverState& file, Statement& main, const KeyState& key) {
    const std::string name = IndexName(key);
    // For a unique key with components A and B descending, this gives "CREATE UNIQUE INDEX name ON
    // table (A ,B DESC )".
    const std::string sql = std::string("CREATE") + (key.AllowsDuplicates() ? "" : " UNIQUE") +
                            " INDEX " + name + " ON " + file.sqlTableName + " (" +
                            ComponentList(file, key, true);
    for (int attempt = 0;; ++attempt) {
        if (Execute(main, sql)) return 0;
        // Like the table, an index that keeps being reported as existing is dropped at most
        // kMaxRecreate times before the failure is returned.
        if (!StateIs(file, kIndexExists) || attempt == kMaxRecreate)
            return file.diagnostics.failure;
        ForgetFailure(file);
        if (!Execute(main, "DROP INDEX " + name)) return file.diagnostics.failure;
    }
}

std::string IndexName(const KeyState& key) {
    // The external name is a variable the program may assign after attach.
    const std::string external = key.descriptor != nullptr
                                     ? CopyText(key.descriptor->externalName).value_or("")
                                     : key.externalName;
    // Without a '/', find gives npos and substr keeps the whole name.
    if (!external.empty()) return external.substr(0, external.find('/'));
    std::string name = key.label;
    std::replace(name.begin(), name.end(), ':', '_');
    return name;
}

int CreateTable(OperationContext& ctx) {
    DriverState& file = ctx.state;
    // The owner is compared before ApplyDriverString runs; an owner other than the one of the last
    // successful create releases the data source.
    const bool ownerChanged = file.lastOwner != file.owner;
    ApplyDriverString(file);
    if (ownerChanged) ReleaseDataSource(file);
    if (int failure = EnsureStatement(file, file.mainStatement); failure != 0)
        return MapResult(file, failure);
    int result = BuildTable(file, *file.mainStatement.statement);
    // The main statement is released after the build, whether it succeeded or failed.
    ReleaseStatement(file.mainStatement);
    // The owner is remembered only on success, so after a failure under a new owner the next
    // CREATE releases the data source again.
    if (result == 0) file.lastOwner = file.owner;
    return MapResult(file, result);
}

std::string CreateTableText(DriverState& file) {
    std::string sql;
    // An empty text stands for a field without a type on the data source.
    return TableStatement(file, IntegrityEnhancement(file), sql) == 0 ? sql : std::string();
}

}  // namespace dbprobe::odbc

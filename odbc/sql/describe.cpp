/*
 * Learns and keeps the SQL description of each column of a file: its SQL type, size, digits,
 * nullability, searchability and auto-increment, plus the C types computed from the field's shape.
 * DescribeColumns prepares a SELECT of every column with a WHERE that is never true, so the driver
 * describes the columns without returning rows, fills each field's and BLOB's description in
 * statement order and stores them in a process-wide registry keyed by declaration and data source
 * owner. LoadDescriptions copies a registry entry into a new instance, StoreDescriptions saves the
 * instance's descriptions, and ForgetDescriptions drops every entry of a declaration.
 * SizeFromDeclaration computes the C types from the declaration alone, without asking the server.
 */
#include "odbc/sql/describe.h"

#include <sqlext.h>

#include <map>
#include <mutex>
#include <vector>

#include "odbc/session/data_source.h"
#include "odbc/session/declaration_errors.h"
#include "odbc/session/runtime_error_state.h"
#include "odbc/session/session.h"
#include "odbc/session/statement.h"
#include "odbc/session/statement_calls.h"
#include "odbc/sql/column_types.h"
#include "platform/thread_annotations.h"

namespace dbprobe::odbc {
namespace {

constexpr SQLSMALLINT kColumnNameLength = 255;

// One description per field, then one per BLOB, per declared file and data
// source.
struct Registry {
    platform::Mutex lock;
    // Each vector lists the descriptions in the order Columns gives, so position i matches
    // statement column i + 1.
    std::map<DeclarationKey, std::vector<ColumnDescription>> entries GUARDED_BY(lock);
};

Registry& TheRegistry() {
    // A function-local static is built once, on first use.
    static Registry registry;
    return registry;
}

// Every column of the file in statement order, with its description.
std::vector<ColumnDescription*> Columns(DriverState& file) {
    // Field columns come first, then BLOBs, the same order ColumnList uses for the SELECT text.
    std::vector<ColumnDescription*> columns;
    for (FieldEntry& f : file.fields)
        if (f.ProducesColumn()) columns.push_back(&f.description);
    for (BlobEntry& b : file.blobs) columns.push_back(&b.description);
    return columns;
}

// The marks that field switches set belong to the description too.
void TakeMarks(const FieldEntry& field, ColumnDescription& d) {
    // noWhere only grows: once set by a switch or by an unsearchable column it stays; binary and
    // zeroNotNull follow the switches, and access changes only when a switch set one.
    d.noWhere = d.noWhere || field.noWhere;
    d.binary = field.binary;
    d.zeroNotNull = field.zeroNotNull;
    if (field.access != 0) d.access = static_cast<std::uint8_t>(field.access);
}

int DescribeOne(Statement& main, SQLUSMALLINT column, ColumnDescription& d) {
    // A description already known skips DescribeColumn but still asks the two attributes below.
    if (!d.described) {
        SQLCHAR name[kColumnNameLength + 1];
        SQLSMALLINT nameLength = 0, sqlType = 0, digits = 0, nullable = 0;
        SQLULEN size = 0;
        if (!SQL_SUCCEEDED(DescribeColumn(main, column, name, sizeof name, &nameLength, &sqlType,
                                          &size, &digits, &nullable)))
            return main.owner->diagnostics.failure;
        d.sqlType = sqlType;
        d.columnSize = static_cast<std::int32_t>(size);
        d.decimalDigits = digits;
        d.nullable = nullable;
    }
    // Without an answer a column counts as searchable and not auto-incrementing.
    SQLLEN autoIncrement = 0, searchable = SQL_SEARCHABLE;
    ColumnAttribute(main, column, SQL_COLUMN_AUTO_INCREMENT, nullptr, 0, nullptr, &autoIncrement);
    ColumnAttribute(main, column, SQL_COLUMN_SEARCHABLE, nullptr, 0, nullptr, &searchable);
    // An access already set by a field switch is kept; otherwise an auto-increment column becomes
    // read-only.
    if (d.access == access::Unknown)
        d.access = autoIncrement == SQL_TRUE ? access::ReadOnly : access::Writable;
    if (searchable == SQL_UNSEARCHABLE || searchable == SQL_LIKE_ONLY) d.noWhere = true;
    d.described = true;
    return 0;
}

}  // namespace

const void* DeclarationOf(const FileDescriptor& file) {
    // A descriptor without a separate declaration is keyed by its own address.
    return file.declaration != nullptr ? file.declaration : &file;
}

DeclarationKey KeyOf(const DriverState& file) {
    DeclarationKey key;
    if (file.file != nullptr) key.declaration = DeclarationOf(*file.file);
    // The owner of the connected data source, else the file's owner, else an empty text.
    key.dataSource =
        file.dataSource != nullptr ? file.dataSource->owner : file.owner.value_or(std::string());
    return key;
}

std::string ColumnList(const DriverState& file) {
    std::string list;
    auto add = [&](const std::string& name) {
        if (!list.empty()) list += ",";
        list += name;
    };
    for (const FieldEntry& f : file.fields)
        if (f.ProducesColumn()) add(f.columnName);
    for (const BlobEntry& b : file.blobs) add(b.columnName);
    return list;
}

int DescribeColumns(DriverState& file) {
    // A description the catalog gave at OPEN (GATHERATOPEN) still lacks the
    // field switches, the auto-increment and the C types: those need the step.
    // Asked before every insert, read and delete: looks without allocating.
    auto incomplete = [](const ColumnDescription& d) { return !d.described || !d.typesComputed; };
    // Only reads the flags, so the common case where everything is known returns without a
    // statement.
    bool missing = false;
    for (const FieldEntry& f : file.fields)
        missing = missing || (f.ProducesColumn() && incomplete(f.description));
    for (const BlobEntry& b : file.blobs) missing = missing || incomplete(b.description);
    if (!missing) return 0;
    if (int failure = EnsureStatement(file, file.mainStatement); failure != 0) return failure;
    Statement& main = *file.mainStatement.statement;
    CloseCursor(main);
    // Only prepared, not executed: the description comes from the prepared statement, and the
    // false WHERE would return no rows anyway.
    if (!SQL_SUCCEEDED(Prepare(
            main, "SELECT " + ColumnList(file) + " FROM " + file.sqlTableName + " WHERE 0 = 1")))
        return file.diagnostics.failure;

    const DataSource& source = *file.dataSource;
    BindingContext context;
    context.odbc1Driver = source.capabilities.odbc1Driver;
    context.backend = source.backend;
    context.noVerify = file.options.noVerify;
    // Column numbers start at 1 and follow ColumnList, so the counter matches each field and BLOB
    // in turn.
    SQLUSMALLINT column = 0;
    for (FieldEntry& field : file.fields) {
        if (!field.ProducesColumn()) continue;
        // The switch marks go in before DescribeOne, so a switch access wins over the
        // auto-increment rule and noWhere combines with the searchability answer.
        TakeMarks(field, field.description);
        if (int failure = DescribeOne(main, ++column, field.description); failure != 0)
            return failure;
        // A failure to compute the C types is reported as the unsigned-on-ODBC 1 error for that
        // field's number.
        if (ComputeColumnTypes(ShapeOf(field), context, field.description) != 0) {
            SetFileError(UnsignedOnOdbc1FileErrorCode(field.number), kUnsignedOnOdbc1Text);
            return err::InvalidRecordDeclaration;
        }
    }
    for (BlobEntry& blob : file.blobs) {
        if (int failure = DescribeOne(main, ++column, blob.description); failure != 0)
            return failure;
        blob.description.binary = (blob.attributes & blobattr::BINARY) != 0;
        // A BLOB's C type follows only its BINARY attribute: binary or character.
        blob.description.cType = blob.description.binary ? SQL_C_BINARY : SQL_C_CHAR;
        blob.description.typesComputed = true;
    }
    // Only a complete pass reaches the registry; an earlier failure leaves partial descriptions in
    // this instance alone.
    StoreDescriptions(file);
    return 0;
}

int SizeFromDeclaration(DriverState& file) {
    BindingContext context;
    context.odbc1Driver = file.dataSource->capabilities.odbc1Driver;
    context.backend = file.dataSource->backend;
    // The check is always skipped here, whatever the file's own noVerify option.
    context.noVerify = true;
    for (FieldEntry& field : file.fields) {
        // Fields whose types were already computed keep them.
        if (!field.ProducesColumn() || field.description.typesComputed) continue;
        TakeMarks(field, field.description);
        if (ComputeColumnTypes(ShapeOf(field), context, field.description) != 0) {
            SetFileError(UnsignedOnOdbc1FileErrorCode(field.number), kUnsignedOnOdbc1Text);
            return err::InvalidRecordDeclaration;
        }
    }
    return 0;
}

void LoadDescriptions(DriverState& file) {
    if (file.file == nullptr) return;
    Registry& registry = TheRegistry();
    platform::MutexLock guard(registry.lock);
    auto it = registry.entries.find(KeyOf(file));
    std::vector<ColumnDescription*> columns = Columns(file);
    // An entry with a different number of columns is treated as unknown, as positions would not
    // match.
    if (it == registry.entries.end() || it->second.size() != columns.size()) {
        // Nothing known on this data source: what the instance learned on
        // another must not stand in; the describe step learns it anew.
        for (ColumnDescription* d : columns) *d = ColumnDescription{};
        return;
    }
    for (std::size_t i = 0; i < columns.size(); ++i) *columns[i] = it->second[i];
}

void StoreDescriptions(const DriverState& file) {
    if (file.file == nullptr) return;
    // The const_cast only lets Columns be reused; the descriptions are only read.
    std::vector<ColumnDescription*> columns = Columns(const_cast<DriverState&>(file));
    std::vector<ColumnDescription> copy;
    copy.reserve(columns.size());
    for (const ColumnDescription* d : columns) copy.push_back(*d);
    Registry& registry = TheRegistry();
    platform::MutexLock guard(registry.lock);
    registry.entries[KeyOf(file)] = std::move(copy);
}

void ForgetDescriptions(const FileDescriptor& file) {
    Registry& registry = TheRegistry();
    platform::MutexLock guard(registry.lock);
    // Removes the declaration's entries for every data source.
    std::erase_if(registry.entries, [&](const auto& entry) {
        return entry.first.declaration == DeclarationOf(file);
    });
}

}  // namespace dbprobe::odbc

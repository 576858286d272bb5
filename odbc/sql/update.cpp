/*
 * Carries out PUT, DELETE, emptying the table and WATCH for a file backed by an ODBC table. PUT
 * builds an UPDATE whose SET lists only the writable columns that differ from the record image,
 * plus changed BLOBs. Its WHERE matches the row by the primary key, or for a watched file by every
 * comparable column of the image, so a row changed elsewhere matches nothing. DELETE matches the
 * primary key's saved values. Both run EnsureStatement, DescribeColumns and ChooseBindings before
 * building their text.
 */
#include "odbc/sql/update.h"

#include <cstring>

#include "odbc/dispatch/operation_rule.h"
#include "odbc/session/diagnostics.h"
#include "odbc/session/runtime_error_state.h"
#include "odbc/session/session.h"
#include "odbc/session/statement.h"
#include "odbc/session/statement_calls.h"
#include "odbc/sql/describe.h"
#include "odbc/sql/insert.h"
#include "odbc/sql/key_sql.h"
#include "odbc/sql/read_statement.h"
#include "odbc/sql/record_values.h"

namespace dbprobe::odbc {
namespace {

std::string StandingFilter(const DriverState& file) {
    // Trailing spaces are trimmed. For example, "A > 1  " becomes " AND (A > 1)", and an empty or
    // all-space option adds nothing.
    const std::string& w = file.options.where;
    const std::size_t end = w.find_last_not_of(' ');
    return end == std::string::npos ? std::string() : " AND (" + w.substr(0, end + 1) + ")";
}

// " WHERE" and the key's condition over the record image; the key's values
// (loaded into the scratch record by the caller) are queued from `first`.
std::string WhereOfImage(DriverState& file, const KeyState& key, Statement& statement,
                         ParameterSet& set, SQLUSMALLINT first) {
    // EqualityCondition marks each component compared with IS NULL. Those get no marker, so only
    // the other components are queued, in component order.
    std::vector<bool> isNull;
    const std::string text =
        " WHERE" +
        EqualityCondition(file, key, file.recordImage.data(), file.imageNullIndicators, isNull) +
        StandingFilter(file);
    std::vector<int> fields;
    for (std::size_t i = 0; i < key.components.size(); ++i)
        if (!isNull[i]) fields.push_back(key.components[i].field);
    // Values come from the key scratch record, and null states come from the image's indicators.
    QueueFieldParameters(file, statement, fields, file.read.keyScratch.data(),
                         file.imageNullIndicators, set, first);
    return text;
}

int Failed(DriverState& file) {
    // Uses the failure recorded in the diagnostics, else -1.
    return MapResult(file, file.diagnostics.failure != 0 ? file.diagnostics.failure : -1);
}

bool Differs(const DriverState& file, std::size_t i) {
    const FieldEntry& field = file.fields[i];
    // A change between NULL and not NULL counts even when the bytes are equal.
    if ((file.nullIndicators[i] == -1) != (file.imageNullIndicators[i] == -1)) return true;
    return std::memcmp(file.recordBuffer + field.offset, file.recordImage.data() + field.offset,
                       static_cast<std::size_t>(field.size)) != 0;
}

bool RecordUnchanged(const DriverState& file) {
    // Compares the whole buffer and every indicator, including fields that are not writable.
    return std::memcmp(file.recordBuffer, file.recordImage.data(),
                       static_cast<std::size_t>(file.recordSize)) == 0 &&
           file.nullIndicators == file.imageNullIndicators;
}

bool HasNoWhereColumn(const DriverState& file) {
    for (const FieldEntry& field : file.fields)
        if (field.ProducesColumn() && field.description.noWhere) return true;
    return false;
}

// What a re-read of the row would overwrite.
struct SavedRow {
    // Save fills these from the file and key, and Restore moves them back, leaving the SavedRow
    // spent.
    std::vector<char> record;
    std::vector<char> image;
    std::vector<std::int64_t> nulls;
    std::vector<std::int64_t> imageNulls;
    std::vector<SQLLEN> bindIndicators;
    std::vector<BlobEntry> blobs;
    ReadStatement* blobSource = nullptr;
    std::vector<char> keyValues;
};

SavedRow Save(const DriverState& file, const KeyState& key) {
    SavedRow s;
    s.record.assign(file.recordBuffer, file.recordBuffer + file.recordSize);
    s.image = file.recordImage;
    s.nulls = file.nullIndicators;
    s.imageNulls = file.imageNullIndicators;
    for (const FieldEntry& field : file.fields) s.bindIndicators.push_back(field.bindIndicator);
    s.blobs = file.blobs;
    s.blobSource = file.read.blobSource;
    s.keyValues = key.values;
    return s;
}

void Restore(DriverState& file, KeyState& key, SavedRow& s) {
    std::memcpy(file.recordBuffer, s.record.data(), s.record.size());
    file.recordImage = std::move(s.image);
    file.nullIndicators = std::move(s.nulls);
    file.imageNullIndicators = std::move(s.imageNulls);
    for (std::size_t i = 0; i < file.fields.size(); ++i)
        file.fields[i].bindIndicator = s.bindIndicators[i];
    file.blobs = std::move(s.blobs);
    file.read.blobSource = s.blobSource;
    key.values = std::move(s.keyValues);
    // Run after the key's values are back, so the saved keys follow the restored row.
    RefreshSavedKeys(file);
}

// A watched row whose table has a column that cannot be compared in a
// WHERE: read it again by its primary key and compare it with the image.
bool ChangedOnServer(DriverState& file, KeyState& primary) {
    // Saved first because the read overwrites the record, indicators, BLOBs and the key's values.
    SavedRow saved = Save(file, primary);
    KeyToScratch(file, primary);
    ReadStatement& read = KeyRead(primary, readkind::Equal);
    int code = ExecuteRead(file, read);
    if (code == 0) code = FetchRow(file, read);
    // Any failed execute or fetch, including 33 for a row deleted elsewhere, counts as changed.
    // The comparison is of the image bytes only.
    const bool changed =
        code != 0 || std::memcmp(file.recordBuffer, saved.image.data(), saved.image.size()) != 0;
    // Restored in both outcomes, so the PUT goes on with the program's values.
    Restore(file, primary, saved);
    return changed;
}

// The "All" key without the columns the server cannot compare (the re-read
// has compared them).
KeyState ComparableAllKey(const DriverState& file) {
    KeyState key;
    key.label = file.allKey.label;
    for (const KeyComponent& c : file.allKey.components)
        if (!file.fields[static_cast<std::size_t>(c.field)].description.noWhere)
            key.components.push_back(c);
    return key;
}

void ClearBlobMarks(DriverState& file) {
    for (BlobEntry& blob : file.blobs) blob.changed = false;
}

int Put(DriverState& file) {
    KeyState* primary = file.PrimaryKey();
    if (primary == nullptr) return err::UnsupportedFunction;
    bool blobChanged = false;
    for (const BlobEntry& blob : file.blobs) blobChanged = blobChanged || blob.changed;
    // Nothing changed in the record or its BLOBs: success without contacting the server.
    if (RecordUnchanged(file) && !blobChanged) return 0;

    if (int failure = EnsureStatement(file, file.updateStatement); failure != 0)
        return MapResult(file, failure);
    if (int code = DescribeColumns(file); code != 0) return MapResult(file, code);
    if (int code = ChooseBindings(file); code != 0) return code;
    // ValuePass runs before the re-read, and Save and Restore keep the bind indicators it set.
    ValuePass(file);
    const bool watched = (file.stateFlags & flag::Watched) != 0;
    // Only watched files with a column that cannot go into a WHERE are read again first.
    if (watched && HasNoWhereColumn(file) && ChangedOnServer(file, *primary))
        return err::RecordChangedByAnotherStation;

    Statement& update = *file.updateStatement.statement;
    std::string text = "UPDATE " + file.sqlTableName + " SET";
    SQLUSMALLINT number = 0;
    bool first = true;
    for (std::size_t i = 0; i < file.fields.size(); ++i) {
        FieldEntry& field = file.fields[i];
        if (!Writable(field) || !Differs(file, i)) continue;
        text += first ? " " : ", ";
        first = false;
        // A NULL whose bytes are empty is written as literal NULL and uses no parameter number.
        if (file.nullIndicators[i] == -1 &&
            IsEmptyValue(ShapeOf(field), file.recordBuffer + field.offset)) {
            text += field.columnName + " = NULL";
            continue;
        }
        text += field.columnName + " = " + "?";
        // SET parameters are numbered from 1 in field order, then BLOBs.
        QueueValueParameter(file, field, update, ++number);
    }
    for (BlobEntry& blob : file.blobs) {
        if (!blob.changed) continue;
        text += first ? " " : ",";
        first = false;
        // A negative size is treated as 0, so the BLOB is bound as NULL.
        if (blob.size < 0) blob.size = 0;
        QueueBlobParameter(blob, update, ++number);
        text += blob.columnName + " = " + "?";
    }
    // No writable field differed and no BLOB changed, so no UPDATE is needed.
    if (first) return 0;

    // Watched: the row must still hold every value it had when it was read.
    KeyState all;
    if (watched) all = ComparableAllKey(file);
    KeyState& key = watched ? all : *primary;
    const std::vector<char> keptValues = key.values;
    // Watched files match every comparable value of the image. Otherwise the primary key's saved
    // values are used, that is, the row as last read or written.
    if (watched)
        TakeKeyValues(file, key, file.recordImage.data(), file.imageNullIndicators, key.values);
    else
        key.values = key.savedValues;
    PutKeyValues(file, key, key.values, file.read.keyScratch.data());
    // WHERE parameters are numbered after the SET parameters.
    text += WhereOfImage(file, key, update, file.updateParameters,
                         static_cast<SQLUSMALLINT>(number + 1));

    // Prepared afresh each time, since the SET list changes with the changed columns.
    update.prepared = false;
    if (!SQL_SUCCEEDED(Prepare(update, text))) return Failed(file);
    SQLRETURN rc = SendBlobs(update, ExecutePrepared(update));
    // SQL_NO_DATA, which ODBC returns for a searched UPDATE that touches no rows, is not treated
    // as a failure here.
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) return Failed(file);
    if (watched) {
        SQLLEN rows = 0;
        if (!SQL_SUCCEEDED(RowCount(update, &rows))) return Failed(file);
        // For a watched file, zero rows means the row no longer holds the values it had when read.
        if (rows == 0) return err::RecordChangedByAnotherStation;
    }
    key.values = keptValues;
    // The buffer becomes the new image, with the null state as it was sent.
    StoreImage(file, SentNulls(file));
    RefreshSavedKeys(file);
    return 0;
}

}  // namespace

int DeleteRecord(OperationContext& ctx) {
    DriverState& file = ctx.state;
    KeyState* primary = file.PrimaryKey();
    if (primary == nullptr) return err::UnsupportedFunction;
    if (int failure = EnsureStatement(file, file.deleteStatement); failure != 0)
        return MapResult(file, failure);
    if (int code = DescribeColumns(file); code != 0) return MapResult(file, code);
    if (int code = ChooseBindings(file); code != 0) return code;
    Statement& statement = *file.deleteStatement.statement;

    // The row as it was read or written, whatever the buffer holds now.
    const std::vector<char> kept = primary->values;
    // The WHERE comes from the saved key values, not from the buffer.
    primary->values = primary->savedValues;
    PutKeyValues(file, *primary, primary->values, file.read.keyScratch.data());
    const std::string text = "DELETE FROM " + file.sqlTableName +
                             WhereOfImage(file, *primary, statement, file.deleteParameters, 1);
    // The text changes only with the IS NULL pattern (or the filter).
    if (statement.prepared && text != file.deleteText) statement.prepared = false;
    SQLRETURN rc = SQL_SUCCESS;
    if (!statement.prepared) {
        rc = Prepare(statement, text);
        if (SQL_SUCCEEDED(rc)) {
            statement.prepared = true;
            file.deleteText = text;
        }
    }
    if (SQL_SUCCEEDED(rc)) rc = ExecutePrepared(statement);
    // Put back before the result is checked, so failure and success both restore it.
    primary->values = kept;
    if (!SQL_SUCCEEDED(rc) && rc != SQL_NO_DATA) return Failed(file);
    // No row count check: a row that is gone already counts as deleted.
    std::fill(primary->values.begin(), primary->values.end(), ' ');
    // The primary key's current values are blanked and the read state is marked deleted.
    file.read.deleted = true;
    return 0;
}

int PutRecord(OperationContext& ctx) {
    const int code = Put(ctx.state);
    // Runs whatever Put returned, so BLOB change marks are dropped even after a failed PUT.
    ClearBlobMarks(ctx.state);
    return code;
}

int EmptyTable(OperationContext& ctx) {
    DriverState& file = ctx.state;
    if (int failure = EnsureStatement(file, file.mainStatement); failure != 0)
        return MapResult(file, failure);
    Statement& main = *file.mainStatement.statement;
    // The cursor is closed before and after the DELETE, so the main statement is free both for it
    // and after it. SQL_NO_DATA from an empty table counts as success.
    CloseCursor(main);
    const SQLRETURN rc = ExecuteDirect(main, "DELETE FROM " + file.sqlTableName);
    CloseCursor(main);
    return SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA ? 0 : Failed(file);
}

int Watch(OperationContext& ctx) {
    // Only clears the Watched flag.
    ctx.state.stateFlags &= ~flag::Watched;
    return 0;
}

}  // namespace dbprobe::odbc

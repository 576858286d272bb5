/*
 * Carries out the record operations that read rows, keeping in file.read the state a read sequence
 * needs between calls. A SET or RESET only records which key and what kind of start is wanted. The
 * next NEXT or PREVIOUS (ReadOne) turns that into an executed statement; later reads in the same
 * direction fetch on from it, and a change of direction repositions from the encoded position of
 * the row last read. SKIP stores a count that the following read spends first, while REGET and GET
 * read single rows by key value.
 */
#include "odbc/sql/read.h"

#include <algorithm>
#include <cstring>

#include "odbc/dispatch/operation.h"
#include "odbc/session/runtime_error_state.h"
#include "odbc/sql/key_sql.h"
#include "odbc/sql/read_statement.h"
#include "odbc/sql/record_values.h"
#include "platform/encoding.h"
#include "platform/trim.h"

namespace dbprobe::odbc {
namespace {

// These are the kinds after which the next read must execute a statement rather than fetch on from
// one.
bool StartsSequence(int kind) {
    return kind == op::SETfile || kind == op::SETkey || kind == op::SETkeykey ||
           kind == op::RESETkey;
}

int ExecuteAndFetch(DriverState& file, ReadStatement& read) {
    if (int code = ExecuteRead(file, read); code != 0) return code;
    return FetchRow(file, read);
}

// A change of direction in key order: back to the current row's position,
// then on from there in the new direction.
int Reposition(DriverState& file, int direction) {
    ReadState& r = file.read;
    KeyState& key = *r.key;
    const bool forward = direction == op::NEXT;
    if (r.savedPosition.empty()) {
        // No row read yet: the sequence starts at its end.
        r.current = &KeyRead(key, forward ? readkind::Forward : readkind::Backward);
        return ExecuteAndFetch(file, *r.current);
    }
    const std::string position = r.savedPosition;
    if (int code = DecodePosition(file, key, position); code != 0) return code;
    r.current = &KeyRead(key, forward ? readkind::FromForward : readkind::FromBackward);
    int code = ExecuteAndFetch(file, *r.current);
    // The statement started from the saved position can return the saved row itself first; when
    // its position matches, one more fetch moves on to its neighbour in the new direction.
    if (code == 0 && EncodePosition(file, key) == position) code = FetchRow(file, *r.current);
    return code;
}

// RESETkey's shortcut: the position is the row last read, which the current
// statement of that key is on.
bool TakeResetShortcut(DriverState& file, int direction) {
    const ReadState& r = file.read;
    // The shortcut needs no hold, the same direction as the last successful read, that row not
    // deleted, and a current statement that belongs to the RESET key and has a handle.
    if (!r.resetShortcut || file.holdTime != 0 || direction != r.lastDirection || r.deleted)
        return false;
    if (r.current == nullptr || r.current->key != r.key || !r.current->slot.statement) return false;
    // The row last read is delivered again from its stored image, and the current statement
    // fetches on after it, with no statement executed.
    std::memcpy(file.recordBuffer, file.recordImage.data(),
                static_cast<std::size_t>(file.recordSize));
    file.nullIndicators = file.imageNullIndicators;
    return true;
}

// One read in `direction` (NEXT or PREVIOUS) along the sequence.
int ReadOne(DriverState& file, int direction) {
    ReadState& r = file.read;
    const bool forward = direction == op::NEXT;
    int code = 0;
    if (StartsSequence(r.sequenceKind)) {
        if (r.sequenceKind == op::RESETkey && TakeResetShortcut(file, direction)) {
            code = 0;
        } else if (r.sequenceKind == op::SETfile) {
            // File order can only be read forward; a PREVIOUS right after SETfile is unsupported.
            code = forward ? ExecuteAndFetch(file, *(r.current = &file.fileOrder))
                           : err::UnsupportedFunction;
        } else {
            // SETkey starts at an end of the key order; SETkeykey, and a RESETkey that misses the
            // shortcut, start from the position held in the key scratch record.
            const bool fromPosition = r.sequenceKind != op::SETkey;
            const int kind = fromPosition
                                 ? (forward ? readkind::FromForward : readkind::FromBackward)
                                 : (forward ? readkind::Forward : readkind::Backward);
            r.current = &KeyRead(*r.key, kind);
            code = ExecuteAndFetch(file, *r.current);
        }
    } else if (direction == r.lastDirection && r.current != nullptr) {
        code = FetchRow(file, *r.current);
    } else {
        // Without a key (file order) there is no position to turn around at.
        code = r.keyNumber == 0 ? err::UnsupportedFunction : Reposition(file, direction);
    }
    r.resetShortcut = false;
    // The sequence kind now names a direction, so the next call does not restart the sequence.
    r.sequenceKind = direction;
    // A failed read clears lastDirection, so the next read goes through Reposition rather than
    // fetching on.
    r.lastDirection = code == 0 ? direction : 0;
    // The position of the current row, for the next change of direction.
    if (code == 0 && r.key != nullptr) r.savedPosition = EncodePosition(file, *r.key);
    return code;
}

void StartSequence(DriverState& file, KeyState* key, int kind) {
    ReadState& r = file.read;
    r.keyNumber = key != nullptr ? key->number : 0;
    r.key = key;
    r.sequenceKind = kind;
    r.lastDirection = 0;
    r.pendingSkip = 0;
    r.resetShortcut = false;
    r.savedPosition.clear();
    // File order has only one statement, so it is current from the start; a key's statement is
    // chosen by the first read.
    r.current = key == nullptr ? &file.fileOrder : nullptr;
}

// A read of one row by the values in the key scratch record; no row is 35.
int DirectRead(DriverState& file, ReadStatement& read) {
    file.read.deleted = false;
    // The hold is cleared, so ExecuteRead asks for read-only options for this statement.
    file.holdTime = 0;
    int code = ExecuteAndFetch(file, read);
    if (code == err::RecordNotAvailable) code = err::RecordNotFound;
    if (code != 0) BlankImage(file);
    return code;
}

const std::string& PositionArgument(const OperationContext& ctx) {
    static const std::string none;
    // Returns the last text argument, or an empty string owned by the function when there is none.
    return ctx.args.texts.empty() ? none : ctx.args.texts.back();
}

std::string Trimmed(std::string_view text) {
    const std::size_t start = text.find_first_not_of(' ');
    return start == std::string_view::npos ? std::string()
                                           : platform::TrimRight(text.substr(start));
}

bool AllComponentsNull(const DriverState& file, const KeyState& key) {
    for (const KeyComponent& c : key.components)
        if (file.read.scratchNulls[static_cast<std::size_t>(c.field)] != -1) return false;
    // A key without components never counts as all NULL.
    return !key.components.empty();
}

}  // namespace

void ResetKeyReading(DriverState& file, KeyState& key) {
    ReadState& r = file.read;
    for (ReadStatement& read : key.reads) {
        CloseRead(file, read);
        read.fetched = false;
        // Pointers into the key's statements are cleared, so no later read or BLOB access goes to
        // a closed statement.
        if (r.current == &read) r.current = nullptr;
        if (r.blobSource == &read) r.blobSource = nullptr;
    }
    key.values.clear();
    // When this key is the one being read, its sequence restarts as a SETkey and the saved
    // position is cleared.
    if (r.key == &key) StartSequence(file, &key, op::SETkey);
}

int BuildDynamicIndex(OperationContext& ctx) {
    DriverState& file = ctx.state;
    if (ctx.key == nullptr) return err::InvalidKeyFile;
    const std::string text = ctx.args.texts.empty() ? std::string() : ctx.args.texts.back();
    std::vector<KeyComponent> components;
    std::size_t start = 0;
    // The `<=` makes an empty text or a trailing ',' yield one empty component, which fails with
    // InvalidIndexString, as "A,,B" does too.
    while (start <= text.size()) {
        std::size_t end = text.find(',', start);
        if (end == std::string::npos) end = text.size();
        std::string name = Trimmed(std::string_view(text).substr(start, end - start));
        start = end + 1;
        KeyComponent component;
        if (!name.empty() && (name.front() == '+' || name.front() == '-')) {
            component.descending = name.front() == '-';
            name = Trimmed(std::string_view(name).substr(1));
        }
        if (name.empty()) return err::InvalidIndexString;
        const std::string wanted = platform::UpperCase(name);
        const auto field =
            std::find_if(file.fields.begin(), file.fields.end(), [&](const FieldEntry& f) {
                // Only fields that produce a column can be components; the label and the column
                // name are compared case-insensitively, and the first match wins.
                return f.ProducesColumn() && (platform::UpperCase(f.label) == wanted ||
                                              platform::UpperCase(f.columnName) == wanted);
            });
        if (field == file.fields.end()) return err::InvalidIndexString;
        if (field->elements > 1) return err::InvalidFieldTypeDescriptor;
        component.field = static_cast<int>(field - file.fields.begin());
        components.push_back(component);
    }
    KeyState& key = *ctx.key;
    // The text is checked even for a declared key, so a bad text fails there too.
    if (!key.dynamic) return 0;  // a declared order stands
    // Cursors and statement texts built for the old components are dropped before the components
    // change.
    ResetKeyReading(file, key);
    key.components = std::move(components);
    key.savedValues.clear();
    return 0;
}

int SetSequence(OperationContext& ctx) {
    DriverState& file = ctx.state;
    // Any one-shot filter is dropped at each SET, so one given before the SET does not reach the
    // new sequence.
    file.options.oneShotWhere.clear();
    if (ctx.operation == op::SETfile) {
        StartSequence(file, nullptr, op::SETfile);
        return 0;
    }
    if (ctx.key == nullptr) return err::InvalidKeyFile;
    // KeyToScratch fills the key scratch record that the From statements of a SETkeykey take their
    // marker values from.
    if (ctx.operation == op::SETkeykey) KeyToScratch(file, *ctx.key);
    StartSequence(file, ctx.key, ctx.operation);
    return 0;
}

int ReadNext(OperationContext& ctx) {
    DriverState& file = ctx.state;
    ReadState& r = file.read;
    const std::int64_t skip = r.pendingSkip;
    r.pendingSkip = 0;
    if (skip != 0) {
        // Hold applies to the row finally read, not to the rows skipped.
        const std::int32_t hold = file.holdTime;
        file.holdTime = 0;
        const int direction = skip > 0 ? op::NEXT : op::PREVIOUS;
        // Example: SKIP 3 then NEXT makes three forward reads and delivers the fourth row; SKIP -2
        // then NEXT reads back twice and then turns forward through Reposition. A failing skipped
        // read ends the call with its code.
        for (std::int64_t i = 0; i < (skip > 0 ? skip : -skip); ++i)
            if (int code = ReadOne(file, direction); code != 0) return code;
        file.holdTime = hold;
    }
    const int code = ReadOne(file, ctx.operation);
    // The hold applies to one read only.
    file.holdTime = 0;
    return code;
}

int Skip(OperationContext& ctx) {
    ctx.state.read.pendingSkip = ctx.args.Number(0);
    return 0;
}

int Position(OperationContext& ctx) {
    DriverState& file = ctx.state;
    const KeyState* key = ctx.operation == op::POSITIONfile ? file.PrimaryKey() : ctx.key;
    // The result is cleared first, so a failure returns an empty position.
    ctx.args.textResult = std::string();
    if (key == nullptr)
        return ctx.operation == op::POSITIONfile ? err::UnsupportedFunction : err::InvalidKeyFile;
    ctx.args.textResult = EncodePosition(file, *key);
    return 0;
}

int ResetKey(OperationContext& ctx) {
    DriverState& file = ctx.state;
    if (ctx.key == nullptr) return err::InvalidKeyFile;
    KeyState& key = *ctx.key;
    const std::string& position = PositionArgument(ctx);
    if (int code = DecodePosition(file, key, position); code != 0) return code;
    // The shortcut needs a primary key to tell whether the position names the current row; without
    // one, the RESET behaves as a SETkeykey.
    const bool primary = file.primaryKey != 0;
    const std::string current = EncodePosition(file, key);
    const bool sameRow =
        primary && PositionRow(file, key, position) == PositionRow(file, key, current);
    const int lastDirection = file.read.lastDirection;
    ReadStatement* statement = file.read.current;
    StartSequence(file, &key, primary ? op::RESETkey : op::SETkeykey);
    // Kept for the shortcut: the direction and statement of the row last read.
    file.read.lastDirection = lastDirection;
    file.read.current = statement;
    file.read.resetShortcut = sameRow;
    file.read.savedPosition = position;
    return 0;
}

int Reget(OperationContext& ctx) {
    DriverState& file = ctx.state;
    KeyState* key = ctx.operation == op::REGETfile ? file.PrimaryKey() : ctx.key;
    if (key == nullptr)
        return ctx.operation == op::REGETfile ? err::UnsupportedFunction : err::InvalidKeyFile;
    if (int code = DecodePosition(file, *key, PositionArgument(ctx)); code != 0) return code;
    // The values of a key that allows duplicates need not single out a row, so the read goes by
    // the primary key instead.
    KeyState* by = key->AllowsDuplicates() ? file.PrimaryKey() : key;
    if (by == nullptr) return err::UnsupportedFunction;
    // A primary key whose scratch components are all NULL matches no row, so 35 is returned
    // without a query.
    if ((by->attributes & keyattr::PRIMARY) && AllComponentsNull(file, *by)) {
        BlankImage(file);
        return err::RecordNotFound;
    }
    file.byKey.key = by;
    return DirectRead(file, file.byKey);
}

int GetByKey(OperationContext& ctx) {
    DriverState& file = ctx.state;
    if (ctx.key == nullptr) return err::InvalidKeyFile;
    KeyToScratch(file, *ctx.key);
    // KeyToScratch fills the key scratch record whose values the Equal statement's markers take.
    return DirectRead(file, KeyRead(*ctx.key, readkind::Equal));
}

}  // namespace dbprobe::odbc

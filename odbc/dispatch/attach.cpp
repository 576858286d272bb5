/*
 * Turns the file descriptor that the runtime hands over into the driver state that later
 * operations work on. AttachPhaseA creates the state and copies the descriptor's texts and trace
 * settings. AttachPhaseB then empties the state's tables and lets DeclarationReader rebuild them.
 * The reader walks the flat field tree, then the keys, then the BLOBs, then a SecondPhase that
 * sizes the buffers, applies the switches, picks the primary key and builds the All key. The first
 * failing step ends the read with its error code, and key descriptors are linked back to their key
 * states only once every check has passed.
 */
#include "odbc/dispatch/attach.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "odbc/session/declaration_errors.h"
#include "odbc/session/options.h"
#include "odbc/session/runtime_error_state.h"
#include "odbc/session/trace_logger.h"
#include "odbc/sql/column_names.h"

namespace dbprobe::odbc {
namespace {

// Counts above these are refused rather than read, and the refusal names item 256, one past the
// limit.
constexpr std::size_t kMaxKeys = 255;
constexpr std::size_t kMaxBlobs = 255;

bool Named(const char* text) { return text != nullptr && *text != '\0'; }

std::string TextOf(const char* text) { return text == nullptr ? std::string() : text; }

// Accepts the kinds from BYTE to PDECIMAL, plus STRING, CSTRING and GROUP, so BFLOAT4, BFLOAT8,
// PSTRING, MEMO and BLOB fail. CheckField applies this only to fields that do not lie over others.
bool AcceptedFieldType(int type) {
    return (type >= kind::BYTE && type <= kind::PDECIMAL) || type == kind::STRING ||
           type == kind::CSTRING || type == kind::GROUP;
}

// A field's column name before the file connects: the external name up to the
// switch list (dropping the character before its '|'), else the label.
std::string ColumnNameOf(const FieldEntry& field) {
    if (field.externalName.empty()) return field.label;
    std::size_t bar = field.externalName.find('|');
    if (bar == std::string::npos) return field.externalName;
    // For example, "CODE |NOCASE" has its bar at 5 and yields "CODE". A bar at position 0 yields
    // an empty name, which SecondPhase refuses for a column-producing field if it is still empty
    // after the field switches.
    return field.externalName.substr(0, bar == 0 ? 0 : bar - 1);
}

// Builds the field, key and BLOB tables; stops at the first refusal.
class DeclarationReader {
public:
    DeclarationReader(const FileDescriptor& file, DriverState& state)
        : file_(file), state_(state) {}

    // Returns 0 on success, else the code stored by the step that failed. Tables filled before the
    // failure stay in the state, which AttachState then discards.
    int Read() {
        if (!ReadFields() || !ReadKeys() || !ReadBlobs() || !SecondPhase()) return code_;
        return 0;
    }

private:
    // Stores the error code for Read and returns false, so that every check can end its step with
    // a single return.
    bool Fail(int code) {
        code_ = code;
        return false;
    }
    // Unlike plain Fail, this also stores the kind, item number, attribute name and message number
    // as the file's declaration error.
    bool Refuse(std::string_view kind, int item, std::string_view attribute, int message) {
        SetDeclarationFileError(DeclarationError{kind, item, attribute, message});
        return Fail(err::InvalidRecordDeclaration);
    }
    bool RefuseField(int item, std::string_view attribute, int message) {
        return Refuse(declkind::Field, item, attribute, message);
    }

    bool ReadFields() {
        const FieldLayout& layout = file_.recordLayout;
        // A record size of 0 needs no buffer; a positive one does.
        if (file_.recordSize < 0 || (file_.recordSize > 0 && file_.recordBuffer == nullptr))
            return Fail(err::InvalidFieldTypeDescriptor);
        if (layout.fields == nullptr || layout.count == 0)
            return Fail(err::InvalidFieldTypeDescriptor);
        // Entry 0 is the record group itself and gets no field entry, which is why next_ starts at
        // 1 and field numbers equal layout indexes.
        const FieldDescriptor& top = layout.fields[0];
        if (top.type != kind::GROUP || top.memberCount < 0)
            return Fail(err::InvalidFieldTypeDescriptor);
        // The running end of the record: the members of the record group must follow each other
        // from offset 0.
        std::int64_t recordEnd = 0;
        if (!ReadMembers(top.memberCount, recordEnd, false)) return false;
        // Entries beyond what the tree describes: the counts disagree.
        if (next_ != layout.count) return Fail(err::InvalidFieldTypeDescriptor);
        // Runs only after all fields are read, because it looks ahead three entries.
        MarkTimestamps();
        return true;
    }

    // A linear search over the start of every field read so far, including fields that lie over
    // others.
    bool StartsEarlierField(std::int64_t offset) const {
        return std::find(starts_.begin(), starts_.end(), offset) != starts_.end();
    }

    // Reads count members; cursor is where the next member must start unless it
    // lies over an earlier field. Inside a group that lies over other fields,
    // cursor is the group's own running end and its members take no room.
    bool ReadMembers(std::int64_t count, std::int64_t& cursor, bool insideOver) {
        const FieldLayout& layout = file_.recordLayout;
        for (std::int64_t i = 0; i < count; ++i) {
            // If the entries run out before the member counts are satisfied, the tree is malformed
            // and reading stops, rather than indexing past the array.
            if (next_ >= layout.count) return Fail(err::InvalidFieldTypeDescriptor);
            const FieldDescriptor& d = layout.fields[next_];
            const int number = static_cast<int>(next_);
            ++next_;

            // A member that is not at the cursor is accepted only if it starts exactly where an
            // earlier field started, before the cursor. For example, after a STRING(8) at 4 the
            // cursor is 12, so a GROUP at 4 lies over the string, while one at 6 fails.
            const bool atCursor = d.offset == cursor;
            if (!atCursor && !(d.offset < cursor && StartsEarlierField(d.offset)))
                return Fail(err::InvalidFieldTypeDescriptor);
            // Lying over is inherited: everything inside an overlaying group counts as lying over,
            // whatever its own offset.
            const bool over = insideOver || !atCursor;
            if (!CheckField(d, number, over)) return false;

            FieldEntry entry;
            entry.number = number;
            entry.descriptor = &d;
            entry.type = d.type;
            entry.offset = d.offset;
            entry.size = d.size;
            entry.elements = d.elements;
            entry.liesOver = over;
            entry.label = TextOf(d.label);
            entry.externalName = TextOf(d.externalName);
            // Kept because ColumnNameOf falls back to the label exactly when the external name is
            // empty.
            entry.nameFromLabel = entry.externalName.empty();
            entry.columnName = ColumnNameOf(entry);
            state_.fields.push_back(std::move(entry));
            // Every field's start is kept, so a later field may lie over any of them, not only
            // over fields at record level.
            starts_.push_back(d.offset);

            if (d.type == kind::GROUP) {
                if (d.memberCount < 0) return Fail(err::InvalidFieldTypeDescriptor);
                // An overlaying group reads its members from a cursor of its own that starts at
                // its offset, so they advance nothing in the enclosing record.
                if (over) {
                    std::int64_t local = d.offset;
                    if (!ReadMembers(d.memberCount, local, true)) return false;
                } else if (!ReadMembers(d.memberCount, cursor, insideOver)) {
                    return false;
                }
            } else if (atCursor) {
                // Only a field placed at the cursor advances it, by size times elements. For
                // example, a LONG of size 4 at offset 0 moves the cursor to 4, while a field lying
                // over an earlier one leaves the cursor where it was.
                cursor += static_cast<std::int64_t>(d.size) * d.elements;
            }
        }
        return true;
    }

    bool CheckField(const FieldDescriptor& d, int number, bool over) {
        // Only fields that take their own room must have a name, an accepted type, no array
        // dimension and a usable string size. Overlaying fields may be arrays or of other kinds.
        if (!over) {
            if (!Named(d.label) && !Named(d.externalName)) return RefuseField(number, "LABEL", 1);
            if (!AcceptedFieldType(d.type)) return RefuseField(number, "TYPE", 2);
            if (d.elements > 1) return RefuseField(number, "DIM", 3);
            if ((d.type == kind::CSTRING && d.size < 1) || (d.type == kind::STRING && d.size < 0))
                return RefuseField(number, "SIZE", 4);
        }
        // These checks hold for every field. The extent is computed in 64 bits, so size times
        // elements cannot overflow before it is compared.
        if (d.elements < 1) return RefuseField(number, "DIM", 5);
        if (d.size < 0) return RefuseField(number, "SIZE", 5);
        const std::int64_t extent = static_cast<std::int64_t>(d.size) * d.elements;
        if (extent > std::numeric_limits<std::int32_t>::max()) return RefuseField(number, "DIM", 5);
        // Nothing may reach past the record buffer.
        if (d.offset < 0) return Fail(err::InvalidFieldTypeDescriptor);
        // For example, a STRING(12) at offset 4 ends at 16 and fits an 18-byte record; at offset 8
        // it would end at 20 and be refused.
        if (d.offset + extent > file_.recordSize) return RefuseField(number, "SIZE", 5);
        return true;
    }

    // A STRING(8) directly followed by a group over it that starts with a DATE
    // and a TIME is a timestamp; the group and its two parts produce no column.
    void MarkTimestamps() {
        auto& f = state_.fields;
        // Writing the bound as i + 3 < size keeps all four lookups in range and cannot underflow
        // when there are fewer than four fields. The DATE and TIME are simply the two entries
        // after the group, which in declaration order are its first members.
        for (std::size_t i = 0; i + 3 < f.size(); ++i) {
            if (f[i].type != kind::STRING || f[i].size != 8 || f[i].liesOver) continue;
            const FieldEntry& group = f[i + 1];
            if (group.type != kind::GROUP || !group.liesOver || group.offset != f[i].offset ||
                group.descriptor->memberCount < 2)
                continue;
            if (f[i + 2].type != kind::DATE || f[i + 3].type != kind::TIME) continue;
            for (std::size_t j = i; j <= i + 3; ++j) f[j].timestamp = true;
        }
    }

    bool ReadKeys() {
        if (file_.keyCount > 0 && file_.keys == nullptr)
            return Fail(err::InvalidFieldTypeDescriptor);
        if (file_.keyCount > kMaxKeys)
            return Refuse(declkind::Key, static_cast<int>(kMaxKeys) + 1, "KEY", 2);
        for (std::size_t k = 0; k < file_.keyCount; ++k) {
            const KeyDescriptor* d = file_.keys[k];
            if (d == nullptr || (d->componentCount > 0 && d->components == nullptr))
                return Fail(err::InvalidFieldTypeDescriptor);
            KeyState key;
            key.descriptor = d;
            // Key numbers are 1-based in declaration order, which leaves 0 free to mean no key, as
            // in ChoosePrimaryKey.
            key.number = static_cast<int>(k) + 1;
            key.externalName = CopyText(d->externalName).value_or("");
            key.label = CopyText(d->label).value_or("");
            key.attributes = d->attributes;
            key.dynamic = (d->attributes & keyattr::INDEX) != 0 && d->componentCount == 0;
            for (int c = 0; c < d->componentCount; ++c) {
                const int ref = d->components[c];
                // The sign only gives the direction, and a reference of 0 or beyond the field
                // count fails. With fields ID, NAME and CODE numbered 1 to 3, the components {-2,
                // 3} become field index 1 descending and field index 2 ascending.
                const std::size_t field = static_cast<std::size_t>(ref < 0 ? -ref : ref);
                if (field == 0 || field > state_.fields.size())
                    return Fail(err::InvalidFieldTypeDescriptor);
                // Array fields cannot be key components, even though overlaying fields may be
                // arrays.
                if (state_.fields[field - 1].elements > 1)
                    return Fail(err::InvalidFieldTypeDescriptor);
                key.components.push_back({static_cast<int>(field) - 1, ref < 0});
            }
            state_.keys.push_back(std::move(key));
        }
        return true;
    }

    bool ReadBlobs() {
        if (file_.blobCount > 0 && file_.blobs == nullptr)
            return Fail(err::InvalidFieldTypeDescriptor);
        if (file_.blobCount > kMaxBlobs)
            return Refuse(declkind::Blob, static_cast<int>(kMaxBlobs) + 1, "MEMO/BLOB", 2);
        for (std::size_t b = 0; b < file_.blobCount; ++b) {
            const BlobDescriptor* d = file_.blobs[b];
            if (d == nullptr) return Fail(err::InvalidFieldTypeDescriptor);
            const int number = static_cast<int>(b) + 1;
            BlobEntry blob;
            blob.number = number;
            blob.descriptor = d;
            blob.externalName = CopyText(d->externalName).value_or("");
            blob.label = CopyText(d->label).value_or("");
            blob.attributes = d->attributes;
            // A BLOB entry must have a name or a label. An entry without the BLOB attribute bit,
            // which the descriptor treats as a MEMO, is then refused.
            if (blob.externalName.empty() && blob.label.empty())
                return Refuse(declkind::Blob, number, "LABEL", 1);
            if (d->memoSize < 0) return Refuse(declkind::Blob, number, "SIZE", 3);
            if ((d->attributes & blobattr::BLOB) == 0)
                return Refuse(declkind::Blob, number, "TYPE", 5);
            // Unlike a field's external name, a BLOB's external name is used whole, with no switch
            // list cut off.
            blob.columnName = blob.externalName.empty() ? blob.label : blob.externalName;
            state_.blobs.push_back(std::move(blob));
        }
        return true;
    }

    bool SecondPhase() {
        // The per-field arrays are sized only here, once all fields are known, so that their
        // indexes match state_.fields.
        state_.nullIndicators.assign(state_.fields.size(), 0);
        state_.imageNullIndicators.assign(state_.fields.size(), 0);
        state_.recordImage.assign(static_cast<std::size_t>(state_.recordSize), 0);

        // The empty-name check comes after the field switches, so it sees the column names as the
        // switches leave them.
        ApplyFieldSwitches(state_);
        for (const FieldEntry& f : state_.fields)
            if (f.ProducesColumn() && f.columnName.empty())
                return Fail(err::UnsupportedDataTypeInFile);

        // Only when the file allows CREATE must every key not declared as INDEX carry a name or a
        // label; otherwise unnamed keys are accepted.
        const bool createAllowed = (state_.fileAttributes & stateattr::CREATE) != 0;
        for (KeyState& key : state_.keys) {
            const bool declaredAsIndex = (key.attributes & keyattr::INDEX) != 0;
            if (createAllowed && !declaredAsIndex && key.externalName.empty() && key.label.empty())
                return Refuse(declkind::Key, key.number, "LABEL", 1);
        }
        // Switches only once the declaration is accepted: a refused one must
        // not leave its environment settings behind. The key lists come after
        // the driver string, so a key's own switches win.
        ApplyDriverString(state_);
        for (KeyState& key : state_.keys) ApplyKeySwitches(state_, key);
        // Runs after the key switches, so it sees the key attributes as those switches leave them.
        ChoosePrimaryKey();
        BuildAllKey();
        // Linked only once the whole declaration is accepted, so that a refused
        // declaration leaves no link into the freed state.
        for (KeyState& key : state_.keys) {
            // These pointers point at elements of state_.keys, so the vector must not grow or be
            // refilled afterwards without linking again.
            key.descriptor->keyState = &key;
            for (std::size_t i = 0; i < key.reads.size(); ++i) {
                // Each read slot of a key gets its kind from its index (Forward for slot 0, then
                // the following kinds in order) and a link back to its key.
                key.reads[i].kind = static_cast<int>(i) + readkind::Forward;
                key.reads[i].key = &key;
            }
        }
        // Scratch space for decoding positions: one byte per record byte and one null flag per
        // field.
        state_.read.keyScratch.assign(static_cast<std::size_t>(state_.recordSize), '\0');
        state_.read.scratchNulls.assign(state_.fields.size(), 0);
        return true;
    }

    // The key marked PRIMARY, else the first key without DUP; none when every
    // key allows duplicates.
    void ChoosePrimaryKey() {
        // Only the first PRIMARY key counts. For example, with KeyById marked PRIMARY, key 1 is
        // chosen even though two more keys follow.
        state_.primaryKey = 0;
        for (const KeyState& key : state_.keys)
            if (key.attributes & keyattr::PRIMARY) {
                state_.primaryKey = key.number;
                return;
            }
        for (const KeyState& key : state_.keys)
            if (!key.AllowsDuplicates()) {
                state_.primaryKey = key.number;
                return;
            }
    }

    // Every column, the components of the first unique key first; only the
    // WATCH columns, in record order, when there are any.
    void BuildAllKey() {
        KeyState& all = state_.allKey;
        // Reset first, because a rebuild reuses the existing state and its old All key.
        all = KeyState{};
        all.label = "All";
        // When WATCH columns exist, no key order is used. In both branches every component is
        // ascending, whatever its direction in the source key.
        if (state_.watchedFields > 0) {
            for (std::size_t i = 0; i < state_.fields.size(); ++i)
                if (state_.fields[i].ProducesColumn() && state_.fields[i].watch)
                    all.components.push_back({static_cast<int>(i), false});
            return;
        }
        // Skips a field that is already present, so no field of the unique key is listed twice;
        // each check scans the components added so far.
        auto add = [&](int field) {
            for (const KeyComponent& c : all.components)
                if (c.field == field) return;
            all.components.push_back({field, false});
        };
        // Only the first key that does not allow duplicates contributes its order. For example,
        // with fields ID, NAME and CODE and a first unique key on CODE, the All key becomes CODE,
        // ID, NAME.
        for (const KeyState& key : state_.keys)
            if (!key.AllowsDuplicates()) {
                for (const KeyComponent& c : key.components)
                    if (state_.fields[c.field].ProducesColumn()) add(c.field);
                break;
            }
        for (std::size_t i = 0; i < state_.fields.size(); ++i)
            if (state_.fields[i].ProducesColumn()) add(static_cast<int>(i));
    }

    const FileDescriptor& file_;
    DriverState& state_;
    // The start offset of every field read so far, in reading order, searched by
    // StartsEarlierField.
    std::vector<std::int64_t> starts_;
    // Advances once for each entry read, across all nesting levels.
    std::uint32_t next_ = 1;
    // Stays 0 until Fail stores a code.
    int code_ = 0;
};

}  // namespace

// Overwrites all three texts, including any the program set through properties;
// RefreshDescriptorTexts is the variant that respects those.
void CopyDescriptorTexts(const FileDescriptor& file, DriverState& state) {
    state.name = CopyText(file.name);
    state.owner = CopyText(file.owner);
    state.driverString = CopyText(file.driverString);
}

void RefreshDescriptorTexts(const FileDescriptor& file, DriverState& state) {
    // A text is taken over only when the program has not set that property and the descriptor's
    // text is non-empty, so an empty descriptor text never clears a value already held.
    if (!(state.propertySet & propset::Name) && file.name.length != 0) {
        std::optional<std::string> name = CopyText(file.name);
        const bool changed = name != state.name;
        state.name = std::move(name);
        // A connected file's statements use the new name from now on.
        if (changed) PrepareNames(state);
    }
    if (!(state.propertySet & propset::Owner) && file.owner.length != 0)
        state.owner = CopyText(file.owner);
    if (!(state.propertySet & propset::DriverString) && file.driverString.length != 0)
        state.driverString = CopyText(file.driverString);
}

DriverState& AttachPhaseA(FileDescriptor& file) {
    // The reset destroys any earlier state on the descriptor and replaces it with an empty one.
    file.driverState.reset(new DriverState());
    DriverState& state = *file.driverState;
    state.file = &file;
    CopyDescriptorTexts(file, state);
    // The trace logger is built once, from the driver string as it stands at attach, with
    // encryption following the descriptor's ENCRYPT bit; a missing driver string gives an empty
    // one.
    state.traceLog = std::make_unique<TraceLogger>(state.driverString.value_or(""),
                                                   (file.attributes & fileattr::ENCRYPT) != 0);
    return state;
}

int AttachPhaseB(FileDescriptor& file, DriverState& state, bool rebuild) {
    // A rebuild recopies all three texts, which replaces any that were set through properties.
    if (rebuild) CopyDescriptorTexts(file, state);
    state.recordBuffer = static_cast<char*>(file.recordBuffer);
    state.recordSize = file.recordSize;
    state.driverName = "ODBC";
    // Descriptor bits 2..64 become driver bits 1..32.
    state.fileAttributes = static_cast<std::uint8_t>((file.attributes >> 1) & 0x3F);
    // A rebuild starts reading afresh: nothing may point into the old tables.
    state.read = ReadState{};
    // The by-key read loses its key, because the key table is emptied just below.
    state.byKey.key = nullptr;
    // The reader only appends, so the tables are emptied first; otherwise a rebuild would list
    // every field, key and BLOB twice.
    state.fields.clear();
    state.keys.clear();
    state.blobs.clear();

    DeclarationReader reader(file, state);
    // On a refusal the status record is left untouched and the state stays partly filled until
    // AttachState discards it.
    if (int code = reader.Read(); code != 0) return code;

    // The status record is created once and then kept; each attach marks the file closed with open
    // mode 0.
    if (!file.statusRecord) file.statusRecord = std::make_unique<StatusRecord>();
    file.statusRecord->openMode = 0;
    return 0;
}

}  // namespace dbprobe::odbc

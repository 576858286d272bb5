/*
 * Builds the SQL text that walks a key (ORDER BY lists, the position condition, the equality
 * condition) and packs and unpacks key values. A key's values are kept as each component's field
 * bytes followed by one null-marker byte, and TakeKeyValues, PutKeyValues, AppendBlock and
 * DecodeBlock all use that layout. EncodePosition wraps these values in a position buffer: a
 * 4-byte little-endian total length, an optional block for the primary key, then the key's own
 * block. Each block is a 4-byte length, a key-number byte and the values. DecodePosition checks
 * this whole layout before it writes anything into the key scratch record.
 */
#include "odbc/sql/key_sql.h"

#include <cstring>

#include "odbc/session/runtime_error_state.h"
#include "odbc/session/trace_logger.h"
#include "odbc/sql/conversions.h"

namespace dbprobe::odbc {
namespace {

// Components name their field by its index in file.fields.
const FieldEntry& FieldOf(const DriverState& file, const KeyComponent& c) {
    return file.fields[static_cast<std::size_t>(c.field)];
}

// Least significant byte first: 300 gives the bytes 0x2C 0x01 0x00 0x00.
void PutInt32(std::string& out, std::int32_t value) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}

// Reads back what PutInt32 wrote at `at`; the caller must make sure four bytes are there.
std::int32_t GetInt32(std::string_view in, std::size_t at) {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i)
        value |= static_cast<std::uint32_t>(static_cast<unsigned char>(in[at + i])) << (8 * i);
    return static_cast<std::int32_t>(value);
}

// One key block: length, key number, then each component's bytes and null marker.
void AppendBlock(const DriverState& file, const KeyState& key, std::string& out) {
    // The stored length also counts the 4 length bytes and the key-number byte: components of
    // sizes 4 and 10 give 16 + 5 = 21.
    PutInt32(out, KeyValueLength(file, key) + 5);
    // The key number takes a single byte, which DecodePosition reads back unsigned.
    out.push_back(static_cast<char>(key.number));
    for (const KeyComponent& c : key.components) {
        const FieldEntry& field = FieldOf(file, c);
        const std::size_t at = out.size();
        out.append(file.recordImage.data() + field.offset, static_cast<std::size_t>(field.size));
        // A positive packed sign is written in its preferred form.
        if (field.type == kind::PDECIMAL && field.size > 0) {
            // The sign is the low nibble of the last byte. Only the copy in `out` is changed (0xF
            // becomes 0xC), so a positive value gives the same position bytes with either sign;
            // the record image is left as it is.
            char& last = out[at + static_cast<std::size_t>(field.size) - 1];
            if ((last & 0x0F) == 0x0F) last = static_cast<char>((last & 0xF0) | 0x0C);
        }
        // The marker comes from the image's null indicators, not from the live record buffer's.
        out.push_back(file.imageNullIndicators[static_cast<std::size_t>(c.field)] == -1 ? 1 : 0);
    }
}

// The primary key, when the position for `key` carries a block of it.
const KeyState* PrimaryBlockKey(const DriverState& file, const KeyState& key) {
    // primaryKey is 1-based, with 0 meaning none; a position for the primary key itself carries
    // only its own block.
    if (file.primaryKey == 0 || file.primaryKey == key.number) return nullptr;
    return &file.keys[static_cast<std::size_t>(file.primaryKey - 1)];
}

void TraceDetail(const DriverState& file, const std::string& text) {
    if (file.traceLog != nullptr && file.traceLog->TraceOn() && file.traceLog->DetailsOn())
        file.traceLog->WriteLine(text);
}

// Copies one block's values and null markers into the key scratch record.
void DecodeBlock(DriverState& file, const KeyState& key, std::string_view block) {
    // Walks the layout that AppendBlock wrote; DecodePosition has already checked the block's
    // length.
    std::size_t at = 0;
    for (const KeyComponent& c : key.components) {
        const FieldEntry& field = FieldOf(file, c);
        const auto size = static_cast<std::size_t>(field.size);
        std::memcpy(file.read.keyScratch.data() + field.offset, block.data() + at, size);
        // Any nonzero marker byte becomes the null indicator -1, and zero becomes 0.
        file.read.scratchNulls[static_cast<std::size_t>(c.field)] = block[at + size] != 0 ? -1 : 0;
        at += size + 1;
    }
}

std::string KeyName(const KeyState& key) {
    // The label is used when there is one, otherwise the external name.
    return key.label.empty() ? key.externalName : key.label;
}

}  // namespace

std::int32_t KeyValueLength(const DriverState& file, const KeyState& key) {
    std::int32_t length = 0;
    for (const KeyComponent& c : key.components) length += FieldOf(file, c).size + 1;
    return length;
}

std::string OrderList(const DriverState& file, const KeyState& key, bool ascending) {
    std::string list;
    for (std::size_t i = 0; i < key.components.size(); ++i) {
        const KeyComponent& c = key.components[i];
        const bool last = i + 1 == key.components.size();
        // A component gets DESC when c.descending equals `ascending`. For A ascending and B
        // descending, ascending gives "A,B DESC " and descending gives "A DESC,B".
        const bool descending = c.descending == ascending;
        list += FieldOf(file, c).columnName;
        if (descending)
            list += last ? " DESC " : " DESC,";
        else if (!last)
            list += ",";
    }
    return list;
}

std::string PositionCondition(const DriverState& file, const KeyState& key, bool forward) {
    std::string text = " (";
    for (std::size_t i = 0; i < key.components.size(); ++i) {
        const KeyComponent& c = key.components[i];
        const std::string& name = FieldOf(file, c).columnName;
        const bool rising = c.descending != forward;  // values grow along the read
        // A descending component read forwards, or an ascending one read backwards, takes "<=" and
        // "<".
        text += name + (rising ? " >= " : " <= ") + "?";
        if (i + 1 < key.components.size())
            text += " AND (" + name + (rising ? " > " : " < ") + "?" + " OR (";
    }
    text += " ";
    for (std::size_t i = 1; i < key.components.size(); ++i) text += "))";
    return text + ")";
}

std::string EqualityCondition(const DriverState& file, const KeyState& key, const char* record,
                              const std::vector<std::int64_t>& nulls, std::vector<bool>& isNull) {
    std::string text;
    isNull.assign(key.components.size(), false);
    for (std::size_t i = 0; i < key.components.size(); ++i) {
        const KeyComponent& c = key.components[i];
        const FieldEntry& field = FieldOf(file, c);
        // "AND" needs no spaces of its own, because each component's text starts and ends with
        // one.
        if (i > 0) text += "AND";
        text += " " + field.columnName;
        // Only a component that is null and whose value is empty is tested with IS NULL; a null
        // indicator over a non-empty value still gets a marker.
        isNull[i] = nulls[static_cast<std::size_t>(c.field)] == -1 &&
                    IsEmptyValue(ShapeOf(field), record + field.offset);
        text += isNull[i] ? std::string(" IS NULL ") : std::string(" = ") + "?" + " ";
    }
    return text;
}

void TakeKeyValues(const DriverState& file, const KeyState& key, const char* record,
                   const std::vector<std::int64_t>& nulls, std::vector<char>& values) {
    // Sized to exactly one key, so a reused buffer never keeps bytes from a longer key.
    values.resize(static_cast<std::size_t>(KeyValueLength(file, key)));
    std::size_t at = 0;
    for (const KeyComponent& c : key.components) {
        const FieldEntry& field = FieldOf(file, c);
        const auto size = static_cast<std::size_t>(field.size);
        std::memcpy(values.data() + at, record + field.offset, size);
        values[at + size] = nulls[static_cast<std::size_t>(c.field)] == -1 ? 1 : 0;
        at += size + 1;
    }
}

void PutKeyValues(const DriverState& file, const KeyState& key, const std::vector<char>& values,
                  char* record) {
    std::size_t at = 0;
    for (const KeyComponent& c : key.components) {
        const FieldEntry& field = FieldOf(file, c);
        const auto size = static_cast<std::size_t>(field.size);
        // A buffer shorter than the key stops the copy at the first component that does not fit;
        // components already copied stay written.
        if (at + size > values.size()) return;
        std::memcpy(record + field.offset, values.data() + at, size);
        // The null-marker byte is skipped, so a record's null state is not restored here.
        at += size + 1;
    }
}

void KeyToScratch(DriverState& file, KeyState& key) {
    TakeKeyValues(file, key, file.recordBuffer, file.nullIndicators, key.values);
    PutKeyValues(file, key, key.values, file.read.keyScratch.data());
    for (const KeyComponent& c : key.components) {
        const auto field = static_cast<std::size_t>(c.field);
        // Indicators are copied as they are, not through the marker bytes, so values other than -1
        // and 0 survive into the scratch record.
        file.read.scratchNulls[field] = file.nullIndicators[field];
    }
}

void RefreshSavedKeys(DriverState& file) {
    // Without a primary key nothing is refreshed, not even unique keys.
    if (file.primaryKey == 0) return;
    for (KeyState& key : file.keys)
        if (!key.AllowsDuplicates())
            TakeKeyValues(file, key, file.recordImage.data(), file.imageNullIndicators,
                          key.savedValues);
}

std::string EncodePosition(const DriverState& file, const KeyState& key) {
    std::string position;
    // A placeholder that is overwritten once the full size is known.
    PutInt32(position, 0);
    if (const KeyState* primary = PrimaryBlockKey(file, key)) AppendBlock(file, *primary, position);
    AppendBlock(file, key, position);
    std::string length;
    // Without a primary-key block, a key of value length 16 gives 4 + (16 + 5) = 25.
    PutInt32(length, static_cast<std::int32_t>(position.size()));
    position.replace(0, 4, length);
    return position;
}

int DecodePosition(DriverState& file, const KeyState& key, std::string_view position) {
    const std::int32_t length = KeyValueLength(file, key);
    const KeyState* primary = PrimaryBlockKey(file, key);
    const std::int32_t primaryLength = primary != nullptr ? KeyValueLength(file, *primary) : 0;
    const std::string fileName = file.name.value_or("");
    // A first, loose size check that makes the header readable.
    if (static_cast<std::int64_t>(position.size()) < length + 5)
        return err::InvalidNumberOfParameters;
    // Follows EncodePosition: 4 + (length + 5), plus (primaryLength + 5) when there is a primary
    // block. For example, lengths 16 and 8 give 16 + 8 + 14 = 38.
    const std::int32_t expected = primary != nullptr ? length + primaryLength + 14 : length + 9;
    // The stored total must match exactly, and the buffer must hold at least that much; trailing
    // extra bytes are tolerated.
    if (GetInt32(position, 0) != expected ||
        static_cast<std::int64_t>(position.size()) < expected) {
        TraceDetail(file, (primary != nullptr ? "File Size wrong for file "
                                              : "File Size(2) wrong for file ") +
                              fileName);
        return err::InvalidNumberOfParameters;
    }
    std::size_t at = 4;
    std::string_view primaryBlock;
    if (primary != nullptr) {
        if (GetInt32(position, at) != primaryLength + 5 ||
            static_cast<unsigned char>(position[at + 4]) != primary->number) {
            TraceDetail(file, "Size not equal for key " + KeyName(*primary));
            return err::InvalidNumberOfParameters;
        }
        // The primary block is only located here. It is decoded after the key's own block has
        // passed its checks too.
        primaryBlock = position.substr(at + 5, static_cast<std::size_t>(primaryLength));
        at += static_cast<std::size_t>(primaryLength) + 5;
    }
    if (GetInt32(position, at) != length + 5) {
        TraceDetail(file, "Size not equal for key " + KeyName(key));
        return err::InvalidNumberOfParameters;
    }
    const int number = static_cast<unsigned char>(position[at + 4]);
    // A position handed out for another key is refused. The trace names that key when its number
    // is in range, otherwise the bare number.
    if (number != key.number) {
        const std::string other = number >= 1 && number <= static_cast<int>(file.keys.size())
                                      ? KeyName(file.keys[static_cast<std::size_t>(number - 1)])
                                      : std::to_string(number);
        TraceDetail(file, "Reseting on key " + KeyName(key) + " using Position from key " + other);
        return err::InvalidNumberOfParameters;
    }
    // Only at this point is the scratch record written, so a refused position leaves it untouched.
    if (primary != nullptr) DecodeBlock(file, *primary, primaryBlock);
    DecodeBlock(file, key, position.substr(at + 5, static_cast<std::size_t>(length)));
    return 0;
}

std::string_view PositionRow(const DriverState& file, const KeyState& key,
                             std::string_view position) {
    const KeyState* primary = PrimaryBlockKey(file, key);
    const auto length = static_cast<std::size_t>(primary != nullptr ? KeyValueLength(file, *primary)
                                                                    : KeyValueLength(file, key));
    // Offset 9 skips the total length (4), the first block's length (4) and its key number (1).
    // The first block is the primary key's when one is present. A short buffer gives an empty
    // view.
    if (position.size() < 9 + length) return {};
    return position.substr(9, length);
}

}  // namespace dbprobe::odbc

/*
 * Fetches a large column value from the current row of the blob source statement into a BlobEntry
 * on first demand, then answers size, slice and property requests from the bytes held. A size of
 * -1 marks a value not yet read. ReadBlobValue reads the first 65535-byte piece with GetData, and
 * when that piece is cut short, ReadRest fetches the remainder into the same vector. The entry's
 * contents, size and changed flag are shared with blob_write.cpp, which may replace them
 * afterwards.
 */
#include "odbc/sql/blob_read.h"

#include <cctype>
#include <string>

#include "odbc/session/diagnostics.h"
#include "odbc/session/runtime_error_state.h"
#include "odbc/session/statement.h"
#include "odbc/session/statement_calls.h"
#include "odbc/sql/blob_write.h"
#include "odbc/sql/read_statement.h"
#include "platform/memory_blocks.h"

namespace dbprobe::odbc {
namespace {

// Buffer length of the first GetData call. A text piece spends one byte on the terminating zero,
// so at most 65534 characters arrive in it.
constexpr SQLLEN kFirstPiece = 65535;

namespace getprop {
inline constexpr long Changed = 31899, Label = 29463, Binary = 29473, Kind = 31745, Address = 31945;
}

bool Binary(const BlobEntry& blob) { return (blob.attributes & blobattr::BINARY) != 0; }

// Frees the buffer but leaves size alone, so a value still at -1 is read again at the next
// request.
void Release(BlobEntry& blob) {
    blob.contents.clear();
    blob.contents.shrink_to_fit();
}

// The rest of a value longer than the first piece. The length is known
// (one more read) or, when the driver cannot tell it, read piece by piece.
SQLRETURN ReadRest(Statement& statement, SQLUSMALLINT column, SQLSMALLINT cType, BlobEntry& blob,
                   SQLLEN total, SQLLEN& size) {
    const bool text = cType == SQL_C_CHAR;
    // A text piece ends in a terminating zero that the next piece overwrites.
    SQLLEN held = text ? kFirstPiece - 1 : kFirstPiece;
    SQLRETURN rc = SQL_SUCCESS_WITH_INFO;
    while (rc == SQL_SUCCESS_WITH_INFO) {
        // With a known total, room covers the rest plus the text terminator. For text with total
        // 100000 and 65534 held, room is 34467; the driver writes 34466 characters and a zero, and
        // held reaches 100000. With an unknown total, each piece is 65535.
        const SQLLEN room = total > 0 ? total - held + (text ? 1 : 0) : kFirstPiece;
        // A total that is not beyond what is held leaves nothing to read.
        if (room <= 0) break;
        blob.contents.resize(static_cast<std::size_t>(held + room));
        SQLLEN indicator = 0;
        rc = GetData(statement, column, cType, blob.contents.data() + held, room, &indicator);
        if (rc == SQL_NO_DATA) break;  // the last piece was exactly full
        if (!SQL_SUCCEEDED(rc)) return rc;
        // A piece was cut short when the driver cannot tell the remainder or the remainder exceeds
        // what fit, so held advances by the full piece.
        if (indicator == SQL_NO_TOTAL || indicator > room - (text ? 1 : 0)) {
            held += room - (text ? 1 : 0);
            continue;  // more to come
        }
        held += indicator;
        break;
    }
    size = held;
    return SQL_SUCCESS;
}

}  // namespace

int ReadBlobValue(DriverState& file, BlobEntry& blob) {
    if (blob.size != -1) return 0;
    ReadStatement* source = file.read.blobSource;
    if (source == nullptr || !source->slot.statement) return 0;
    Statement& statement = *source->slot.statement;
    const SQLUSMALLINT column = BlobColumn(file, blob.number);
    SQLSMALLINT cType = blob.description.cType;
    // Without a described C type, the binary attribute chooses between binary and character
    // reading.
    if (cType == 0) cType = Binary(blob) ? SQL_C_BINARY : SQL_C_CHAR;

    blob.contents.assign(static_cast<std::size_t>(kFirstPiece), '\0');
    SQLLEN indicator = 0;
    SQLRETURN rc = GetData(statement, column, cType, blob.contents.data(), kFirstPiece, &indicator);
    if (rc == SQL_NO_DATA || indicator == SQL_NULL_DATA) {
        // Nothing (more) to read: an empty value, read again at every ask.
        Release(blob);
        return 0;
    }
    if (!SQL_SUCCEEDED(rc)) {
        Release(blob);
        // The failure recorded in the diagnostics goes to MapResult, or -1 when none was recorded;
        // size stays -1.
        return MapResult(file, file.diagnostics.failure != 0 ? file.diagnostics.failure : -1);
    }
    SQLLEN size = indicator;
    // The first piece was cut short when, for example, a 70000-character text reports 70000, which
    // is at least 65534; ReadRest then fetches the rest with a total of 70000.
    const bool more =
        rc == SQL_SUCCESS_WITH_INFO &&
        (indicator == SQL_NO_TOTAL || indicator >= kFirstPiece - (cType == SQL_C_CHAR ? 1 : 0));
    if (more) {
        // SQL_NO_TOTAL passes 0, so ReadRest reads fixed pieces until the driver stops reporting
        // truncation.
        rc = ReadRest(statement, column, cType, blob, indicator == SQL_NO_TOTAL ? 0 : indicator,
                      size);
        if (!SQL_SUCCEEDED(rc)) {
            Release(blob);
            return MapResult(file, file.diagnostics.failure != 0 ? file.diagnostics.failure : -1);
        }
    }
    // ADD stores a text value with its terminating zero; the value is the
    // text before it. Only a zero that is there is dropped.
    if (!Binary(blob) && size > 0 && blob.contents[static_cast<std::size_t>(size - 1)] == '\0')
        --size;
    // An empty result also keeps size at -1.
    if (size <= 0) {
        Release(blob);
        return 0;
    }
    // Drops the spare room and terminator beyond the value, so contents.size() equals size.
    blob.contents.resize(static_cast<std::size_t>(size));
    blob.size = size;
    blob.changed = false;
    return 0;
}

std::int64_t BlobSize(DriverState& file, BlobEntry& blob) {
    // Read errors are dropped here, and an unread or NULL value reports 0.
    ReadBlobValue(file, blob);
    return blob.size < 0 ? 0 : blob.size;
}

int BlobSizeOperation(OperationContext& ctx) {
    BlobEntry* blob = BlobArgument(ctx);
    if (blob == nullptr) return err::InvalidFieldTypeDescriptor;
    // Unlike BlobSize, this returns a read failure's code to the operation.
    if (blob->size == -1)
        if (int code = ReadBlobValue(ctx.state, *blob); code != 0) return code;
    ctx.value = static_cast<std::intptr_t>(blob->size < 0 ? 0 : blob->size);
    return 0;
}

// The whole value is read even for a short slice: a later, longer slice then
// never meets bytes that were not read.
int YieldBlobSlice(OperationContext& ctx) {
    BlobEntry* blob = BlobArgument(ctx);
    // Cleared first, so every early return, including a failed read, yields an empty text.
    ctx.args.textResult = std::string();
    if (blob == nullptr) return err::InvalidFieldTypeDescriptor;
    const std::int64_t first = ctx.args.Number(1);
    const std::int64_t last = ctx.args.Number(2);
    if (blob->size == -1 && ReadBlobValue(ctx.state, *blob) != 0) return 0;
    const std::int64_t held = std::max<std::int64_t>(blob->size, 0);
    // first and last are zero-based and inclusive. With 10 bytes held, 3 to 20 yields the 7 bytes
    // at 3 through 9, and a first of 10 or more yields nothing.
    if (first < 0 || last < first || first >= held) return 0;
    const std::int64_t end = std::min(last + 1, held);
    ctx.args.textResult =
        std::string(blob->contents.data() + first, static_cast<std::size_t>(end - first));
    return 0;
}

int GetBlobProperty(OperationContext& ctx) {
    BlobEntry* blob = BlobArgument(ctx);
    ctx.args.textResult = std::string();
    if (blob == nullptr) return err::InvalidFieldTypeDescriptor;
    DriverState& file = ctx.state;
    // The property is the last text argument, and it reads as empty when there is none.
    const std::string property = ctx.args.texts.empty() ? std::string() : ctx.args.texts.back();
    std::string& out = *ctx.args.textResult;
    switch (DigitsOf(property)) {
        case blobprop::Size: out = std::to_string(BlobSize(file, *blob)); break;
        case blobprop::Handle: {
            const std::int64_t size = BlobSize(file, *blob);
            // Reuses the entry's platform block when it locks, and otherwise allocates an empty
            // one. It then copies size bytes into the block and reports the block number.
            std::vector<char>* bytes =
                blob->block != 0 ? platform::LockBlock(blob->block) : nullptr;
            if (bytes == nullptr) {
                blob->block = platform::AllocateBlock(0);
                bytes = platform::LockBlock(blob->block);
            }
            bytes->assign(blob->contents.begin(), blob->contents.begin() + size);
            out = std::to_string(blob->block);
            break;
        }
        case blobprop::Contents:
        case blobprop::ContentsToo: {
            const std::int64_t size = BlobSize(file, *blob);
            out.assign(blob->contents.data(), static_cast<std::size_t>(size));
            break;
        }
        case getprop::Changed: out = blob->changed ? "1" : "0"; break;
        case blobprop::Name: out = blob->externalName; break;
        case getprop::Label: out = blob->label; break;
        case getprop::Binary: out = Binary(*blob) ? "1" : "0"; break;
        case getprop::Kind: out = (blob->attributes & blobattr::BLOB) ? "BLOB" : "MEMO"; break;
        // Joins the address of the operation's file and the blob number with a colon.
        case getprop::Address:
            out = std::to_string(reinterpret_cast<std::uintptr_t>(&ctx.file)) + ":" +
                  std::to_string(blob->number);
            break;
        default: break;
    }
    return 0;
}

}  // namespace dbprobe::odbc

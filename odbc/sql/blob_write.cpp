/*
 * Changes BlobEntry values in place from operation arguments: setting a size, replacing the bytes
 * from a platform block or from text, renaming, and writing blank-padded slices. A block handle or
 * a slice that matches the stored bytes leaves changed as it was. A handle of 0 sends the entry
 * back to the unread size of -1, which blob_read.cpp fills on demand. BlobArgument picks the
 * entry, and DigitsOf parses both property selectors and numeric values.
 */
#include "odbc/sql/blob_write.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "odbc/session/runtime_error_state.h"
#include "odbc/sql/blob_read.h"
#include "platform/memory_blocks.h"

namespace dbprobe::odbc {
namespace {

void Replace(BlobEntry& blob, const char* data, std::size_t size) {
    blob.contents.assign(data, data + size);
    blob.size = static_cast<std::int64_t>(size);
    blob.changed = true;
}

}  // namespace

BlobEntry* BlobArgument(OperationContext& ctx) {
    const std::int64_t n = ctx.args.Number(0);
    // Argument 0 is a 1-based index: 1 gives blobs[0], while 0, a negative number or a number past
    // the count gives nullptr.
    if (n < 1 || n > static_cast<std::int64_t>(ctx.state.blobs.size())) return nullptr;
    return &ctx.state.blobs[static_cast<std::size_t>(n - 1)];
}

// A decimal number in which every character that is not a digit is skipped.
std::int64_t DigitsOf(std::string_view text) {
    std::int64_t value = 0;
    // Digits accumulate only while the value is below (INT64_MAX - 9) / 10, so later digits are
    // dropped rather than overflowing. "a1-2b3" gives 123, and empty text gives 0.
    for (char c : text)
        if (std::isdigit(static_cast<unsigned char>(c)) && value < (INT64_MAX - 9) / 10)
            value = value * 10 + (c - '0');
    return value;
}

void SetBlobSize(BlobEntry& blob, std::int64_t size) {
    // An equal size changes nothing and leaves changed as it was. Growth pads with zeros, and a
    // size of 0 also frees the buffer.
    if (size == blob.size) return;
    blob.changed = true;
    blob.contents.resize(static_cast<std::size_t>(size), '\0');
    if (size == 0) blob.contents.shrink_to_fit();
    blob.size = size;
}

int SetBlobProperty(OperationContext& ctx) {
    BlobEntry* blob = BlobArgument(ctx);
    if (blob == nullptr) return err::InvalidFieldTypeDescriptor;
    const std::vector<std::string>& texts = ctx.args.texts;
    // The property is the second-to-last text and the value is the last one. With fewer than two
    // texts, the property reads as empty.
    const std::string_view property =
        texts.size() >= 2 ? std::string_view(texts[texts.size() - 2]) : std::string_view();
    const std::string_view value = texts.empty() ? std::string_view() : texts.back();
    switch (DigitsOf(property)) {
        case blobprop::Size: SetBlobSize(*blob, DigitsOf(value)); return 0;
        case blobprop::Handle: {
            const auto block = static_cast<platform::BlockNumber>(DigitsOf(value));
            if (block == 0) {
                // Released: not yet read. With no current row it reports size
                // 0; ADD and PUT send it as NULL.
                if (blob->size == 0 && blob->contents.empty()) return 0;
                // Size -1 is the unread state, so the next read fetches the value again.
                blob->changed = true;
                blob->contents.clear();
                blob->contents.shrink_to_fit();
                blob->size = -1;
                return 0;
            }
            const std::vector<char>* bytes = platform::LockBlock(block);
            if (bytes == nullptr) return 0;
            // Compared with the value on the server when it was not read yet.
            if (int code = ReadBlobValue(ctx.state, *blob); code != 0) return code;
            // A NULL or absent server value compares as empty.
            if (blob->size == -1) blob->size = 0;
            const bool same = blob->size == static_cast<std::int64_t>(bytes->size()) &&
                              std::equal(bytes->begin(), bytes->end(), blob->contents.begin());
            // Handing back identical bytes leaves changed untouched.
            if (!same) Replace(*blob, bytes->data(), bytes->size());
            return 0;
        }
        case blobprop::Name:
            blob->externalName = value;
            blob->columnName = value;
            return 0;
        case blobprop::Contents:
        case blobprop::ContentsToo:
            // The size follows the stored bytes, so it never exceeds them.
            Replace(*blob, value.data(), value.size());
            return 0;
        default: return 0;
    }
}

int TakeBlobSlice(OperationContext& ctx) {
    BlobEntry* blob = BlobArgument(ctx);
    if (blob == nullptr) return err::InvalidFieldTypeDescriptor;
    const std::int64_t first = ctx.args.Number(1);
    const std::int64_t last = ctx.args.Number(2);
    if (first < 0) return err::InvalidFieldTypeDescriptor;
    // first and last are zero-based and inclusive, and a last below first means no bytes.
    const std::int64_t n = last < first ? 0 : last - first + 1;
    if (static_cast<std::int64_t>(blob->contents.size()) < first + n) {
        // Growing pads with zeros: with 5 bytes held, a slice from 3 to 9 grows contents and size
        // to 10. Even an empty slice extends them up to first.
        blob->contents.resize(static_cast<std::size_t>(first + n), '\0');
        blob->size = first + n;
    }
    // The slice as given, blank-padded to its length; compared and copied in
    // place, since a program may hand over a whole BLOB for every row.
    const std::string_view slice =
        ctx.args.texts.empty() ? std::string_view() : std::string_view(ctx.args.texts.back());
    const std::size_t length = static_cast<std::size_t>(n);
    if (length == 0) return 0;
    // Text longer than the slice is cut, and shorter text is padded with blanks, so "ab" into 5
    // bytes stores "ab   ".
    const std::size_t given = std::min(slice.size(), length);
    char* at = blob->contents.data() + first;
    const bool same = (given == 0 || std::memcmp(at, slice.data(), given) == 0) &&
                      std::all_of(at + given, at + length, [](char c) { return c == ' '; });
    // Blanks never equal the zeros that growing adds, so padding over newly grown bytes marks a
    // change.
    if (!same) {
        if (given != 0) std::memcpy(at, slice.data(), given);
        std::memset(at + given, ' ', length - given);
        blob->changed = true;
    }
    return 0;
}

}  // namespace dbprobe::odbc

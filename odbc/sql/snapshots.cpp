#include "odbc/sql/snapshots.h"

#include <algorithm>
#include <charconv>
#include <cstring>

#include "odbc/dispatch/dispatcher.h"
#include "odbc/dispatch/operation.h"
#include "odbc/dispatch/operation_rule.h"
#include "odbc/session/runtime_error_state.h"
#include "odbc/sql/key_sql.h"

namespace dbprobe::odbc {
namespace {

constexpr std::uint32_t kSequenceFlags = flag::HasRecord | flag::SequenceSet | flag::SequenceFresh;

// The token of RESTORESTATE and FREESTATE: the text on the value stack, or
// the first number.
std::int64_t TokenArgument(const Arguments& args) {
    if (!args.texts.empty()) {
        const std::string& text = args.texts.back();
        const std::size_t start = text.find_first_not_of(' ');
        std::int64_t token = 0;
        if (start != std::string::npos)
            std::from_chars(text.data() + start, text.data() + text.size(), token);
        return token;
    }
    return args.Number(0);
}

auto FindSnapshot(DriverState& state, std::int64_t token) {
    return std::find_if(state.snapshots.begin(), state.snapshots.end(),
                        [&](const auto& s) { return s->token == token; });
}

// The key whose position identifies the row read last: the sequence's key,
// or the primary key in file order.
const KeyState* PositionKey(DriverState& state, int keyNumber) {
    if (keyNumber > 0 && keyNumber <= static_cast<int>(state.keys.size()))
        return &state.keys[static_cast<std::size_t>(keyNumber - 1)];
    return state.PrimaryKey();
}

// One of the file's own operations, as the runtime would call it.
int Run(FileDescriptor& file, int operation, Arguments args = {}) {
    ClearErrors();
    Dispatch(operation, &file, args);
    return CurrentErrors().errorCode;
}

std::string PositionOf(FileDescriptor& file, const KeyState* key) {
    Arguments args = Arguments::WithKey(key != nullptr ? key->descriptor : nullptr);
    Dispatch(key != nullptr && key->number > 0 ? op::POSITIONkey : op::POSITIONfile, &file, args);
    return args.textResult.value_or("");
}

}  // namespace

int GetState(OperationContext& ctx) {
    DriverState& state = ctx.state;
    auto snapshot = std::make_unique<FileSnapshot>();
    snapshot->record.assign(state.recordBuffer, state.recordBuffer + state.recordSize);
    snapshot->nulls = state.nullIndicators;
    snapshot->image = state.recordImage;
    snapshot->imageNulls = state.imageNullIndicators;
    snapshot->sequenceFlags = state.stateFlags & kSequenceFlags;
    snapshot->keyNumber = state.read.keyNumber;
    if ((state.stateFlags & flag::HasRecord) && state.read.lastDirection != 0) {
        snapshot->direction = state.read.lastDirection;
        if (const KeyState* key = PositionKey(state, snapshot->keyNumber))
            snapshot->position = EncodePosition(state, *key);
    }
    snapshot->token = ++state.lastSnapshotToken;
    ctx.value = static_cast<std::intptr_t>(snapshot->token);
    state.snapshots.push_back(std::move(snapshot));
    return 0;
}

int RestoreState(OperationContext& ctx) {
    DriverState& state = ctx.state;
    const auto found = FindSnapshot(state, TokenArgument(ctx.args));
    if (found == state.snapshots.end()) return err::RecordNotFound;
    const FileSnapshot& s = **found;
    std::memcpy(state.recordBuffer, s.record.data(),
                std::min(s.record.size(), static_cast<std::size_t>(state.recordSize)));
    if (s.nulls.size() == state.nullIndicators.size()) state.nullIndicators = s.nulls;
    if (s.image.size() == state.recordImage.size()) state.recordImage = s.image;
    if (s.imageNulls.size() == state.imageNullIndicators.size())
        state.imageNullIndicators = s.imageNulls;
    state.stateFlags = (state.stateFlags & ~kSequenceFlags) | s.sequenceFlags;
    state.savedPosition = s;
    state.savedPositionArmed = (s.sequenceFlags & flag::SequenceSet) != 0;
    return 0;
}

int FreeState(OperationContext& ctx) {
    DriverState& state = ctx.state;
    const auto found = FindSnapshot(state, TokenArgument(ctx.args));
    if (found != state.snapshots.end()) state.snapshots.erase(found);
    return 0;
}

int ReturnToSavedPosition(FileDescriptor& file, DriverState& state, int operation) {
    state.savedPositionArmed = false;
    const FileSnapshot saved = state.savedPosition;
    const KeyState* sequenceKey =
        saved.keyNumber > 0 && saved.keyNumber <= static_cast<int>(state.keys.size())
            ? &state.keys[static_cast<std::size_t>(saved.keyNumber - 1)]
            : nullptr;
    const KeyDescriptor* descriptor = sequenceKey != nullptr ? sequenceKey->descriptor : nullptr;
    const int direction = operation == op::PREVIOUS ? op::PREVIOUS : op::NEXT;

    // No row read yet: the sequence starts again where it started.
    if (saved.direction == 0)
        return Run(file, sequenceKey != nullptr ? op::SETkey : op::SETfile,
                   Arguments::WithKey(descriptor));
    if (saved.position.empty()) return err::UnsupportedFunction;  // the row cannot be found again

    if (sequenceKey == nullptr) {
        // File order has no RESET: read from the start up to the saved row.
        if (int code = Run(file, op::SETfile); code != 0) return code;
        for (;;) {
            if (int code = Run(file, op::NEXT); code != 0) return code;
            if (PositionOf(file, nullptr) == saved.position) return 0;
        }
    }
    // RESET and one read in the operation's direction land on the saved row,
    // so the operation goes on from it. The cursor read since stands past
    // that row: RESET must not take it for the row's own.
    state.read.current = nullptr;
    Arguments reset = Arguments::WithKey(descriptor);
    reset.texts = {saved.position};
    if (int code = Run(file, op::RESETkey, reset); code != 0) return code;
    if (int code = Run(file, direction); code != 0) return code;
    // The saved row is gone: the row read in its place must be read again.
    const std::string reached = PositionOf(file, sequenceKey);
    if (reached == saved.position) return 0;
    reset.texts = {reached};
    return Run(file, op::RESETkey, reset);
}

}  // namespace dbprobe::odbc

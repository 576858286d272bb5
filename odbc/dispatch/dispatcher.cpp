/*
 * Routes each runtime operation on a file descriptor through attach, checks, handler and
 * bookkeeping. Dispatch hands a non-null descriptor to Frame. Frame first discards an invalidated
 * state, then attaches or rebuilds the driver state under DriverLock, and passes an attached state
 * to RunAttached. There the pre-steps, the precondition check and the handler each run only while
 * the earlier ones succeeded, while the post-steps always run, before the outcome is recorded in
 * the state. Codes other than 0 and -1 are posted as the runtime error together with the file.
 * CallDriver is the runtime side, running a descriptor's driver entry between its callback's two
 * calls.
 */
#include "odbc/dispatch/dispatcher.h"

#include <mutex>
#include <new>

#include "odbc/dispatch/attach.h"
#include "odbc/dispatch/handlers.h"
#include "odbc/dispatch/operation.h"
#include "odbc/dispatch/operation_rule.h"
#include "odbc/dispatch/state_rules.h"
#include "odbc/session/operation_steps.h"
#include "odbc/session/runtime_error_state.h"
#include "odbc/session/trace_logger.h"
#include "odbc/session/trace_profile.h"
#include "odbc/sql/snapshots.h"

namespace dbprobe::odbc {
namespace {

// Guards the link between a descriptor and its driver state. A THREAD file has
// one descriptor per thread and does without it.
class DriverLock {
public:
    explicit DriverLock(const FileDescriptor& file) {
        // A THREAD file takes no lock; every other file serializes on one process-wide recursive
        // mutex, which the same thread may take again.
        if (!(file.attributes & fileattr::THREAD)) lock_ = std::unique_lock(Mutex());
    }

private:
    static std::recursive_mutex& Mutex() {
        static std::recursive_mutex mutex;
        return mutex;
    }
    std::unique_lock<std::recursive_mutex> lock_;
};

constexpr std::uint8_t kNoProfileLine = 2;  // FileDescriptor::runtimeFlags

// The value goes back to the runtime. The result is the driver's code: 0 on success, while -1 is
// neither posted nor kept as the last error.
struct Outcome {
    std::intptr_t value = 0;
    int result = 0;
};

Outcome Frame(int operation, FileDescriptor& file, Arguments& args);

// Attaches (or rebuilds) the driver state; on failure the state is gone.
int AttachState(FileDescriptor& file, int operation, bool rebuild) {
    try {
        // On a file without state, AttachForImport only creates the state. Its tables are built by
        // a rebuild on the next operation, once Frame has set rebindPending.
        DriverState& state = rebuild ? *file.driverState : AttachPhaseA(file);
        if (operation == op::AttachForImport && !rebuild) return 0;
        int code = AttachPhaseB(file, state, rebuild);
        // A failed phase B, whether on a first attach or a rebuild, destroys the state, so the
        // next operation attaches afresh.
        if (code != 0) file.driverState.reset();
        return code;
    } catch (const std::bad_alloc&) {
        file.driverState.reset();
        return err::InsufficientMemory;
    }
}

int RunHandler(OperationContext& ctx) {
    Handler handler = HandlerFor(ctx.operation);
    // An operation without a handler fails with UnsupportedFunction, and only bad_alloc is turned
    // into an error code.
    if (handler == nullptr) return err::UnsupportedFunction;
    try {
        return handler(ctx);
    } catch (const std::bad_alloc&) {
        return err::InsufficientMemory;
    }
}

// After a successful OPEN or SHARE: the mode decides exclusive and write access.
void OpenBookkeeping(FileDescriptor& file, DriverState& state, std::int32_t mode) {
    state.openMode = mode;
    // Mode bits 0x30 give exclusive access and bits 0x3 give write access. For example, mode 0x22
    // sets both and mode 0x40 sets neither.
    if (mode & 0x30)
        state.stateFlags |= flag::Exclusive;
    else
        state.stateFlags &= ~flag::Exclusive;
    if (mode & 0x3)
        state.stateFlags |= flag::WriteAccess;
    else
        state.stateFlags &= ~flag::WriteAccess;
    if (!file.statusRecord) file.statusRecord = std::make_unique<StatusRecord>();
    // The status record keeps 0 for a closed file, so an open with mode 0 is recorded there as 64,
    // while the state keeps 0.
    file.statusRecord->openMode = mode == 0 ? 64 : mode;
}

void ApplyClassBits(DriverState& state, int operation, int result) {
    const std::uint32_t c = state.operationClass;
    // ForgetLastRead is applied before KeepAsLastRead, so an operation whose class has both still
    // ends up as the last read.
    if (c & opclass::ForgetLastRead) state.lastReadOperation = 0;
    if (c & opclass::KeepLastOperation) {
        state.lastOperation = operation;
        state.lastResult = result;
    }
    if (c & opclass::KeepAsLastRead) state.lastReadOperation = operation;
    if (c & opclass::DiscardSavedPosition) state.savedPositionArmed = false;
}

// Steps 6 to 10 with an attached state.
Outcome RunAttached(int operation, FileDescriptor& file, DriverState& state, Arguments& args,
                    std::intptr_t value) {
    KeyState* key = nullptr;
    // A key argument is used only for operations that take one, and only if it belongs to this
    // descriptor; otherwise key stays null.
    if (op::TakesKey(operation) && args.key != nullptr && args.key->owner == &file)
        key = state.FindKey(args.key);
    // Taken before the handler runs, so that UpdateState can compare the open state before and
    // after.
    const bool wasOpen = state.IsOpen();
    // The last text argument, when there is one, is passed on as the position.
    const std::string* position = args.texts.empty() ? nullptr : &args.texts.back();
    // The operation profile, unless the runtime asked for no line of this file.
    TraceLogger* profile = state.traceLog != nullptr && state.traceLog->ProfileOn() &&
                                   !(file.runtimeFlags & kNoProfileLine)
                               ? state.traceLog.get()
                               : nullptr;
    const long started = profile != nullptr ? profile->StartTimer() : 0;

    int result = 0;
    // After RESTORESTATE the next read goes on from the restored row.
    if (state.savedPositionArmed &&
        (operation == op::NEXT || operation == op::PREVIOUS || operation == op::SKIP))
        result = ReturnToSavedPosition(file, state, operation);
    // Each step runs only while result is still 0, so the first failure skips every later step up
    // to and including the handler.
    if (result == 0) result = PreOperation(state, operation);
    if (result == 0) result = CheckPreconditions(state, operation, args.key, key, position);
    if (result == 0) {
        // Descriptor texts are taken over only while the file is closed, so an open file keeps the
        // name it was opened with.
        if (op::RefreshesTexts(operation) && !state.IsOpen()) RefreshDescriptorTexts(file, state);
        OperationContext ctx{operation, file, state, args, key, value};
        result = RunHandler(ctx);
        value = ctx.value;
        // The mode is the first number argument, and it is recorded only after the handler
        // succeeded.
        if (result == 0 && (operation == op::OPEN || operation == op::SHARE))
            OpenBookkeeping(file, state, static_cast<std::int32_t>(args.Number(0)));
    }

    if (profile != nullptr)
        WriteOperationProfile(*profile, operation, file, state, key, result, started);
    // PostOperation runs even after a failure, but its result replaces only a success, so the
    // first error wins.
    const int post = PostOperation(state, operation);
    if (result == 0) result = post;
    UpdateState(state, operation, key, result, wasOpen);
    // A -1 result is stored as no error.
    state.lastErrorCode = result == -1 ? 0 : result;
    if (result == 0 && (RuleFor(operation).classMask & opclass::ClearErrorsOnSuccess))
        ClearErrors();
    // An invalidated state is destroyed and attached again by the next Frame before that frame
    // runs its operation.
    if (result == err::InvalidRecordDeclaration || (operation == op::CREATE && result != 0))
        state.invalidated = true;
    if (result == 0) ApplyClassBits(state, operation, result);
    // After DESTROY the state reference dangles, so nothing after this may use it; only value and
    // result are returned.
    if (operation == op::DESTROY) {
        file.driverState.reset();
        file.statusRecord.reset();
    }
    return {value, result};
}

Outcome Frame(int operation, FileDescriptor& file, Arguments& args) {
    // Returns value 0 and no error without attaching anything.
    if (operation == op::QUERY_VIEW) return {};  // this driver has no view handler

    std::intptr_t value = 0;
    // Defaults that the handler may overwrite through ctx.value: 1 for BOF and EOF_, and the
    // address of Dispatch for Internal91.
    if (operation == op::BOF || operation == op::EOF_) value = 1;
    if (operation == op::Internal91) value = reinterpret_cast<std::intptr_t>(&Dispatch);
    args.textResult.reset();

    DriverState* state = nullptr;
    {
        DriverLock lock(file);
        // The state pointer is read under the lock, but the lock is released before the operation
        // runs.
        state = file.driverState.get();
    }
    // A state that must be thrown away goes first; the operation then starts
    // from a fresh attach.
    if (state != nullptr && state->invalidated && operation != op::DESTROY) {
        // The nested DESTROY runs a full frame with empty arguments, which ends by clearing the
        // descriptor's state and status record.
        Arguments none;
        Frame(op::DESTROY, file, none);
        state = nullptr;
    }

    Outcome outcome{value, 0};
    {
        DriverLock lock(file);
        // A pending rebind, set after a successful import, rebuilds the existing state's tables
        // before this operation runs.
        if (state != nullptr && state->rebindPending) {
            state->rebindPending = false;
            outcome.result = AttachState(file, operation, true);
        } else if (state == nullptr && operation != op::DESTROY && operation != op::CLOSE) {
            outcome.result = AttachState(file, operation, false);
        }
        // Read again, since an attach may have created, rebuilt or destroyed the state.
        state = file.driverState.get();
    }

    if (state != nullptr) {
        outcome = RunAttached(operation, file, *state, args, value);
        if (operation == op::AttachForImport) {
            // A failed import leaves a half-built state: the next operation
            // attaches afresh. After a successful one it rebuilds the tables.
            DriverLock lock(file);
            if (outcome.result != 0)
                file.driverState.reset();
            else if (file.driverState)
                file.driverState->rebindPending = true;
        }
    } else if (outcome.result == 0) {
        // CLOSE and DESTROY of a file without driver state.
        if (operation == op::CLOSE && file.statusRecord) file.statusRecord->openMode = 0;
        if (operation == op::DESTROY) file.statusRecord.reset();
    }

    // Operations that push a text result always return one, which is empty when the handler gave
    // none or the operation failed.
    if (op::PushesTextResult(operation) && !args.textResult) args.textResult = std::string();
    // A result of 0 or -1 posts nothing; any other code is posted with this file as the error
    // file.
    if (outcome.result != 0 && outcome.result != -1) {
        PostErrorCode(outcome.result);
        SetErrorFile(&file);
    }
    return outcome;
}

}  // namespace

std::intptr_t Dispatch(int operation, FileDescriptor* file, Arguments& args) {
    // Without a descriptor there is nothing to attach, so the call fails at once with -1 and no
    // error file.
    if (file == nullptr) {
        PostErrorCode(err::UnsupportedFunction);
        SetErrorFile(nullptr);
        return -1;
    }
    // Only the value reaches the runtime; the result shows only through the posted error.
    return Frame(operation, *file, args).value;
}

std::intptr_t CallDriver(int operation, FileDescriptor& file, Arguments& args) {
    // The initialiser is cleared before it runs, so it runs once even if it calls the driver
    // itself.
    if (auto init = file.pendingInit) {
        file.pendingInit = nullptr;
        init(file);
    }
    if (file.callback != nullptr) file.callback->OperationCalled(operation, file, args);
    std::intptr_t value = 0;
    // With no driver entry, the error is posted, the value stays 0 and the callback still gets its
    // second call.
    if (file.driverEntry == nullptr) {
        PostErrorCode(err::UnsupportedFunction);
        SetErrorFile(&file);
    } else {
        value = file.driverEntry(operation, &file, args);
    }
    // The callback may have unregistered itself on the way.
    if (file.callback != nullptr) file.callback->OperationDone(operation, file, args);
    return value;
}

}  // namespace dbprobe::odbc

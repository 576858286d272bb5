// SEND and the property operations.

#include <strings.h>

#include <cstdint>
#include <string>
#include <string_view>

#include "odbc/dispatch/handlers.h"
#include "odbc/dispatch/operation.h"
#include "odbc/session/options.h"
#include "odbc/session/properties.h"
#include "odbc/session/runtime_error_state.h"

namespace dbprobe::odbc {
namespace {

// Set only through SetImportWarningBox. While it is null, the IMPORTFILE command still fails but
// shows no box.
WarningBox g_importWarning = nullptr;

// Case-insensitive prefix test. With an empty word it is true for any text.
bool BeginsWith(std::string_view text, std::string_view word) {
    return text.size() >= word.size() && strncasecmp(text.data(), word.data(), word.size()) == 0;
}

// A whole-word command; trailing blanks do not count.
bool IsCommand(std::string_view text, std::string_view word) {
    while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
    return text.size() == word.size() && BeginsWith(text, word);
}

// A missing text argument reads as an empty view rather than failing, so handlers need not check
// how many texts were pushed.
std::string_view TextArgument(const Arguments& args, std::size_t i) {
    return i < args.texts.size() ? std::string_view(args.texts[i]) : std::string_view();
}

// The last text pushed is the one these handlers treat as the command or property name. With no
// texts the result is empty, which Send treats as a blank command.
std::string_view TopText(const Arguments& args) {
    return args.texts.empty() ? std::string_view() : std::string_view(args.texts.back());
}

}  // namespace

void SetImportWarningBox(WarningBox box) { g_importWarning = box; }

namespace handlers {

// The checks run in order: IMPORTFILE, REGISTER, the ignored commands, '/' switches, then SQL on
// the main statement. The first match wins, so any text beginning with IGNORESTATUS, HELD or
// QUICKSCAN is never executed.
int Send(OperationContext& ctx) {
    DriverState& state = ctx.state;
    const std::string_view text = TopText(ctx.args);
    // IMPORTFILE returns FileNotOpen whether the file is open or not. The warning box appears only
    // while it is closed.
    if (IsCommand(text, "IMPORTFILE")) {
        if (!state.IsOpen() && g_importWarning != nullptr)
            g_importWarning("File Import", "File Driver does not support File Import");
        return err::FileNotOpen;
    }
    if (IsCommand(text, "REGISTER")) {
        // The answer is the file object's address as decimal text. Registering a closed file also
        // marks the state invalidated.
        ctx.args.textResult = std::to_string(reinterpret_cast<std::uintptr_t>(&ctx.file));
        if (!state.IsOpen()) state.invalidated = true;
        return 0;
    }
    // Commands of other file drivers that mean nothing here.
    if (BeginsWith(text, "IGNORESTATUS") || BeginsWith(text, "HELD") ||
        BeginsWith(text, "QUICKSCAN"))
        return 0;
    // The text after the slash goes to ApplySwitch, whose answer becomes the text result. The
    // operation itself reports 0.
    if (!text.empty() && text.front() == '/') {
        ctx.args.textResult = ApplySwitch(state, text.substr(1), SwitchOrigin::Command);
        return 0;
    }
    // A blank command has nothing to execute.
    const bool blank = text.find_first_not_of(' ') == std::string_view::npos;
    // The execution code is both returned and pushed as text; for example, 0 gives "0". A blank or
    // empty command never reaches the statement.
    const int code = blank ? 0 : ExecuteOnMainStatement(state, text, ctx.operation);
    ctx.args.textResult = std::to_string(code);
    return code;
}

// Sets the named property with an empty value and no index or key.
int DoProperty(OperationContext& ctx) {
    PropertyRequest request;
    request.property = TopText(ctx.args);
    request.value = std::string_view();
    return SetPropertyValue(ctx.state, request);
}

// The first numeric argument is taken as the callback's address, so 0 clears it.
int StatementCallbackRegistration(OperationContext& ctx) {
    ctx.state.statementCallback =
        reinterpret_cast<StatementCallback*>(static_cast<std::intptr_t>(ctx.args.Number(0)));
    return 0;
}

int SetProperty(OperationContext& ctx) {
    PropertyRequest request;
    request.property = TextArgument(ctx.args, 0);
    request.value = TextArgument(ctx.args, 1);
    request.index = ctx.args.Number(0);
    // For the key forms, a missing key makes the operation do nothing and report 0.
    if (ctx.operation == op::SETPROPERTYkey) {
        if (ctx.key == nullptr) return 0;
        request.key = ctx.key;
    }
    return SetPropertyValue(ctx.state, request);
}

int GetProperty(OperationContext& ctx) {
    PropertyRequest request;
    request.property = TopText(ctx.args);
    request.index = ctx.args.Number(0);
    if (ctx.operation == op::GETPROPERTYkey) {
        if (ctx.key == nullptr) return 0;
        request.key = ctx.key;
    }
    // The operation always reports 0; the property's value travels only as the text result.
    ctx.args.textResult = PropertyValue(ctx.state, request);
    return 0;
}

}  // namespace handlers
}  // namespace dbprobe::odbc

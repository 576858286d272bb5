/*
 * Keeps the outcome of the last record operation for each thread in one thread_local
 * RuntimeErrorState, and fills it in. PostErrorCode sets the code and gets its text from
 * ErrorText, which uses a text installed through the platform settings first, then the built-in
 * table, and gives "Error N" for an unlisted nonzero code. SetFileError stores the backend's code
 * and message with leading blanks removed and their lengths capped. ClearErrors empties
 * everything, and PutBackErrors restores a copy taken earlier from CurrentErrors.
 */
#include "odbc/session/runtime_error_state.h"

#include <optional>

#include "platform/runtime_settings.h"

namespace dbprobe::odbc {
namespace {

// Each thread has its own copy, so a failure on one thread cannot overwrite another thread's
// failure before that thread reads it.
thread_local RuntimeErrorState t_errors;

// Returns an empty view both for code 0 and for any unlisted code; ErrorText tells the two apart
// by checking the code itself.
std::string_view BuiltInText(int code) {
    switch (code) {
        case 0: return "";
        case 2: return "File Not Found";
        case 5: return "Access Denied";
        case 8: return "Insufficient Memory";
        case 33: return "Record Not Available";
        case 35: return "Record Not Found";
        case 37: return "File Not Open";
        case 38: return "Invalid Key File";
        case 40: return "Creates Duplicate Key";
        case 43: return "Record Is Already Held";
        case 45: return "Invalid Filename";
        case 46: return "Key File Must Be Rebuilt";
        case 47: return "Invalid Record Declaration";
        case 48: return "Unable to log transaction";
        case 52: return "File Already Open";
        case 54: return "No Create Attribute";
        case 56: return "LOGOUT Already Active";
        case 57: return "Invalid Memo File";
        case 63: return "Exclusive Access Required";
        case 65: return "Unable to rollback transaction";
        case 73: return "Memo File is Missing";
        case 75: return "Invalid Field Type Descriptor";
        case 76: return "Invalid Index String";
        case 78: return "Invalid Number Of Parameters";
        case 79: return "Unsupported Data Type In File";
        case 80: return "Unsupported File Driver Function";
        case 89: return "Record Changed By Another Station";
        case 90: return "File System Error";
        case 91: return "No Logout Active";
        case 92: return "BUILD In Progress";
        case 97: return "Stream Error";
        case 100: return "Trigger Error";
        default: return {};
    }
}

// Assigned in place: the error texts keep their storage from one failure to
// the next.
void AssignBounded(std::string& to, std::string_view text, std::size_t max) {
    // For empty or all-blank text, find gives npos and the target is cleared. Otherwise the
    // leading spaces are dropped and the rest is cut to max characters: "  abcd" with max 3
    // becomes "abc".
    std::size_t start = text.find_first_not_of(' ');
    if (start == std::string_view::npos) {
        to.clear();
        return;
    }
    text.remove_prefix(start);
    to.assign(text.substr(0, max));
}

}  // namespace

const RuntimeErrorState& CurrentErrors() { return t_errors; }

// With nothing installed, an unlisted code 12 gives "Error 12" and code 0 gives an empty text.
std::string ErrorText(int code) {
    if (std::optional<std::string> installed = platform::InstalledErrorText(code))
        return *installed;
    std::string_view builtIn = BuiltInText(code);
    if (builtIn.empty() && code != 0) return "Error " + std::to_string(code);
    return std::string(builtIn);
}

void InstallErrorText(int code, std::string text) {
    platform::WriteErrorText(code, std::move(text));
}

void PostErrorCode(int code) {
    t_errors.errorCode = code;
    AssignBounded(t_errors.errorText, ErrorText(code), RuntimeErrorState::kMaxText);
}

void SetFileError(std::string_view code, std::string_view message) {
    AssignBounded(t_errors.fileErrorCode, code, RuntimeErrorState::kMaxFileErrorCode);
    AssignBounded(t_errors.fileErrorText, message, RuntimeErrorState::kMaxText);
}

// With no message, code "S1000" is stored with the text of error 90 followed by " : S1000", and
// that whole text is then cut to kMaxText.
void SetFileError(std::string_view code, const std::string* message) {
    if (message != nullptr) {
        SetFileError(code, std::string_view(*message));
        return;
    }
    SetFileError(code, ErrorText(err::FileSystemError) + " : " + std::string(code));
}

void SetErrorFile(const FileDescriptor* file) { t_errors.errorFile = file; }

// Called around every operation: the texts keep their storage.
void ClearErrors() {
    t_errors.errorCode = 0;
    t_errors.errorText.clear();
    t_errors.fileErrorCode.clear();
    t_errors.fileErrorText.clear();
    t_errors.errorFile = nullptr;
}

// Copies the whole saved state back, errorFile included.
void PutBackErrors(const RuntimeErrorState& saved) { t_errors = saved; }

}  // namespace dbprobe::odbc

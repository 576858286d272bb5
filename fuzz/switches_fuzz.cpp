// Driver-string switches: any driver string, key switch list or single switch
// is taken apart and applied without fault.

#include <cstdint>
#include <cstdlib>

#include "fuzz/fuzz_support.h"
#include "odbc/dispatch/operation.h"
#include "odbc/session/options.h"
#include "tests/support/declared_file.h"

using namespace dbprobe;

namespace {

testing::DeclaredFile& File() {
    static testing::DeclaredFile file(testing::Baseline());
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // No driver manager: a switch that needs the environment finds none at once.
    setenv("DBPROBE_ODBC_LIBRARY", "/nonexistent/libodbc.so.2", 1);
    if (File().Run(odbc::op::NAME) != 0 || File().State() == nullptr) std::abort();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text = fuzz::Text(data, size);
    for (const std::string& piece : odbc::SplitSwitchList(text))
        fuzz::Require(!piece.empty(), "no switch is empty", text);
    odbc::DriverState& state = *File().State();
    odbc::ApplySwitchList(state, text, odbc::SwitchOrigin::DriverString);
    if (!state.keys.empty())
        odbc::ApplySwitchList(state, text, odbc::SwitchOrigin::KeyList, &state.keys.front());
    odbc::ApplySwitch(state, text, odbc::SwitchOrigin::Command);
    odbc::ClearErrors();
    return 0;
}

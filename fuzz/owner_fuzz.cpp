// The owner of a file as a connect string: whatever the user typed, a
// "name,user,password" owner gives exactly the attributes DSN, UID and PWD
// with the typed values, followed by the attributes the user wrote after them.

#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "odbc/session/connect_string.h"

using namespace dbprobe;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view owner = fuzz::Text(data, size);
    const std::string built = odbc::BuildConnectString(owner);
    odbc::SplitForConnect(owner);
    if (owner.empty() || odbc::IsConnectString(owner)) {
        fuzz::Require(built == owner, "a connect string passes unchanged", owner);
        return 0;
    }
    std::vector<std::string> parts = odbc::SplitOwner(owner, 4);
    parts.resize(4);
    std::vector<std::pair<std::string, std::string>> expected;
    const char* names[] = {"DSN", "UID", "PWD"};
    for (int i = 0; i < 3; ++i)
        if (!parts[i].empty()) expected.emplace_back(names[i], parts[i]);
    for (auto& attribute : odbc::ConnectAttributes(parts[3])) expected.push_back(attribute);
    fuzz::Require(odbc::ConnectAttributes(built) == expected,
                  "the connect string has exactly the attributes of the owner", owner);
    return 0;
}

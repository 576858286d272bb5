// Password masking: a password planted in any form the user may type never
// survives in what is shown, whatever surrounds it.

#include <algorithm>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "odbc/session/connect_string.h"

using namespace dbprobe;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view input = fuzz::Text(data, size);
    // Any text at all: masking must not fail.
    odbc::MaskOwner(input);
    odbc::MaskConnectString(input);
    odbc::MaskSecretsIn(std::string(input), input);
    if (size < 2) return 0;

    // The first byte picks the form, the rest splits at the first '|' into the
    // password and what surrounds it. '\x01' marks the password: it cannot
    // come from the neighbours, which lose theirs.
    const unsigned form = data[0];
    std::string rest(input.substr(1));
    std::replace(rest.begin(), rest.end(), '\x01', '.');
    const std::size_t bar = rest.find('|');
    std::string secret = "\x01" + rest.substr(0, bar);
    const std::string around = bar == std::string::npos ? std::string() : rest.substr(bar + 1);
    const char* names[] = {"PWD", "pwd", " Pwd ", "PASSWORD", "password"};
    std::string owner;
    if (form % 2 == 0) {
        owner = "DSN=" + odbc::ConnectValue(around) + ";" + names[(form / 2) % 5] + "=" +
                odbc::ConnectValue(secret) + ";APP=" + odbc::ConnectValue(around);
    } else {
        // The comma form: the password quoted whole when it holds a comma.
        std::erase(secret, '"');
        std::string user = around;
        std::erase(user, ',');
        std::erase(user, '"');
        const bool quoted = secret.find(',') != std::string::npos || (form / 2) % 2 == 1;
        owner = "dsn," + user + "," + (quoted ? "\"" + secret + "\"" : secret);
    }
    fuzz::Require(odbc::MaskOwner(owner).find(secret) == std::string::npos,
                  "the owner is shown without its password", owner);
    fuzz::Require(
        odbc::MaskConnectString(odbc::BuildConnectString(owner)).find('\x01') == std::string::npos,
        "the connect string is shown without its password", owner);
    fuzz::Require(
        odbc::MaskSecretsIn(around + secret + around, owner).find(secret) == std::string::npos,
        "a text is shown without the password", owner);
    return 0;
}

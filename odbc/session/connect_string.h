#pragma once
// The declared OWNER of a file as an ODBC connect string, and the one rule by
// which every text that may carry the owner or a connect string hides its
// passwords (trace, console output, report, error texts, prompts).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace dbprobe::odbc {

// Up to `maxParts` comma-separated parts. A part enclosed as a whole in double
// quotes keeps its commas and loses the quotes; any other quote is kept as
// typed. The last part takes the rest of the text.
std::vector<std::string> SplitOwner(std::string_view owner, std::size_t maxParts);

// True when the owner is a connect string written on purpose: its first part,
// upper-cased, holds DSN= or DRIVER=.
bool IsConnectString(std::string_view owner);

// "DSN=name;UID=user;PWD=password;rest", or the owner unchanged when it is a
// connect string. Name, user id and password that hold ';', '{', '}' or
// leading or trailing blanks are written braced, with '}' doubled, so that
// they cannot add attributes.
std::string BuildConnectString(std::string_view owner);

// A value as a connect string attribute takes it: plain, or braced when it
// would otherwise end early or change meaning.
std::string ConnectValue(std::string_view value);

// Name, user id and password for SQLConnect: the owner split at its first two
// commas.
struct ConnectCredentials {
    std::string name;
    std::string user;
    std::string password;
};
ConnectCredentials SplitForConnect(std::string_view owner);

// The attributes of a connect string as a driver reads them: name without
// surrounding blanks, value with its braces removed and "}}" made "}".
std::vector<std::pair<std::string, std::string>> ConnectAttributes(std::string_view connectString);

// What stands in for a hidden password.
inline constexpr std::string_view kPasswordMask = "********";

// The connect string with the value of every PWD or PASSWORD attribute (any
// letter case, blanks before the name allowed, braced values with "}}" inside)
// replaced by the mask. Other attributes, OLDPWD among them, stay as they are.
std::string MaskConnectString(std::string_view connectString);

// The owner as it may be shown: a connect string masked as above; the
// "name,user,password" form with its password part masked (and any password
// attribute in its other parts).
std::string MaskOwner(std::string_view owner);

// Every password the owner carries, as typed and as sent to the server: what
// a free text (a server message, a report) must not show.
std::vector<std::string> SecretsOf(std::string_view owner);

// The text with the owner shown masked and every occurrence of one of the
// owner's passwords replaced by the mask.
std::string MaskSecretsIn(std::string text, std::string_view owner);

}  // namespace dbprobe::odbc

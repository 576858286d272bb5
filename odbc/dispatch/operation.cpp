/*
 * Gives names and traits to operation codes. kNames is indexed by code, so its order must follow
 * the code values. The traits are bit flags per code, filled at compile time by marking lists of
 * codes. Every query checks the code's range first and answers false or zero for codes outside the
 * table.
 */
#include "odbc/dispatch/operation.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <string>

namespace dbprobe::odbc::op {
namespace {

// clang-format off
constexpr std::array<std::string_view, 105> kNames = {
    "(0)",         "ADD",          "BOF",          "BUILDfile",     "APPEND",
    "BUILDdyn",    "BUILDkey",     "CLOSE",        "COMMIT",        "COPY",
    "CREATE",      "DELETE",       "DUPLICATE",    "EMPTY",         "EOF",
    "GETfilekey",  "GETfileptr",   "GETkeyptr",    "HOLDfile",      "HOLDfilesec",
    "LOCKfile",    "LOCKfilesec",  "LOGOUT",       "NAME",          "NEXT",
    "OPEN",        "PACK",         "POINTERfile",  "POINTERkey",    "FLUSH",
    "PUT",         "PREVIOUS",     "RECORDSfile",  "RECORDSkey",    "BUILDdynfilter",
    "STARTRAN",    "RELEASE",      "REMOVE",       "RENAME",        "ENDTRAN",
    "ROLLBACK",    "SETfile",      "SETfilekey",   "SETfileptr",    "SETkey",
    "SETkeykey",   "SETkeyptr",    "SETkeykeyptr", "SHARE",         "SKIP",
    "UNLOCK",      "ADDfilelen",   "BYTES",        "GETfileptrlen", "PUTfileptr",
    "PUTfileptrlen", "STREAM",     "DUPLICATEkey", "WATCH",         "APPENDlen",
    "SEND",        "POSITIONfile", "POSITIONkey",  "RESETfile",     "RESETkey",
    "NOMEMO",      "REGETfile",    "REGETkey",     "NULL",          "SETNULL",
    "SETNONULL",   "SET_PROPERTY", "GET_PROPERTY", "QUERY_KEY",     "QUERY_VIEW",
    "BLOB_YIELD",  "BLOB_TAKE",    "BLOB_SIZE",    "BLOB_SET_PROP", "BLOB_GET_PROP",
    "BUFFER",      "SETview",      "CLEAR",        "RESETviewfile", "BUILDevent",
    "SETPROPERTYkey", "GETPROPERTYkey", "Internal87", "DO_PROPERTY", "DOPROPERTYkey",
    "DOPROPERTYblob", "Internal91", "INVIEW",      "ENDVIEW",       "Internal94",
    "COUNTRECORDS", "GETNULLS",    "SETNULLS",     "GETSTATE",      "RESTORESTATE",
    "Internal100", "(101)",        "FREESTATE",    "SQLCALLBACK",   "DESTROY",
};
// clang-format on

// What each operation code is, looked up by code: the dispatcher asks
// several of these on every operation.
enum Trait : std::uint8_t {
    // Each trait is one bit, so a single byte can carry all the traits of a code.
    kTakesKey = 1,
    kOneText = 2,
    kTwoTexts = 4,
    kPushesText = 8,
    kRefreshes = 16,
};

// An immediately invoked constexpr lambda fills the table at compile time, and every code it does
// not mark keeps 0, meaning no traits.
constexpr std::array<std::uint8_t, kNames.size()> kTraits = [] {
    std::array<std::uint8_t, kNames.size()> traits{};
    auto mark = [&traits](std::uint8_t trait, std::initializer_list<int> codes) {
        // Flags are ORed rather than assigned, so a code marked under several traits keeps all of
        // them; for example, BUILDdynfilter ends up with kTakesKey | kTwoTexts, which is 5.
        for (int code : codes) traits[static_cast<std::size_t>(code)] |= trait;
    };
    mark(kTakesKey,
         {BUILDdyn, BUILDkey, GETfilekey, GETkeyptr, POINTERkey, RECORDSkey, BUILDdynfilter,
          SETfilekey, SETkey, SETkeykey, SETkeyptr, SETkeykeyptr, DUPLICATEkey, POSITIONkey,
          RESETkey, REGETkey, SETPROPERTYkey, GETPROPERTYkey, DOPROPERTYkey});
    mark(kTwoTexts, {BUILDdynfilter, SET_PROPERTY, BLOB_SET_PROP, SETPROPERTYkey});
    mark(kOneText,
         {BUILDdyn, COPY, RENAME, SEND, RESETfile, RESETkey, REGETfile, REGETkey, GET_PROPERTY,
          BLOB_GET_PROP, GETPROPERTYkey, DO_PROPERTY, DOPROPERTYkey, DOPROPERTYblob, SETNULLS});
    mark(kPushesText, {NAME, SEND, POSITIONfile, POSITIONkey, GET_PROPERTY, BLOB_GET_PROP,
                       GETPROPERTYkey, GETNULLS});
    mark(kRefreshes, {BUILDfile, COPY, CREATE, EMPTY, NAME, OPEN, PACK, REMOVE, RENAME, SHARE,
                      BYTES, SEND, GET_PROPERTY});
    return traits;
}();

bool Has(int code, Trait trait) {
    // The range test comes first, so a negative code or one past the table never indexes kTraits.
    return code >= 0 && code < static_cast<int>(kTraits.size()) &&
           (kTraits[static_cast<std::size_t>(code)] & trait) != 0;
}

}  // namespace

std::string_view Name(int code) {
    if (code >= 0 && code < static_cast<int>(kNames.size())) return kNames[code];
    // AttachForImport lies outside the table but still gets a readable name.
    if (code == AttachForImport) return "AttachForImport";
    // Other codes outside the table get a name such as "(150)" built in a per-thread buffer, so
    // the returned view stays valid only until the same thread calls Name again with another such
    // code.
    static thread_local std::string scratch;
    scratch = "(" + std::to_string(code) + ")";
    return scratch;
}

bool TakesKey(int code) { return Has(code, kTakesKey); }

int TextArgumentCount(int code) {
    // kTwoTexts is checked first, so a code carrying both text traits would count as two texts.
    if (Has(code, kTwoTexts)) return 2;
    return Has(code, kOneText) ? 1 : 0;
}

bool PushesTextResult(int code) { return Has(code, kPushesText); }

bool RefreshesTexts(int code) { return Has(code, kRefreshes); }

}  // namespace dbprobe::odbc::op

/*
 * Turns a file's owner text, either "name,user,password,rest" or a ready connect string, into
 * connect strings and credentials, and hides its passwords. There are two parsers: SplitOwnerParts
 * reads the comma form with its quote rule, and Attributes reads ';'-separated connect strings
 * with the brace rule. Both record spans in the original text, so the masking functions copy
 * everything between spans unchanged and put the mask in place of each password span. SecretsOf
 * gathers every form a password may take. MaskSecretsIn masks the owner as a whole first and then
 * each secret, longest first.
 */
#include "odbc/session/connect_string.h"

#include <algorithm>
#include <cctype>

namespace dbprobe::odbc {
namespace {

std::string Upper(std::string_view text) {
    std::string upper(text);
    std::transform(upper.begin(), upper.end(), upper.begin(),
                   [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
    return upper;
}

bool Blank(char c) { return c == ' ' || c == '\t'; }

// One part of the owner: where it lies in the text and its value.
struct OwnerPart {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string value;
};

// An empty owner still yields one empty part, so callers may always read the first part. For
// example, with maxParts 4, "dsn,\"a,b\",pw" gives "dsn", "a,b" with its end just past the closing
// quote, and "pw".
std::vector<OwnerPart> SplitOwnerParts(std::string_view owner, std::size_t maxParts) {
    std::vector<OwnerPart> parts;
    std::size_t at = 0;
    while (true) {
        OwnerPart part;
        part.begin = at;
        // The last allowed part ignores commas and takes the rest of the text.
        const bool last = parts.size() + 1 >= maxParts;
        const std::size_t comma = last ? std::string_view::npos : owner.find(',', at);
        std::size_t next = comma == std::string_view::npos ? owner.size() : comma;
        part.end = next;
        part.value = std::string(owner.substr(at, next - at));
        // If the quotes do not enclose the whole part, as in "\"a\"b,c", the part keeps its quotes
        // and ends at the comma as usual.
        if (at < owner.size() && owner[at] == '"') {
            // Quotes count only where they enclose the whole part.
            const std::size_t close = owner.find('"', at + 1);
            const bool whole = close != std::string_view::npos &&
                               (last ? close + 1 == owner.size()
                                     : close + 1 == owner.size() || owner[close + 1] == ',');
            if (whole) {
                part.value = std::string(owner.substr(at + 1, close - at - 1));
                part.end = close + 1;
                next = close + 1;
            }
        }
        parts.push_back(std::move(part));
        if (next >= owner.size()) break;
        at = next + 1;  // past the comma
        // For example, "a," gives the parts "a" and "".
        if (at == owner.size()) {
            // A trailing comma leaves one empty part.
            parts.push_back({at, at, {}});
            break;
        }
    }
    return parts;
}

// One attribute of a connect string: the name without surrounding blanks and
// the value's span (braces included).
struct Attribute {
    std::string_view name;
    std::size_t valueBegin = 0;
    std::size_t valueEnd = 0;
    bool braced = false;
};

bool IsPasswordName(std::string_view name) {
    const std::string upper = Upper(name);
    return upper == "PWD" || upper == "PASSWORD";
}

// Attributes are separated by ';'; a value starting with '{' runs to the '}'
// that is not doubled. A password whose brace is never closed runs to the end,
// so nothing of it can show; any other unclosed brace ends at the next ';', so
// that an attribute after it is still seen.
std::vector<Attribute> Attributes(std::string_view text) {
    // A segment with no '=' before its ';' is skipped; for example, "A;B=1" yields only B.
    std::vector<Attribute> list;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t nameBegin = at;
        while (nameBegin < text.size() && Blank(text[nameBegin])) ++nameBegin;
        const std::size_t semicolon = text.find(';', nameBegin);
        const std::size_t equals = text.find('=', nameBegin);
        if (equals == std::string_view::npos ||
            (semicolon != std::string_view::npos && semicolon < equals)) {
            if (semicolon == std::string_view::npos) break;
            at = semicolon + 1;
            continue;
        }
        std::size_t nameEnd = equals;
        while (nameEnd > nameBegin && Blank(text[nameEnd - 1])) --nameEnd;
        Attribute a;
        a.name = text.substr(nameBegin, nameEnd - nameBegin);
        a.valueBegin = equals + 1;
        std::size_t v = a.valueBegin;
        while (v < text.size() && Blank(text[v])) ++v;
        std::size_t end = std::string_view::npos;
        // Worked through "PWD={a}}b};X=1": the doubled brace is stepped over and the next brace
        // closes the value, so the span is "{a}}b}" and X follows as its own attribute.
        if (v < text.size() && text[v] == '{') {
            for (std::size_t i = v + 1; i < text.size(); ++i) {
                if (text[i] != '}') continue;
                if (i + 1 < text.size() && text[i + 1] == '}') {
                    ++i;
                    continue;
                }
                end = i + 1;
                break;
            }
            if (end != std::string_view::npos) {
                a.braced = true;
                // Anything between the closing brace and the next ';' belongs to the value.
                const std::size_t after = text.find(';', end);
                end = after == std::string_view::npos ? text.size() : after;
            } else if (IsPasswordName(a.name)) {
                end = text.size();
            }
        }
        // Unbraced values, and unclosed braces on any name but a password, end at the next ';'.
        if (end == std::string_view::npos) {
            const std::size_t after = text.find(';', a.valueBegin);
            end = after == std::string_view::npos ? text.size() : after;
        }
        a.valueEnd = end;
        list.push_back(a);
        // This moves past the ';'. A value that ran to the end of the text ends the loop.
        at = end + 1;
    }
    return list;
}

// The value a braced attribute stands for: braces gone, "}}" made "}".
std::string Unbraced(std::string_view raw) {
    // Text after the closing brace is dropped. Without a closing brace, everything after '{' is
    // kept.
    std::size_t b = 0;
    while (b < raw.size() && Blank(raw[b])) ++b;
    if (b >= raw.size() || raw[b] != '{') return std::string(raw);
    std::string value;
    for (std::size_t i = b + 1; i < raw.size(); ++i) {
        if (raw[i] == '}') {
            if (i + 1 < raw.size() && raw[i + 1] == '}') {
                value += '}';
                ++i;
                continue;
            }
            break;
        }
        value += raw[i];
    }
    return value;
}

// Empty values and duplicates are skipped, and the order of first appearance is kept.
void AddSecret(std::vector<std::string>& secrets, std::string value) {
    if (value.empty()) return;
    if (std::find(secrets.begin(), secrets.end(), value) == secrets.end())
        secrets.push_back(std::move(value));
}

// Both the raw span and its unbraced form are kept, so "{a}}b}" and "a}b" are both secrets.
void ConnectStringSecrets(std::string_view text, std::vector<std::string>& secrets) {
    for (const Attribute& a : Attributes(text)) {
        if (!IsPasswordName(a.name)) continue;
        const std::string_view raw = text.substr(a.valueBegin, a.valueEnd - a.valueBegin);
        AddSecret(secrets, std::string(raw));
        AddSecret(secrets, Unbraced(raw));
    }
}

// The search resumes after the inserted text, so a replacement that itself contains `what` is not
// scanned again.
void ReplaceAll(std::string& text, std::string_view what, std::string_view with) {
    if (what.empty()) return;
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + with.size()))
        text.replace(at, what.size(), with);
}

}  // namespace

std::vector<std::string> SplitOwner(std::string_view owner, std::size_t maxParts) {
    std::vector<std::string> parts;
    for (OwnerPart& p : SplitOwnerParts(owner, maxParts)) parts.push_back(std::move(p.value));
    return parts;
}

// The test is a substring search, so a first part holding "XDSN=" also counts.
bool IsConnectString(std::string_view owner) {
    const std::vector<std::string> parts = SplitOwner(owner, 4);
    const std::string first = Upper(parts[0]);
    return first.find("DSN=") != std::string::npos || first.find("DRIVER=") != std::string::npos;
}

// For example, "a;b" becomes "{a;b}", "x}" becomes "{x}}}", " p" becomes "{ p}", and an empty
// value stays empty.
std::string ConnectValue(std::string_view value) {
    const bool plain = value.find_first_of(";{}") == std::string_view::npos &&
                       (value.empty() || (!Blank(value.front()) && !Blank(value.back())));
    if (plain) return std::string(value);
    std::string braced = "{";
    for (const char c : value) {
        braced += c;
        if (c == '}') braced += '}';
    }
    return braced + "}";
}

// For example, "srv,me,p;w" gives "DSN=srv;UID=me;PWD={p;w}", and an owner of only "," gives ";".
std::string BuildConnectString(std::string_view owner) {
    if (owner.empty()) return {};
    if (IsConnectString(owner)) return std::string(owner);
    std::vector<std::string> parts = SplitOwner(owner, 4);
    parts.resize(4);
    std::string text;
    if (!parts[0].empty()) text.append("DSN=").append(ConnectValue(parts[0]));
    // Every piece after the name is preceded by ";", so an owner without a
    // name starts with ";". The rest is attributes the user wrote: as typed.
    if (!parts[1].empty()) text.append(";UID=").append(ConnectValue(parts[1]));
    if (!parts[2].empty()) text.append(";PWD=").append(ConnectValue(parts[2]));
    if (!parts[3].empty()) text.append(";").append(parts[3]);
    if (text.empty()) text.push_back(';');
    return text;
}

// The third part takes the rest, so "a,b,c,d" gives the password "c,d".
ConnectCredentials SplitForConnect(std::string_view owner) {
    std::vector<std::string> parts = SplitOwner(owner, 3);
    parts.resize(3);
    return {parts[0], parts[1], parts[2]};
}

std::vector<std::pair<std::string, std::string>> ConnectAttributes(std::string_view connectString) {
    std::vector<std::pair<std::string, std::string>> list;
    for (const Attribute& a : Attributes(connectString)) {
        const std::string_view raw = connectString.substr(a.valueBegin, a.valueEnd - a.valueBegin);
        list.emplace_back(std::string(a.name), a.braced ? Unbraced(raw) : std::string(raw));
    }
    return list;
}

// The value span starts right after '=', so any blanks before the value are masked too. For
// example, "DSN=x;PWD={a}}b};UID=u" becomes "DSN=x;PWD=********;UID=u".
std::string MaskConnectString(std::string_view connectString) {
    std::string masked;
    std::size_t copied = 0;
    for (const Attribute& a : Attributes(connectString)) {
        if (!IsPasswordName(a.name)) continue;
        masked.append(connectString.substr(copied, a.valueBegin - copied));
        masked.append(kPasswordMask);
        copied = a.valueEnd;
    }
    masked.append(connectString.substr(copied));
    return masked;
}

std::string MaskOwner(std::string_view owner) {
    // An empty owner returns an empty text.
    if (owner.empty() || IsConnectString(owner)) return MaskConnectString(owner);
    const std::vector<OwnerPart> parts = SplitOwnerParts(owner, 4);
    std::string masked;
    std::size_t copied = 0;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const OwnerPart& p = parts[i];
        masked.append(owner.substr(copied, p.begin - copied));
        const std::string_view raw = owner.substr(p.begin, p.end - p.begin);
        // A non-empty password part is masked whole, quotes included. The other parts go through
        // MaskConnectString so that PWD attributes in the rest are caught. For example,
        // "srv,me,pw" becomes "srv,me,********".
        if (i == 2 && !p.value.empty())
            masked.append(kPasswordMask);
        else
            masked.append(MaskConnectString(raw));
        copied = p.end;
    }
    masked.append(owner.substr(copied));
    return masked;
}

// Collects the password attributes of the whole text and of each part, the password part as typed
// and as ConnectValue braces it, and the password SplitForConnect would send, which may carry
// ",rest".
std::vector<std::string> SecretsOf(std::string_view owner) {
    std::vector<std::string> secrets;
    if (owner.empty()) return secrets;
    ConnectStringSecrets(owner, secrets);
    if (!IsConnectString(owner)) {
        const std::vector<std::string> parts = SplitOwner(owner, 4);
        if (parts.size() > 2) {
            AddSecret(secrets, parts[2]);
            AddSecret(secrets, ConnectValue(parts[2]));
        }
        AddSecret(secrets, SplitForConnect(owner).password);
        for (const std::string& part : parts) ConnectStringSecrets(part, secrets);
    }
    // Longer first, so that a password holding a shorter one goes whole.
    std::stable_sort(
        secrets.begin(), secrets.end(),
        [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return secrets;
}

std::string MaskSecretsIn(std::string text, std::string_view owner) {
    if (owner.empty()) return text;
    // Masking the whole owner first keeps its non-password parts readable where the owner appears
    // intact. The secrets loop then catches passwords that show up elsewhere.
    const std::string shown = MaskOwner(owner);
    if (shown != owner) ReplaceAll(text, owner, shown);
    for (const std::string& secret : SecretsOf(owner)) ReplaceAll(text, secret, kPasswordMask);
    return text;
}

}  // namespace dbprobe::odbc

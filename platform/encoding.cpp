/*
 * Converts text between windows-1250 and UTF-8 through iconv, checks bytes for valid UTF-8, and
 * upper-cases and orders windows-1250 text in Czech order. ToUtf8 and FromUtf8 share Convert and
 * differ only in the replacement written and in how many bad bytes one replacement covers.
 * FromExternal runs IsValidUtf8 first to decide whether to convert at all. Collate weighs
 * characters through WeightOf, which upper-cases first, so a byte and its UpperCase result weigh
 * the same.
 */
#include "platform/encoding.h"

#include <iconv.h>

#include <cerrno>

namespace dbprobe::platform {
namespace {

// One conversion through iconv; `bad` is written for input it cannot take,
// which is then skipped (`skip` tells how many bytes).
template <typename Skip>
std::string Convert(const char* to, const char* from, std::string_view in, std::string_view bad,
                    Skip skip) {
    std::string out;
    iconv_t cd = iconv_open(to, from);
    // If iconv offers no such conversion, the input comes back unchanged rather than converted.
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::string(in);
    out.reserve(in.size() * 2);
    char* source = const_cast<char*>(in.data());
    std::size_t left = in.size();
    char buffer[256];
    while (left > 0) {
        char* target = buffer;
        std::size_t room = sizeof buffer;
        const std::size_t rc = iconv(cd, &source, &left, &target, &room);
        out.append(buffer, static_cast<std::size_t>(target - buffer));
        // E2BIG only means the buffer filled; its output is already appended and the loop
        // continues.
        if (rc != static_cast<std::size_t>(-1) || errno == E2BIG) continue;
        // EILSEQ or EINVAL: a byte or sequence without a counterpart.
        out.append(bad);
        // Clamped to what is left, so a skip never runs past the end of the input.
        const std::size_t n = std::min(left, skip(source, left));
        source += n;
        left -= n;
    }
    iconv_close(cd);
    return out;
}

// The base letter order of Czech; Č, Ř, Š and Ž are letters of their own.
constexpr std::string_view kAlphabet =
    "ABC\xc8"
    "DEFGHIJKLMNOPQR\xd8"
    "S\x8a"
    "TUVWXYZ\x8e";

// Upper-case windows-1250 letters with an accent that does not make a letter
// of its own, and their base letter.
constexpr std::pair<unsigned char, char> kAccented[] = {
    {0xC1, 'A'}, {0xC4, 'A'}, {0xC3, 'A'}, {0xC2, 'A'}, {0xA5, 'A'}, {0xC6, 'C'}, {0xC7, 'C'},
    {0xCF, 'D'}, {0xD0, 'D'}, {0xC9, 'E'}, {0xCC, 'E'}, {0xCB, 'E'}, {0xCA, 'E'}, {0xCD, 'I'},
    {0xCE, 'I'}, {0xC5, 'L'}, {0xBC, 'L'}, {0xA3, 'L'}, {0xD1, 'N'}, {0xD2, 'N'}, {0xD3, 'O'},
    {0xD6, 'O'}, {0xD4, 'O'}, {0xD5, 'O'}, {0xC0, 'R'}, {0x8C, 'S'}, {0xAA, 'S'}, {0xDF, 'S'},
    {0x8D, 'T'}, {0xDE, 'T'}, {0xDA, 'U'}, {0xD9, 'U'}, {0xDC, 'U'}, {0xDB, 'U'}, {0xDD, 'Y'},
    {0x8F, 'Z'}, {0xAF, 'Z'}};

struct Weight {
    int primary = 0;
    int secondary = 0;
};

// Non-letters first, by their byte; then the letters in alphabet order.
Weight WeightOf(char c) {
    // 'c' and 'C' both weigh 1002: 1000 plus the index 2 of 'C' in kAlphabet.
    const auto upper = static_cast<unsigned char>(UpperCase(c));
    const std::size_t own = kAlphabet.find(static_cast<char>(upper));
    if (own != std::string_view::npos) return {1000 + static_cast<int>(own), 0};
    // An accented letter takes its base letter's primary weight; its own upper-case byte serves
    // only as a tie-breaker.
    for (const auto& [letter, base] : kAccented)
        if (letter == upper) return {1000 + static_cast<int>(kAlphabet.find(base)), upper};
    // Non-letters weigh their byte value, at most 255, so they sort before every letter's 1000 and
    // up.
    return {upper, 0};
}

}  // namespace

std::string ToUtf8(std::string_view w1250) {
    return Convert("UTF-8", "WINDOWS-1250", w1250, "\xEF\xBF\xBD",
                   [](const char*, std::size_t) { return std::size_t{1}; });
}

bool IsValidUtf8(std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        std::size_t length = 0;
        std::uint32_t code = 0, least = 0;
        if (lead < 0x80) {
            ++i;
            continue;
        }
        // Lead bytes 0xC0, 0xC1 and 0xF5 and up fall to the else branch, as do lone continuation
        // bytes.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2, code = lead & 0x1Fu, least = 0x80;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3, code = lead & 0x0Fu, least = 0x800;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4, code = lead & 0x07u, least = 0x10000;
        } else {
            return false;
        }
        if (i + length > bytes.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            if ((next & 0xC0u) != 0x80u) return false;
            code = (code << 6) | (next & 0x3Fu);
        }
        // Overlong forms, surrogates and code points past Unicode are not UTF-8.
        if (code < least || (code >= 0xD800 && code <= 0xDFFF) || code > 0x10FFFF) return false;
        i += length;
    }
    return true;
}

std::string FromExternal(std::string_view bytes) {
    return IsValidUtf8(bytes) ? FromUtf8(bytes) : std::string(bytes);
}

std::string FromUtf8(std::string_view utf8) {
    // A bad sequence is its lead byte and the continuation bytes after it.
    return Convert("WINDOWS-1250", "UTF-8", utf8, "?", [](const char* at, std::size_t left) {
        const auto lead = static_cast<unsigned char>(at[0]);
        // The length the lead byte announces; a continuation byte or one of 0xF8 and up counts as
        // one byte.
        const std::size_t length = lead >= 0xF8   ? 1
                                   : lead >= 0xF0 ? 4
                                   : lead >= 0xE0 ? 3
                                   : lead >= 0xC0 ? 2
                                                  : 1;
        std::size_t n = 1;
        while (n < length && n < left && (static_cast<unsigned char>(at[n]) & 0xC0) == 0x80) ++n;
        return n;
    });
}

char UpperCase(char c) {
    const auto b = static_cast<unsigned char>(c);
    if (b >= 'a' && b <= 'z') return static_cast<char>(b - 0x20);
    // This range shifts by 0x20 as ASCII does, except 0xF7, which stays.
    if (b >= 0xE0 && b <= 0xFE && b != 0xF7) return static_cast<char>(b - 0x20);
    switch (b) {
        case 0x9A:
        case 0x9C:
        case 0x9D:
        case 0x9E:
        // These bytes sit 0x10 above their upper case; the cases below map one byte to one byte.
        case 0x9F: return static_cast<char>(b - 0x10);
        case 0xB3: return static_cast<char>(0xA3);
        case 0xB9: return static_cast<char>(0xA5);
        case 0xBA: return static_cast<char>(0xAA);
        case 0xBE: return static_cast<char>(0xBC);
        case 0xBF: return static_cast<char>(0xAF);
        default: return c;
    }
}

std::string UpperCase(std::string_view w1250) {
    std::string out(w1250);
    for (char& c : out) c = UpperCase(c);
    return out;
}

int Collate(std::string_view a, std::string_view b) {
    const std::size_t n = std::min(a.size(), b.size());
    int tie = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const Weight x = WeightOf(a[i]), y = WeightOf(b[i]);
        if (x.primary != y.primary) return x.primary < y.primary ? -1 : 1;
        // Only the first secondary difference is kept, and it counts only if all primaries and
        // both lengths match.
        if (tie == 0 && x.secondary != y.secondary) tie = x.secondary < y.secondary ? -1 : 1;
    }
    // With equal primaries over the shared part, the shorter text comes first: "ab" sorts after
    // "a".
    if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
    return tie;
}

}  // namespace dbprobe::platform

/*
 * Converts between packed decimal fields and decimal text. A packed field of `size` bytes holds
 * 2*size-1 digits, most significant first and two per byte, with the sign in the low nibble of the
 * last byte. Its value is those digits times 10^-places. Reading goes through Decimal: ReadPacked
 * takes the digits, Rescale rounds or pads them to the wanted places, and Literal prints them.
 * ParsePacked goes the other way, scaling the text's digits to the field's places before packing
 * them.
 */
#include "odbc/sql/packed_decimal.h"

#include <algorithm>
#include <cstddef>

namespace dbprobe::odbc {
namespace {

// These are the sign nibbles written; on reading, 0xB and 0xD both count as negative and every
// other sign nibble counts as positive.
constexpr unsigned kPositive = 0xC, kNegative = 0xD;
// Exponents beyond this only shift a value out of every field or to zero.
constexpr long kExponentLimit = 4096;

// value = digits * 10^-scale
struct Decimal {
    bool negative = false;
    std::string digits;  // '0'..'9', most significant first
    int scale = 0;
};

// Returns digit `index` of a packed field: even indexes are the high nibble of byte index/2 and
// odd ones the low nibble, so index 2*size-1 is the sign.
unsigned Nibble(const char* packed, std::size_t index) {
    const auto byte = static_cast<unsigned char>(packed[index / 2]);
    return index % 2 == 0 ? byte >> 4 : byte & 0x0F;
}

std::size_t DigitCount(std::int32_t size) {
    return size > 0 ? 2 * static_cast<std::size_t>(size) - 1 : 0;
}

Decimal ReadPacked(const char* packed, std::int32_t size, int places) {
    Decimal value;
    const std::size_t count = DigitCount(size);
    value.digits.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned digit = Nibble(packed, i);
        // A nibble above 9 is not a digit and reads as 0, as PackedIsZero also treats it.
        value.digits.push_back(static_cast<char>('0' + (digit > 9 ? 0 : digit)));
    }
    if (size > 0) {
        const unsigned sign = Nibble(packed, count);
        value.negative = sign == 0xB || sign == 0xD;
    }
    value.scale = std::max(places, 0);
    return value;
}

// Adds 1 to a digit string.
void Increment(std::string& digits) {
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) {
        if (*it != '9') {
            ++*it;
            return;
        }
        *it = '0';
    }
    // Every digit was 9 and is now 0, so the carry adds a new leading digit: "999" becomes "1000".
    digits.insert(digits.begin(), '1');
}

// Keeps the first `keep` digits of `digits`, rounding half away from zero on
// the digit that follows. `keep` may be negative (everything goes).
std::string RoundTo(const std::string& digits, long keep) {
    if (keep >= static_cast<long>(digits.size())) return digits;
    if (keep < 0) return "0";
    std::string kept = digits.substr(0, static_cast<std::size_t>(keep));
    if (kept.empty()) kept = "0";
    // Example: RoundTo("1250", 2) keeps "12", and the dropped '5' rounds it to "13"; with keep 0,
    // "73" gives "1".
    if (digits[static_cast<std::size_t>(keep)] >= '5') Increment(kept);
    return kept;
}

void Rescale(Decimal& value, int scale) {
    scale = std::max(scale, 0);
    if (scale >= value.scale) {
        value.digits.append(static_cast<std::size_t>(scale - value.scale), '0');
    } else {
        // Drops value.scale - scale trailing digits with rounding: digits "12345" at scale 3
        // (12.345) rescaled to 1 keep "123", since the next digit is '4', giving 12.3.
        value.digits =
            RoundTo(value.digits, static_cast<long>(value.digits.size()) - (value.scale - scale));
    }
    value.scale = scale;
}

bool AllZero(std::string_view digits) {
    return digits.find_first_not_of('0') == std::string_view::npos;
}

std::string Literal(Decimal value) {
    const auto scale = static_cast<std::size_t>(value.scale);
    if (value.digits.size() <= scale) {
        // Pads so that at least one digit lies before the point: digits "5" at scale 2 become
        // "005", printed as "0.05".
        value.digits.insert(0, scale + 1 - value.digits.size(), '0');
    }
    const std::size_t pointAt = value.digits.size() - scale;
    // Leading zeros are dropped, but the digit just before the point is kept, so "00120" at scale
    // 0 prints "120" and all zeros print "0"; a value that rounded to zero prints without '-'.
    const std::size_t firstSignificant = std::min(value.digits.find_first_not_of('0'), pointAt - 1);
    std::string text;
    if (value.negative && !AllZero(value.digits)) text.push_back('-');
    text.append(value.digits, firstSignificant, pointAt - firstSignificant);
    if (scale > 0) {
        text.push_back('.');
        text.append(value.digits, pointAt, scale);
    }
    return text;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string PackedToText(const char* packed, std::int32_t size, int places, int decimals) {
    Decimal value = ReadPacked(packed, size, places);
    Rescale(value, decimals);
    return Literal(std::move(value));
}

std::string FormatPacked(const char* packed, std::int32_t size, int places,
                         const NumberPicture& picture) {
    std::string text = PackedToText(packed, size, places, picture.places);
    // Right-aligns the text in picture.width with spaces; a longer text is returned whole.
    if (static_cast<std::int64_t>(text.size()) < picture.width) {
        text.insert(0, static_cast<std::size_t>(picture.width) - text.size(), ' ');
    }
    return text;
}

bool ParsePacked(std::string_view text, char* packed, std::int32_t size, int places) {
    places = std::max(places, 0);
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '-' || text[i] == '+')) negative = text[i++] == '-';

    std::string mantissa;
    long integerDigits = 0;
    bool sawDigit = false;
    for (; i < text.size() && IsDigit(text[i]); ++i, sawDigit = true) {
        mantissa.push_back(text[i]);
        ++integerDigits;
    }
    if (i < text.size() && text[i] == '.') {
        for (++i; i < text.size() && IsDigit(text[i]); ++i, sawDigit = true) {
            mantissa.push_back(text[i]);
        }
    }
    long exponent = 0;
    // An exponent counts only after at least one digit, and an 'e' without digits gives exponent
    // 0; text after the number is not looked at.
    if (sawDigit && i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        std::size_t j = i + 1;
        bool negativeExponent = false;
        if (j < text.size() && (text[j] == '-' || text[j] == '+')) {
            negativeExponent = text[j++] == '-';
        }
        for (; j < text.size() && IsDigit(text[j]); ++j) {
            exponent = std::min(exponent * 10 + (text[j] - '0'), kExponentLimit);
        }
        if (negativeExponent) exponent = -exponent;
    }

    // Digits of value * 10^places, rounded on the first digit dropped.
    const long keep = integerDigits + exponent + places;
    // keep is the count of mantissa digits left of the point after scaling: "12.345" with places 2
    // has 2 integer digits, so keep is 4 and RoundTo gives "1235", the field's 12.35.
    std::string scaled;
    if (keep > static_cast<long>(mantissa.size())) {
        scaled = mantissa + std::string(static_cast<std::size_t>(keep) - mantissa.size(), '0');
    } else {
        scaled = RoundTo(mantissa, keep);
    }
    const std::size_t first = scaled.find_first_not_of('0');
    scaled = first == std::string::npos ? std::string() : scaled.substr(first);

    const std::size_t capacity = DigitCount(size);
    bool fits = sawDigit;
    // A value with more digits than the field holds keeps only its low-order digits and the call
    // reports false; text with no digit also reports false but stores zero.
    if (scaled.size() > capacity) {
        scaled.erase(0, scaled.size() - capacity);
        fits = false;
    }
    scaled.insert(0, capacity - scaled.size(), '0');

    if (size <= 0) return fits;
    // Zero is always written with the positive sign, even for "-0".
    const unsigned sign = negative && !AllZero(scaled) ? kNegative : kPositive;
    for (std::size_t b = 0; b < static_cast<std::size_t>(size); ++b) {
        const unsigned high = static_cast<unsigned>(scaled[2 * b] - '0');
        // The low nibble of the last byte, at digit index capacity, carries the sign instead of a
        // digit.
        const unsigned low =
            2 * b + 1 < capacity ? static_cast<unsigned>(scaled[2 * b + 1] - '0') : sign;
        packed[b] = static_cast<char>((high << 4) | low);
    }
    return fits;
}

bool PackedIsZero(const char* packed, std::int32_t size) {
    const std::size_t count = DigitCount(size);
    for (std::size_t i = 0; i < count; ++i) {
        const unsigned digit = Nibble(packed, i);
        if (digit != 0 && digit <= 9) return false;
    }
    return true;
}

}  // namespace dbprobe::odbc

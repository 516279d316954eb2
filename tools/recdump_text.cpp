// recdump's text helpers.
#include "recdump_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace recdump {
namespace {

// Both limits must be multiples of 3 and match the ends of the table below: index 0 stands for
// -15, index 5 for 0 and index 9 for 12.
constexpr int kSmallestExponent = -15, kLargestExponent = 12;
constexpr const char* kPrefixes[] = {"f", "p", "n", "µ", "m", "", "k", "M", "G", "T"};

template <class Number>
std::string ShortestOf(Number v) {
    // to_chars writes no terminating zero, so the string's end comes from r.ptr.
    char buffer[64];
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, v);
    return std::string(buffer, r.ptr);
}

// The format must use ".*" for its precision, since digits is passed ahead of the value.
std::string Printed(const char* format, int digits, double v) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, format, digits, v);
    return buffer;
}

// Steps from lead byte to lead byte, taking the number of continuation bytes from the lead's high
// bits. A continuation byte in lead position fails.
bool IsUtf8(const std::string& s) {
    size_t i = 0;
    while (i < s.size()) {
        const auto c = static_cast<unsigned char>(s[i]);
        size_t extra;
        if (c < 0x80)
            extra = 0;
        else if ((c >> 5) == 0x6)
            extra = 1;
        else if ((c >> 4) == 0xE)
            extra = 2;
        else if ((c >> 3) == 0x1E)
            extra = 3;
        else
            return false;
        // A sequence cut short by the end of the string is refused before the loop below reads its
        // missing bytes.
        if (i + extra >= s.size() && extra > 0) return false;
        for (size_t k = 1; k <= extra; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        i += extra + 1;
    }
    return true;
}

// The civil date of a day count since 1970-01-01 (H. Hinnant's algorithm).
struct CivilDate {
    long long year, month, day;
};

CivilDate CivilFromDays(long long days) {
    // Counts from 1 March of year 0, so a leap day falls at the end of its year. Day 0 gives z =
    // 719468, era 4, yoe 369, doy 306 and mp 10: January, hence year 369 + 1600 + 1 = 1970.
    const long long z = days + 719468;
    // Division truncates toward zero; the shift makes it round down, so doe stays within 0 to
    // 146096 for negative z too.
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const long long doe = z - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    return {yoe + era * 400 + (month <= 2 ? 1 : 0), month, doy - (153 * mp + 2) / 5 + 1};
}

constexpr long long kDaysFrom1899To1970 = 25569;

}  // namespace

std::string Shortest(double v) { return ShortestOf(v); }
std::string Shortest(float v) { return ShortestOf(v); }

int PrefixExponent(double v) {
    // Zero has no finite logarithm to convert to int.
    if (v == 0.0) return 0;
    // Rounding down keeps the mantissa at 1 or more: 0.07 gives floor(-0.38) = -1, so exponent -3
    // and 70. The clamp lets it leave that range for extreme sizes.
    const int exponent = static_cast<int>(std::floor(std::log10(std::fabs(v)) / 3.0)) * 3;
    return std::clamp(exponent, kSmallestExponent, kLargestExponent);
}

const char* PrefixOf(int exponent) { return kPrefixes[(exponent - kSmallestExponent) / 3]; }

std::string WithPrefix(double v, const std::string& unit, int digits) {
    v += 0.0;  // no "-0"
    // Infinity and NaN must leave here, before PrefixExponent converts a logarithm to int.
    if (!std::isfinite(v)) return Shortest(v) + (unit.empty() ? "" : " " + unit);
    if (unit.empty()) return Printed("%.*g", digits, v);
    int exponent = PrefixExponent(v);
    std::string mantissa = Printed("%.*g", digits, v / std::pow(10.0, exponent));
    // Rounding may carry into the next prefix (999.96 m -> 1000 m): print it there.
    if (std::fabs(std::strtod(mantissa.c_str(), nullptr)) >= 1000.0 && exponent < kLargestExponent) {
        // Divides v again rather than the rounded text, so no rounding is applied twice. At the
        // largest prefix there is no next one, and the mantissa stays at 1000 or above.
        exponent += 3;
        mantissa = Printed("%.*g", digits, v / std::pow(10.0, exponent));
    }
    return mantissa + " " + PrefixOf(exponent) + unit;
}

std::string WithMinusSign(std::string number) {
    // Only the leading sign changes; the minus inside an exponent such as "1e-05" stays.
    if (!number.empty() && number[0] == '-') return "\u2212" + number.substr(1);
    return number;
}

std::string CalendarText(double days) {
    // The bound also keeps the product below well inside the range of llround.
    if (!std::isfinite(days) || std::fabs(days) > 3.0e6) return "(no valid time)";
    // Rounding to whole seconds before the split lets 23:59:59.7 carry into the next day.
    const long long seconds = std::llround(days * 86400.0);
    long long day = seconds / 86400;
    long long second = seconds % 86400;
    // Times before the epoch leave a negative remainder: -0.25 days is -21600 s, which becomes day
    // -1 at 18:00:00.
    if (second < 0) {
        second += 86400;
        --day;
    }
    const CivilDate date = CivilFromDays(day - kDaysFrom1899To1970);
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02lld-%02lld %02lld:%02lld:%02lld", date.year, date.month, date.day,
                  second / 3600, second / 60 % 60, second % 60);
    return buffer;
}

std::string Plural(long long n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string AsUtf8(const std::string& s) {
    // The choice is made for the whole string: one malformed byte makes every byte read as
    // Latin-1.
    if (IsUtf8(s)) return s;
    std::string out;
    for (const char ch : s) {
        const auto c = static_cast<unsigned char>(ch);
        if (c < 0x80) {
            out += ch;
        } else {
            // A Latin-1 byte equals its code point, so two bytes suffice: 0xB5 becomes 0xC2 0xB5.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

std::string JsonString(const std::string& raw) {
    std::string out = "\"";
    for (const char ch : AsUtf8(raw)) {
        const auto c = static_cast<unsigned char>(ch);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += ch;
        } else if (c < 0x20) {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\u%04x", c);
            out += buffer;
        } else {
            out += ch;
        }
    }
    return out + "\"";
}

std::string XmlText(const std::string& raw) {
    std::string out;
    // Working bytewise is sound because no byte of a multibyte UTF-8 sequence equals an ASCII
    // character.
    for (const char ch : AsUtf8(raw)) {
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&apos;"; break;
            default:
                // Control characters other than tab are not allowed in XML 1.0.
                if (static_cast<unsigned char>(ch) >= 0x20 || ch == '\t') out += ch;
        }
    }
    return out;
}

std::string CsvField(const std::string& raw) {
    const std::string s = AsUtf8(raw);
    if (s.find_first_of(",\"\n") == std::string::npos) return s;
    std::string out = "\"";
    // Inside a quoted field a quote is doubled: a"b becomes "a""b".
    for (const char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

std::string JsonValue(const Value& value) {
    struct Visitor {
        std::string operator()(std::monostate) const { return "null"; }
        std::string operator()(int64_t x) const { return std::to_string(x); }
        // JSON has no infinity or NaN, so they become null, also within lists, whose elements pass
        // through this overload.
        std::string operator()(double x) const { return std::isfinite(x) ? Shortest(x) : "null"; }
        // Widening to double first would print 0.1f as 0.10000000149011612.
        std::string operator()(float x) const { return std::isfinite(x) ? Shortest(x) : "null"; }
        std::string operator()(const std::string& x) const { return JsonString(x); }
        std::string operator()(const std::vector<double>& x) const {
            std::string out = "[";
            for (size_t i = 0; i < x.size(); ++i) out += (i ? ", " : "") + (*this)(x[i]);
            return out + "]";
        }
    };
    return std::visit(Visitor{}, value.v);
}

std::string PlainValue(const Value& value) {
    // Strings skip both escaping and the UTF-8 conversion of JsonString.
    if (const auto* s = std::get_if<std::string>(&value.v)) return "\"" + *s + "\"";
    return JsonValue(value);
}

}  // namespace recdump

#include "tl_words.h"

namespace tiller {

std::string Quoted(std::string_view path) {
    std::string quoted = "\"";
    quoted.append(path);
    quoted.append("\"");
    return quoted;
}

std::string Grouped(uint64_t n) {
    const std::string digits = std::to_string(n);
    std::string grouped;
    for (size_t k = 0; k < digits.size(); ++k) {
        if (k > 0 && (digits.size() - k) % 3 == 0) grouped += ',';
        grouped += digits[k];
    }
    return grouped;
}

std::string Counted(uint64_t n, std::string_view singular, std::string_view plural) {
    return Grouped(n) + " " + std::string(n == 1 ? singular : plural);
}

std::string Ordinal(uint64_t k) {
    const uint64_t n = k + 1;
    const char* suffix = "th";
    if (n % 100 < 11 || n % 100 > 13) {
        if (n % 10 == 1) suffix = "st";
        if (n % 10 == 2) suffix = "nd";
        if (n % 10 == 3) suffix = "rd";
    }
    return Grouped(n) + suffix;
}

}  // namespace tiller

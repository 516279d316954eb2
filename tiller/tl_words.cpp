/*
 * Builds pieces of message text: paths in quotes, copied without escaping, and counts with their
 * noun.
 */
#include "tl_words.h"

namespace tiller {

std::string Quoted(std::string_view path) {
    std::string quoted = "\"";
    quoted.append(path);
    quoted.append("\"");
    return quoted;
}

std::string Counted(uint64_t n, std::string_view singular, std::string_view plural) {
    // Zero takes the plural, as in "0 bytes".
    return Grouped(n) + " " + std::string(n == 1 ? singular : plural);
}

}  // namespace tiller

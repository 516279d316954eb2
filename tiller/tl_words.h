// How Tiller's messages write what they name: paths in double quotes, counts and positions with their digits
// grouped, and items of a list by ordinal ("the 2nd segment"), never by a bare index, so that a program that
// numbers from 1 and one that numbers from 0 can both repeat a message as it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Text.h"

namespace tiller {

// "/data/cell.dat" with its double quotes.
std::string Quoted(std::string_view path);
using heka::Grouped;  // 4096 as "4,096"
using heka::Ordinal;  // index 1 as "2nd"
// A count with its noun, singular or plural: "1 byte", "4,096 bytes".
std::string Counted(uint64_t n, std::string_view singular, std::string_view plural);

}  // namespace tiller

// How Tiller's messages write what they name: paths in double quotes, counts and positions with their digits
// grouped, and items of a list by ordinal ("the 2nd segment"), never by a bare index, so that a program that
// numbers from 1 and one that numbers from 0 can both repeat a message as it is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tiller {

// "/data/cell.dat" with its double quotes.
std::string Quoted(std::string_view path);
// 4096 as "4,096".
std::string Grouped(uint64_t n);
// A count with its noun, singular or plural: "1 byte", "4,096 bytes".
std::string Counted(uint64_t n, std::string_view singular, std::string_view plural);
// The position of the item at index k (from 0) as an ordinal: 0 as "1st", 1 as "2nd", 11 as "12th".
std::string Ordinal(uint64_t k);

}  // namespace tiller

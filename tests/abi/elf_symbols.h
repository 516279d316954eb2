// What a shared library shows the dynamic linker, read from its ELF file: defined dynamic symbols, SONAME and
// the symbolic-binding flag.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace abitest {

struct DynamicSymbol {
    std::string name;
    unsigned type;     // STT_*
    unsigned binding;  // STB_*
    bool operator<(const DynamicSymbol& other) const { return name < other.name; }
};

struct ElfDynamicInfo {
    std::vector<DynamicSymbol> defined;  // symbols of the dynamic table with a section (not undefined)
    std::string soname;
    bool symbolic = false;  // DT_SYMBOLIC, or DF_SYMBOLIC in DT_FLAGS
    bool nodelete = false;  // DF_1_NODELETE in DT_FLAGS_1: the library could never be unloaded
};

// Reads the 64-bit ELF file at path; throws std::runtime_error when it is not one.
ElfDynamicInfo ReadElfDynamicInfo(const std::string& path);

std::set<std::string> Names(const std::vector<DynamicSymbol>& symbols);

}  // namespace abitest

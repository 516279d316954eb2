/*
 * Copies the whole library into memory, then walks its section headers and gathers what the
 * dynamic symbol table and the dynamic section say. Fixed-size records are taken by file offset
 * through At, and names through StringAt, from the string section that the table's sh_link
 * selects. A path that cannot be opened gives an empty buffer, so the read of the ELF header at
 * offset 0 already throws.
 */
#include "elf_symbols.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace abitest {
namespace {

template <class T>
T At(const std::vector<char>& file, uint64_t offset) {
    // The offset is checked first so that the subtraction cannot wrap: in a 100-byte file, offset
    // 96 leaves 4 bytes, too few for an 8-byte T.
    if (offset > file.size() || file.size() - offset < sizeof(T)) throw std::runtime_error("ELF read past the end");
    T value;
    // Copied rather than cast, because a file offset need not be aligned for T.
    std::memcpy(&value, file.data() + offset, sizeof(T));
    return value;
}

std::string StringAt(const std::vector<char>& file, const Elf64_Shdr& strings, uint64_t index) {
    if (index >= strings.sh_size) throw std::runtime_error("ELF string index out of range");
    const uint64_t start = strings.sh_offset + index;
    const void* end = std::memchr(file.data() + start, 0, strings.sh_size - index);
    if (end == nullptr) throw std::runtime_error("ELF string not terminated");
    return std::string(file.data() + start, static_cast<const char*>(end));
}

}  // namespace

ElfDynamicInfo ReadElfDynamicInfo(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    const std::vector<char> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto header = At<Elf64_Ehdr>(file, 0);
    if (std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0 || header.e_ident[EI_CLASS] != ELFCLASS64)
        throw std::runtime_error(path + " is not a 64-bit ELF file");
    std::vector<Elf64_Shdr> sections(header.e_shnum);
    for (size_t k = 0; k < sections.size(); ++k)
        sections[k] = At<Elf64_Shdr>(file, header.e_shoff + k * header.e_shentsize);

    ElfDynamicInfo info;
    for (const Elf64_Shdr& section : sections) {
        if (section.sh_type == SHT_DYNSYM) {
            const Elf64_Shdr& strings = sections.at(section.sh_link);
            // Starts at 1 because entry 0 of an ELF symbol table is the reserved null symbol.
            for (uint64_t k = 1; k < section.sh_size / sizeof(Elf64_Sym); ++k) {
                const auto symbol = At<Elf64_Sym>(file, section.sh_offset + k * sizeof(Elf64_Sym));
                if (symbol.st_shndx == SHN_UNDEF) continue;
                // Section symbols (local, no name), which ARM64's linker puts there for relocations, bind no name.
                if (ELF64_ST_TYPE(symbol.st_info) == STT_SECTION && ELF64_ST_BIND(symbol.st_info) == STB_LOCAL)
                    continue;
                info.defined.push_back({StringAt(file, strings, symbol.st_name),
                                        static_cast<unsigned>(ELF64_ST_TYPE(symbol.st_info)),
                                        static_cast<unsigned>(ELF64_ST_BIND(symbol.st_info))});
            }
        }
        if (section.sh_type == SHT_DYNAMIC) {
            const Elf64_Shdr& strings = sections.at(section.sh_link);
            // Runs to the end of the section instead of stopping at DT_NULL; the null entries
            // match none of the tags below.
            for (uint64_t k = 0; k < section.sh_size / sizeof(Elf64_Dyn); ++k) {
                const auto entry = At<Elf64_Dyn>(file, section.sh_offset + k * sizeof(Elf64_Dyn));
                if (entry.d_tag == DT_SONAME) info.soname = StringAt(file, strings, entry.d_un.d_val);
                // Older linkers' own tag and the DT_FLAGS bit mean the same, so either one sets
                // the flag.
                if (entry.d_tag == DT_SYMBOLIC) info.symbolic = true;
                if (entry.d_tag == DT_FLAGS && (entry.d_un.d_val & DF_SYMBOLIC) != 0) info.symbolic = true;
                if (entry.d_tag == DT_FLAGS_1 && (entry.d_un.d_val & DF_1_NODELETE) != 0) info.nodelete = true;
            }
        }
    }
    return info;
}

// Equal names fall together here, so a caller looking for duplicates must compare with the size of
// the vector.
std::set<std::string> Names(const std::vector<DynamicSymbol>& symbols) {
    std::set<std::string> names;
    for (const DynamicSymbol& s : symbols) names.insert(s.name);
    return names;
}

}  // namespace abitest

/*
 * Makes a uniquely named directory, joins file names to its path, and deletes the whole tree when
 * the object goes.
 */
#include "scratch_dir.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace heka_test {

namespace fs = std::filesystem;

ScratchDir::ScratchDir(const std::string& prefix) {
    std::string pattern = (fs::path(::testing::TempDir()) / (prefix + "_XXXXXX")).string();
    // mkdtemp replaces the X's in place, so it needs a writable buffer, and pattern then holds the
    // real name.
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed for " + pattern);
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    // The error_code overload reports failure without throwing, which a destructor must not do.
    std::error_code ignored;
    fs::remove_all(path_, ignored);
}

std::string ScratchDir::file(const std::string& name) const { return (fs::path(path_) / name).string(); }

std::string ScratchDir::write(const std::string& name, const rw::Bytes& bytes) const {
    const std::string full = file(name);
    rw::writeFile(full, bytes);
    return full;
}

rw::Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return rw::Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string ReadText(const std::string& path) {
    const rw::Bytes bytes = ReadBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace heka_test

// The command that starts a program of this build, as its words: the program and its arguments, behind the
// emulator's words where the build's programs run under an emulator (HEKA_TEST_EMULATOR, words separated by '|': the
// ARM64 build's qemu-aarch64 and its options; the system would not start such a program by itself).
#pragma once

#include <algorithm>
#include <string>
#include <vector>

namespace heka_test {

inline std::vector<std::string> ProgramCommand(const std::string& program, const std::vector<std::string>& arguments) {
    std::vector<std::string> command;
#ifdef HEKA_TEST_EMULATOR
    const std::string words = HEKA_TEST_EMULATOR;
    for (size_t start = 0; start <= words.size();) {
        const size_t end = std::min(words.find('|', start), words.size());
        command.push_back(words.substr(start, end - start));
        start = end + 1;
    }
#endif
    command.push_back(program);
    command.insert(command.end(), arguments.begin(), arguments.end());
    return command;
}

}  // namespace heka_test

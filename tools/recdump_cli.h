// recdump's command line: the commands, their options and their help.
#pragma once

#include <cstdint>
#include <map>
#include <string>

namespace recdump {

struct Options {
    std::string command;  // "info", "tree", "export", "plot", or "version"
    std::string file;
    std::map<std::string, std::string> values;  // option name without dashes -> value; "o" is -o / --output
    bool json = false, points = false, stimulus = false, help = false;
};

// Reads the command line; a wrong one ends with a usage error.
Options ParseCommandLine(int argc, char** argv);

// The help of a command, or recdump's own for any other word.
const char* HelpText(const std::string& command);

// A whole number option; `required` ends with a usage error when it is missing, else it is `fallback`.
uint32_t NumberOption(const Options& o, const std::string& name, bool required, uint32_t fallback = 1);
// A finite real number option, `fallback` when missing.
double RealOption(const Options& o, const std::string& name, double fallback);
// The file that -o names; a usage error when there is none.
std::string OutputOption(const Options& o);

}  // namespace recdump

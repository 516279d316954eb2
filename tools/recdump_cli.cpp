// recdump's command line and help.
#include "recdump_cli.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <vector>

#include "recdump_failure.h"

namespace recdump {
namespace {

// The options each command takes.
const std::map<std::string, std::vector<std::string>> kCommandOptions = {
    {"info", {}},
    {"tree", {"json"}},
    {"export",
     {"group", "series", "sweep", "trace", "points", "compression", "factor", "format", "stimulus", "channel", "o"}},
    {"plot", {"group", "series", "sweep", "trace", "stimulus", "channel", "o"}},
};

// The options that are switches rather than taking a value, or null for an option that takes one.
bool* SwitchOf(Options& o, const std::string& name) {
    // Each name here must also stand in kCommandOptions for the commands that take it, as that
    // list is checked first. The pointer leads into o itself, so setting it sets the field.
    if (name == "json") return &o.json;
    if (name == "points") return &o.points;
    if (name == "stimulus") return &o.stimulus;
    // Null sends the caller on to find a value, which ends up in o.values instead of a field.
    return nullptr;
}

const char kMainHelp[] =
    "usage: recdump COMMAND FILE [OPTIONS]\n"
    "\n"
    "Look at a HEKA patch-clamp recording, read with Tiller: a PatchMaster recording (a bundle .dat, or a .dat\n"
    "with .pul/.pgf beside it) or a Pulse data set (.dat, .pul, .pgf). FILE may also name a .pul, .pgf or .amp\n"
    "file; the .dat beside it is read.\n"
    "\n"
    "commands:\n"
    "  info FILE            the tree as an outline: groups, series, the traces of each series' first sweep\n"
    "  tree FILE [--json]   every group, series, sweep and trace with the value of every parameter export\n"
    "  export FILE ...      samples or time-value points of a sweep, a series or a group, or their stimulus,\n"
    "                       as CSV or .npy\n"
    "  plot FILE ...        an SVG plot of a sweep or of all sweeps of a series, with their stimulus under them\n"
    "\n"
    "Groups, series, sweeps and traces are numbered from 1, as the outline shows them.\n"
    "`recdump COMMAND --help` describes a command. Exit status: 0 done, 1 the recording, an index or the\n"
    "output could not be handled (one line on standard error says why), 2 a wrong command line.\n";

const char kInfoHelp[] =
    "usage: recdump info FILE\n"
    "\n"
    "Prints the recording's format and the library that reads it, the recording's file name and start, the\n"
    "number of stimulation records and amplifier series, and an outline: each group (label, start as a date and\n"
    "time), each series (name, sweeps, traces, sampling rate, recording mode, gain, holding level) and the traces\n"
    "of its first sweep (name, units, points, range).\n";

const char kTreeHelp[] =
    "usage: recdump tree FILE [--json]\n"
    "\n"
    "Prints the whole tree: one object per group, series, sweep and trace holding the value of every parameter\n"
    "export of Fenwick (PatchMaster) or Halyard (Pulse), keyed by the export's name (GetSeriesSamplingRate,\n"
    "GetSweepTime, ...). A series' \"traces\" list holds its trace-dependent exports (those that report on the\n"
    "trace of interest), one entry per trace; a sweep's \"traces\" list holds each trace's exports and the\n"
    "sweep's exports with that trace as the trace of interest. Markers and times use time base 0. \"number\"\n"
    "counts from 1. A value that the recording holds no record for is null: the trace values of a series\n"
    "without sweeps, or of a trace that its first sweep lacks.\n"
    "\n"
    "  --json   JSON for scripts (default: an indented text listing of the same values)\n";

// The defaults named here are set in Export and FormatOf, not by the parser: compression 1, factor
// 1, and the format taken from OUT's extension. A change there has to be made in this text too.
const char kExportHelp[] =
    "usage: recdump export FILE --group G [--series S [--sweep W]] --trace T [--stimulus [--channel C]]\n"
    "                       [--points] [--compression N] [--factor F] [--format csv|npy] -o OUT\n"
    "\n"
    "Writes the samples of trace T of sweep W, of every sweep of series S, or of every series of group G, sweep\n"
    "after sweep, as Tiller's loaders give them: physical values in the trace's units. Every sweep of the\n"
    "series or group must hold trace T.\n"
    "\n"
    "  --stimulus        the stimulus instead: the command of each sweep rebuilt from the stimulus tree, one\n"
    "                    value per sample of the sweep, in the units the stimulus stores (volts for a voltage\n"
    "                    clamp's command; the CSV header names no unit where it is not known). Every sweep's\n"
    "                    stimulus must rebuild: Pulse data sets and segments such as sines end the export\n"
    "                    with Tiller's status and message.\n"
    "  --channel C       the stimulus channel, from 1 (default: the channel that drove trace T, else 1)\n"
    "  --points          time-value points: the time in seconds from the first sweep of the recording, then the\n"
    "                    value (the stimulus takes the times of trace T)\n"
    "  --compression N   average every N raw samples into one value (default 1)\n"
    "  --factor F        multiply every value by F (default 1; 1e12 gives pA from A, 1e3 mV from V)\n"
    "  --format FMT      csv: a header line naming the units, then one value or \"time,value\" per line;\n"
    "                    npy: a NumPy array of doubles, 1-D for values, N x 2 for points.\n"
    "                    Default: from OUT's extension, which must be the format's if it is .csv or .npy.\n"
    "  -o, --output OUT  the file to write, OUT.csv or OUT.npy (\"-\" for standard output, CSV only)\n"
    "\n"
    "Exports of more than a few million samples show a progress bar when standard error is a terminal.\n";

const char kPlotHelp[] =
    "usage: recdump plot FILE --group G --series S [--sweep W] --trace T [--stimulus [--channel C]] -o OUT.svg\n"
    "\n"
    "Draws trace T of sweep W, or of all sweeps of series S overlaid on one time axis (time from each sweep's\n"
    "start), as an SVG picture with axes, tick labels in the trace's units, the series' name as title and a\n"
    "legend of the sweeps. The legend gives each sweep the level of the first stimulus segment whose level\n"
    "changes from sweep to sweep in the series, else the duration of the first whose duration changes, else\n"
    "the sweep's stimulus voltage (also where the stimulus does not rebuild). Open OUT.svg in a browser, or in any\n"
    "program that shows SVG pictures; OUT must end in .svg (\"-\" writes the picture to standard output).\n"
    "\n"
    "  --stimulus   a second panel under the response: each sweep's command, rebuilt from the stimulus tree,\n"
    "               on the same time axis. Every sweep's stimulus must rebuild: Pulse data sets and segments\n"
    "               such as sines end the plot with Tiller's status and message.\n"
    "  --channel C  the stimulus channel, from 1, of the panel and the legend (default: the channel that drove\n"
    "               trace T, else 1)\n";

// Callers go straight on after this call without a return, so it must not come back, and neither
// must UsageError. arg is shown as typed, with any =value.
[[noreturn]] void UnknownOption(const Options& o, const std::string& arg) {
    UsageError("unknown option " + arg + " for " + o.command + "; see `recdump " + o.command + " --help`");
}

// An option's name (without dashes, "o" for -o and --output) and, for --name=value, its value.
struct OptionWord {
    std::string name, value;
    // Tells "--output=", an empty value, from "--output", whose value is the next word.
    bool hasValue = false;
};

// Splits one word without looking at the words after it: "--factor=1e12" gives name "factor",
// value "1e12" and hasValue true, while "--factor" gives the name alone. Whether the command takes
// the option is left to ReadCommandArguments.
OptionWord ReadOptionWord(const Options& o, const std::string& arg) {
    OptionWord word;
    // Only the exact word "-o" is a short option here. "-oOUT" or "-o=OUT" fails the "--" test
    // below and is refused as unknown.
    if (arg == "-o") {
        word.name = "o";
        return word;
    }
    // With a start position of 0, rfind can match only at the beginning, so this is a prefix test.
    if (arg.rfind("--", 0) != 0) UnknownOption(o, arg);
    word.name = arg.substr(2);
    // The first '=' splits the word, so a value may hold more of them: "--output=a=b.csv" names
    // the file "a=b.csv".
    const size_t eq = word.name.find('=');
    if (eq != std::string::npos) {
        word.value = word.name.substr(eq + 1);
        word.name = word.name.substr(0, eq);
        word.hasValue = true;
    }
    // Both spellings must become "o" before the lookup, because kCommandOptions and OutputOption
    // know only that name.
    if (word.name == "output") word.name = "o";
    return word;
}

// A lone "-" and an empty word are not options and fall to the FILE argument. The value of an
// option never gets this test when it is a word of its own, so "-o -" and "--factor -2" work.
bool IsOption(const std::string& arg) { return arg.size() > 1 && arg[0] == '-' && arg != "-"; }

// Reads the options and the file of a command from args[first] on.
void ReadCommandArguments(Options& o, const std::vector<std::string>& args, size_t first) {
    // at() throws for a command that is not in the table; ParseCommandLine has ruled that out
    // before it calls this.
    const std::vector<std::string>& allowed = kCommandOptions.at(o.command);
    for (size_t i = first; i < args.size(); ++i) {
        const std::string& arg = args[i];
        if (arg == "--help" || arg == "-h") {
            // Reading goes on after --help, so a later wrong option still ends with a usage error
            // instead of the help.
            o.help = true;
            continue;
        }
        if (!IsOption(arg)) {
            // An empty o.file stands for "no file yet", which is why a second name can be caught
            // here.
            if (!o.file.empty()) UsageError("more than one file given: " + o.file + " and " + arg);
            o.file = arg;
            continue;
        }
        OptionWord word = ReadOptionWord(o, arg);
        // The check comes before any value is taken and uses the command's own list: "--json" is
        // known to SwitchOf, yet export refuses it here.
        if (std::find(allowed.begin(), allowed.end(), word.name) == allowed.end()) UnknownOption(o, arg);
        if (bool* on = SwitchOf(o, word.name)) {
            // A switch is either there or not, so "--points=0" is an error and does not turn the
            // switch off.
            if (word.hasValue) UsageError("--" + word.name + " takes no value");
            *on = true;
            continue;
        }
        if (!word.hasValue) {
            if (i + 1 >= args.size()) UsageError(arg + " needs a value");
            // The next word is taken whatever it looks like, even "--help", and ++i keeps the loop
            // from reading it again as an option or a file.
            word.value = args[++i];
        }
        // An option given twice keeps its last value. Values stay text here; NumberOption,
        // RealOption and OutputOption check them when a command asks for them.
        o.values[word.name] = word.value;
    }
}

}  // namespace

// Settles the words that need no FILE first, then the command, then its arguments. argc must be at
// least 1, since the range starts after the program's name. Missing options such as -o are not
// noticed here but when the command runs, which is after Run has opened the recording.
Options ParseCommandLine(int argc, char** argv) {
    Options o;
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) UsageError("no command given; `recdump --help` lists the commands");
    if (args[0] == "--help" || args[0] == "-h" || args[0] == "help") {
        o.help = true;
        // The word after "help" is not checked: HelpText answers an unknown one with the main
        // help. After "--help" or "-h" further words are ignored.
        if (args.size() > 1 && args[0] == "help") o.command = args[1];
        return o;
    }
    o.command = args[0];
    if (o.command == "--version") {
        // Run looks for "version" without dashes. That word is not in kCommandOptions, so typing
        // it as a command is refused below.
        o.command = "version";
        return o;
    }
    if (kCommandOptions.count(o.command) == 0)
        UsageError("unknown command \"" + o.command + "\"; `recdump --help` lists the commands");
    ReadCommandArguments(o, args, 1);
    // A request for help is the one case in which a command may lack its FILE.
    if (!o.help && o.file.empty()) UsageError(o.command + " needs a FILE; see `recdump " + o.command + " --help`");
    return o;
}

// The texts are static arrays, so the pointer stays valid and is not to be freed. An empty
// command, as after a bare --help, gets the main help.
const char* HelpText(const std::string& command) {
    if (command == "info") return kInfoHelp;
    if (command == "tree") return kTreeHelp;
    if (command == "export") return kExportHelp;
    if (command == "plot") return kPlotHelp;
    return kMainHelp;
}

// Zero passes, so a caller that cannot use it must test for it, as Export does for --compression.
// The fallback is returned as it is, without any check.
uint32_t NumberOption(const Options& o, const std::string& name, bool required, uint32_t fallback) {
    const auto it = o.values.find(name);
    if (it == o.values.end()) {
        if (required) UsageError(o.command + " needs --" + name + "; see `recdump " + o.command + " --help`");
        return fallback;
    }
    uint32_t n = 0;
    const char* first = it->second.data();
    const char* last = first + it->second.size();
    // from_chars takes digits only, with no leading space or sign. "12x" stops at the x, so r.ptr
    // is not last; "-1" and an empty value give an error code, and so does 4294967296, which is
    // one too many for 32 bits.
    const auto r = std::from_chars(first, last, n);
    if (r.ec != std::errc() || r.ptr != last)
        UsageError("--" + name + " needs a whole number, not \"" + it->second + "\"");
    return n;
}

double RealOption(const Options& o, const std::string& name, double fallback) {
    const auto it = o.values.find(name);
    if (it == o.values.end()) return fallback;
    char* end = nullptr;
    // strtod takes more than plain decimals, including leading spaces and "inf" or "nan". isfinite
    // turns those last two away, and also "1e999", which overflows to infinity. The test for an
    // empty value is needed because end would then point at the terminator, as after a complete
    // number. Zero and negative numbers pass.
    const double v = std::strtod(it->second.c_str(), &end);
    if (it->second.empty() || *end != '\0' || !std::isfinite(v))
        UsageError("--" + name + " needs a number, not \"" + it->second + "\"");
    return v;
}

std::string OutputOption(const Options& o) {
    const auto it = o.values.find("o");
    // "--output=" stores an empty name, which counts as missing. "-" is returned unchanged, and
    // FormatOf takes it as CSV unless --format says otherwise.
    if (it == o.values.end() || it->second.empty())
        UsageError(o.command + " needs -o OUT; see `recdump " + o.command + " --help`");
    return it->second;
}

}  // namespace recdump

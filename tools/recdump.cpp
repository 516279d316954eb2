// recdump: look at a HEKA recording from the shell. It reads PatchMaster recordings and Pulse data sets through
// Tiller, which finds the layout of the files itself, and uses Tiller only through its public C interface.
//
// The command line and its help are in recdump_cli; each command is a file of its own (recdump_info,
// recdump_tree, recdump_export, recdump_plot) over the one view of an open recording (recdump_recording).
#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include "recdump_cli.h"
#include "recdump_commands.h"
#include "recdump_failure.h"
#include "recdump_recording.h"

#ifndef RECDUMP_VERSION
#define RECDUMP_VERSION "unknown"
#endif

namespace recdump {
namespace {

// Opens the recording, or ends the command saying why it did not open.
std::unique_ptr<Recording> Open(const std::string& path) {
    OpenResult opened = OpenRecording(path);
    if (!opened.recording) Fail(DescribeOpenFailure(opened.error));
    return std::move(opened.recording);
}

void RunCommand(const Options& o, const Recording& rec) {
    if (o.command == "info")
        PrintInfo(rec, o.file);
    else if (o.command == "tree")
        PrintTree(rec, o.file, o.json);
    else if (o.command == "export")
        Export(rec, o);
    else if (o.command == "plot")
        Plot(rec, o);
}

int Run(int argc, char** argv) {
    const Options o = ParseCommandLine(argc, argv);
    if (o.command == "version") {
        std::printf("recdump %s\n", RECDUMP_VERSION);
        return 0;
    }
    if (o.help) {
        std::fputs(HelpText(o.command), stdout);
        return 0;
    }
    RunCommand(o, *Open(o.file));
    if (std::fflush(stdout) != 0) Fail(std::string("cannot write standard output: ") + std::strerror(errno));
    return 0;
}

}  // namespace
}  // namespace recdump

int main(int argc, char** argv) {
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);  // exports to standard output are bytes, not text
#endif
    try {
        return recdump::Run(argc, argv);
    } catch (const recdump::Fatal& f) {
        std::fflush(stdout);
        std::fprintf(stderr, "recdump: %s\n", f.message.c_str());
        return f.status;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "recdump: %s\n", e.what());
        return recdump::kExitFailure;
    }
}

// recdump's four commands, each over an open recording.
#pragma once

#include <string>

#include "recdump_cli.h"
#include "recdump_recording.h"

namespace recdump {

// info: the format, the recording's name and start, and an outline of groups, series and first sweeps' traces.
void PrintInfo(const Recording& rec, const std::string& path);
// tree: every record with the value of every parameter export, as JSON or as an indented listing.
void PrintTree(const Recording& rec, const std::string& path, bool json);
// export: one trace of a sweep, a series or a group as CSV or .npy.
void Export(const Recording& rec, const Options& o);
// plot: one trace of a sweep or of every sweep of a series as an SVG picture.
void Plot(const Recording& rec, const Options& o);

// The name under which recdump reads recordings ("read with Tiller").
inline constexpr char kLibraryName[] = "Tiller";

}  // namespace recdump

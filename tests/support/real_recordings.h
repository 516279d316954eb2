// The real recordings of tests/data/recordings (README there) and the demo files of examples/: their names, the
// originals' full names, and copies of them in a scratch directory. Tests open copies only: the libraries hold
// the files they open, some of them exclusively, and tests running at the same time must never compete for one.
#pragma once

#include <string>
#include <vector>

#include "scratch_dir.h"

namespace heka_test {

// The real PatchMaster recordings: ehp-1.dat, pv-test_singleFP.dat, pv-190604s1c2r1.dat.
const std::vector<std::string>& RealRecordings();
// The demo files: the PatchMaster bundle demo.dat, and the Pulse data set pulse_demo.dat, .pul and .pgf.
const std::vector<std::string>& DemoFiles();

std::string RealRecordingPath(const std::string& name);
std::string DemoPath(const std::string& name);

// A recording's file name as the name of a test: up to its first '.', letters and digits, everything else '_'.
std::string RecordingTestName(const std::string& file);

// Copies source into dir, under name or else its own file name, readable and writable by its owner (replacing
// any file of that name), and returns the copy's full name.
std::string CopyInto(const ScratchDir& dir, const std::string& source, const std::string& name = "");

// Copies of every real recording, of every demo file, in dir: the copies' full names, in the order above.
std::vector<std::string> CopyRealRecordings(const ScratchDir& dir);
std::vector<std::string> CopyDemoFiles(const ScratchDir& dir);

}  // namespace heka_test

// One open Pulse data set: its data file, pulse tree and stimulus list, how they are loaded, and where each
// trace's samples lie.
#pragma once

#include <cstdint>
#include <string>

#include "DataFile.h"
#include "ErrorState.h"
#include "SampleLoop.h"
#include "halyard.h"
#include "pl_pgfDef.h"
#include "pl_pulDef.h"

namespace halyard {

// Trivially destructible with a constant initial state (Halyard's default instance is one); its owner releases it.
struct Recording {
    heka::KeptDataFile dataFile;
    PulseTree pulse;
    StimulusTree stim;
};

// Opens the data file; nothing is read from it until samples load. False with code 7 when it cannot be opened.
bool OpenDataFile(Recording& recording, heka::ErrorState& errors, const std::string& name,
                  heka::FileLock lock = heka::FileLock::Exclusive);
// Loads a stimulus tree file, replacing the list (every series loses its link into the old one); the address of
// the list's array reference, or null with codes 6, 10, 17 or 20.
TStimulationRecord** LoadPGFFile(Recording& recording, heka::ErrorState& errors, const std::string& name,
                                 heka::FileLock lock = heka::FileLock::Exclusive);
// Releases the stimulus list; series of a loaded pulse tree lose their link into it.
void ReleaseStimList(Recording& recording);
// Loads the sibling ".pgf" file (its name cut to nameLimit bytes), then the pulse tree of name, then links every
// series to its stimulation and computes each sweep's voltage; the group-list reference, or null with codes 5,
// 9 or those of LoadPGFFile.
TGroupRecord** LoadPulFile(Recording& recording, heka::ErrorState& errors, const std::string& name,
                           heka::FileLock lock = heka::FileLock::Exclusive, size_t nameLimit = heka::kMaxText);
// Closes the data file and releases both trees and their headers.
void ReleaseRecording(Recording& recording);

// Where trace t of a sweep lies: an optional leading block, trace 0 and an optional trace 1, PointCount 16-bit
// samples each, with the caller's conversion factor.
heka::SampleRun RunOf(const Recording& recording, const TSweepRecord& sweep, uint32_t trace, double factor);
// The sampling interval of the series' stimulation; 0 when the series has no usable link.
double IntervalOf(const TSeriesRecord* series);
// The time axis of a sweep's points: counted from the start of the reference sweep of the time base.
heka::TimeAxis PointAxis(const PulseTree& tree, int32_t timeBase, const TGroupRecord* group,
                         const TSeriesRecord* series, const TSweepRecord* sweep);

// The loaders of the compatibility interface, with the codes of Halyard's loader exports.
int32_t LoadSweepAtCursor(const Recording& recording, heka::Session& session, heka::SampleReader& reader, bool points,
                          double** cursor, uint32_t g, uint32_t s, uint32_t w, uint32_t t, uint32_t compression,
                          double factor);
int32_t LoadSeriesAtCursor(const Recording& recording, heka::Session& session, heka::SampleReader& reader, bool points,
                           double** cursor, uint32_t g, uint32_t s, uint32_t t, uint32_t compression, double factor);
int32_t LoadGroupAtCursor(const Recording& recording, heka::Session& session, heka::SampleReader& reader, bool points,
                          double** cursor, uint32_t g, uint32_t t, uint32_t compression, double factor);

}  // namespace halyard

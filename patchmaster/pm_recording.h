// One open PatchMaster recording: its data file, bundle header and trees, how it is opened in either layout, and
// where each trace's samples lie.
#pragma once

#include <cstdint>
#include <string>

#include "DataFile.h"
#include "ErrorState.h"
#include "SampleLoop.h"
#include "fenwick.h"
#include "pm_ampDef.h"
#include "pm_pgfDef.h"
#include "pm_pulDef.h"

namespace fenwick {

inline constexpr size_t kBundleHeaderStart = 8;
inline constexpr size_t kBundleHeaderSize = 248;  // file bytes 8 to 255

// Trivially destructible with a constant initial state (Fenwick's default instance is one); its owner releases it.
struct Recording {
    heka::KeptDataFile dataFile;
    uint8_t bundleHeader[kBundleHeaderSize];
    PulseTree pulse;
    StimulusTree stim;
    AmplifierTree amp;
};

// How a recording's files are opened: the lock they are held with, and the longest sibling file name derived
// from the data file's name (Fenwick's names have at most 255 bytes and so have their siblings).
// A bundle's pulse tree that fails to load and leaves no group is reported as code 18 (message unchanged) by
// Fenwick; the handle library keeps the loader's own code and message instead.
struct OpenOptions {
    heka::FileLock lock = heka::FileLock::Exclusive;
    size_t siblingNameLimit = heka::kMaxText;
    bool keepPulseTreeFailure = false;
};

// Opens the recording's data file and loads its trees: from the bundle's items when the file starts with "DAT2",
// otherwise from the sibling ".pgf" and ".pul" files. False when that fails, with the failure's code stored.
bool OpenRecording(Recording& recording, heka::ErrorState& errors, const std::string& name,
                   const OpenOptions& options = {});
// Closes the data file and releases every tree and tree header.
void ReleaseRecording(Recording& recording);

// Where and how the samples of a trace of the recording are stored, with the caller's conversion factor.
heka::SampleRun RunOf(const Recording& recording, const TpmTraceRecord& trace, double factor);
// The time axis of a trace's points: counted from the start of the reference sweep of the time base.
heka::TimeAxis PointAxis(const PulseTree& tree, int32_t timeBase, const TpmGroupRecord* group,
                         const TpmSeriesRecord* series, const TpmSweepRecord* sweep, const TpmTraceRecord& trace);

// The loaders of the compatibility interface: trace t of one sweep, of every sweep of a series, or of every
// series of a group, as values or points at the caller's cursor, with the codes of Fenwick's loader exports.
int32_t LoadSweepAtCursor(const Recording& recording, heka::Session& session, heka::SampleReader& reader, bool points,
                          double** cursor, uint32_t g, uint32_t s, uint32_t w, uint32_t t, uint32_t compression,
                          double factor);
int32_t LoadSeriesAtCursor(const Recording& recording, heka::Session& session, heka::SampleReader& reader, bool points,
                           double** cursor, uint32_t g, uint32_t s, uint32_t t, uint32_t compression, double factor);
int32_t LoadGroupAtCursor(const Recording& recording, heka::Session& session, heka::SampleReader& reader, bool points,
                          double** cursor, uint32_t g, uint32_t t, uint32_t compression, double factor);

}  // namespace fenwick

// Fenwick's main module: its default instance, the data-file, tree-file and loader exports, and what happens
// when the library is unloaded. The navigation and parameter exports are in fenwick_tree.cpp.
#include <string>

#include "Boundary.h"
#include "SampleLoop.h"
#include "fenwick.h"
#include "fenwick_instance.h"
#include "pm_params.h"

using namespace heka;

namespace fenwick {

// Owns the one instance behind the exports and hands its parts to routines that take them as
// arguments, so those routines keep no recording or session of their own. File exports fill or
// close parts of the recording. Loader exports read samples through a reader built on the shared
// workspace. Calls that open, load or close files run inside Guarded with their own error code and
// a fallback result. What is still held at the end goes when the library is unloaded.
constinit Instance g_instance{};

namespace {

Recording& recording() { return g_instance.recording; }
Session& session() { return g_instance.session; }
ErrorState& errors() { return g_instance.session.errors; }

// Points is fixed at compile time but passed on as an ordinary argument, so both instantiations
// share LoadSweepAtCursor. The cursor is a pointer to the caller's pointer, which lets the callee
// move it.
template <bool Points>
int32_t LoadSweep(double** cursor, uint32_t g, uint32_t s, uint32_t w, uint32_t t, uint32_t compression,
                  double factor) {
    // The reader lives for this call only, while the workspace belongs to the instance and is the
    // same one for all three loaders.
    SampleReader reader(g_instance.workspace);
    return LoadSweepAtCursor(recording(), session(), reader, Points, cursor, g, s, w, t, compression, factor);
}

template <bool Points>
int32_t LoadSeries(double** cursor, uint32_t g, uint32_t s, uint32_t t, uint32_t compression, double factor) {
    // The series and group loaders pass true here, where the sweep loader leaves the argument out.
    SampleReader reader(g_instance.workspace, true);
    return LoadSeriesAtCursor(recording(), session(), reader, Points, cursor, g, s, t, compression, factor);
}

template <bool Points>
int32_t LoadGroup(double** cursor, uint32_t g, uint32_t t, uint32_t compression, double factor) {
    SampleReader reader(g_instance.workspace, true);
    return LoadGroupAtCursor(recording(), session(), reader, Points, cursor, g, t, compression, factor);
}

// At unload the trees are released and a data file still open is closed.
__attribute__((destructor)) void ReleaseAtUnload() { ReleaseRecording(g_instance.recording); }

}  // namespace
}  // namespace fenwick

// Gives code outside this namespace the same session that the exports use, so both see one trace
// selection and one error state.
heka::Session& heka::DefaultSession() { return fenwick::g_instance.session; }

using namespace fenwick;

// ---- Data file ----------------------------------------------------------------------------------------------

HEKA_EXPORT uint8_t OpenDATFile(const uint8_t* name) {
    // The name is converted inside the lambda, so a failure there is covered by Guarded as well.
    return Guarded<uint8_t>(errors(), code::DatOpen, 0,
                            [&] { return OpenRecording(recording(), errors(), FromLengthPrefixed(name)) ? 1 : 0; });
}

HEKA_EXPORT uint8_t CloseDATFile(void) {
    // Closes the data file alone; the loaded trees stay until they are disposed of or the library
    // is unloaded.
    return Guarded<uint8_t>(errors(), code::DatClose, 0, [] { return recording().dataFile.close(errors()) ? 1 : 0; });
}

// ---- Trace and point loading --------------------------------------------------------------------------------

HEKA_DEFINE_LOADER_EXPORTS(LoadSweep, LoadSeries, LoadGroup)

// ---- Pulse tree ---------------------------------------------------------------------------------------------

HEKA_EXPORT TpmGroupRecord** LoadPul(const uint8_t* name) {
    return Guarded<TpmGroupRecord**>(errors(), code::PulRead, nullptr, [&] {
        return LoadPulFile(recording().pulse, errors(), FromLengthPrefixed(name));
    });
}

// Record pointers handed out by the navigation exports lead into this tree and must not be used
// after this call.
HEKA_EXPORT void DisposePulseTree(void) { ReleasePulseTree(recording().pulse); }

HEKA_EXPORT uint8_t DataFormat(const TpmSweepRecord* sweep) {
    // The value 4 is returned both for a null sweep and when no trace can be selected. A null
    // sweep leaves before SelectedTrace gets the error state.
    if (sweep == nullptr) return 4;
    const TpmTraceRecord* trace = SelectedTrace(errors(), sweep, session().traceOfInterest);
    return trace ? trace->DataFormat : 4;
}

// ---- Stimulus tree ------------------------------------------------------------------------------------------

HEKA_EXPORT TpmStimulationRecord* LoadPGF(const char* name) {
    return Guarded<TpmStimulationRecord*>(errors(), code::PgfRead, nullptr, [&] {
        // This name is zero-terminated, not length-prefixed as in LoadPul and LoadAmp. The null
        // test is needed because a std::string must not be built from a null pointer.
        return LoadPGFFile(recording().stim, errors(), name ? std::string(name) : std::string());
    });
}

HEKA_EXPORT uint32_t StimRecordsCount(void) { return recording().stim.count; }

HEKA_EXPORT void DisposeStimRecords(void) { ReleaseStimList(recording().stim); }

HEKA_EXPORT double GetSweepVoltage(const TpmSweepRecord* sweep) {
    return SweepVoltageOf(recording().stim, errors(), sweep, session().traceOfInterest);
}

HEKA_EXPORT double GetSweepZeroCurrent(const TpmSweepRecord* sweep) {
    // A result of 0.0 can also be a stored offset, so it does not by itself show that the trace
    // was missing.
    const TpmTraceRecord* trace = CheckedTrace(errors(), sweep, session().traceOfInterest);
    return trace ? trace->ZeroOffset : 0.0;
}

// ---- Amplifier file -----------------------------------------------------------------------------------------

HEKA_EXPORT TpmAmpSeriesRecord** LoadAmp(const uint8_t* name) {
    return Guarded<TpmAmpSeriesRecord**>(errors(), code::AmpRead, nullptr, [&] {
        return LoadAmpFile(recording().amp, errors(), FromLengthPrefixed(name));
    });
}

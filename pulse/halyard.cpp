// Halyard's main module: its default instance, the data-file, tree-file and loader exports, and what happens when
// the library is unloaded. The navigation and parameter exports are in halyard_tree.cpp.
#include <string>

#include "Boundary.h"
#include "SampleLoop.h"
#include "halyard.h"
#include "halyard_instance.h"

using namespace heka;

namespace halyard {

// The one instance behind all exports of this module, so a new load replaces what earlier calls
// left. With constinit it is ready before any code runs, even for an export called while other
// static objects are being initialised.
constinit Instance g_instance{};

namespace {

Recording& recording() { return g_instance.recording; }
ErrorState& errors() { return g_instance.session.errors; }

template <bool Points>
int32_t LoadSweep(double** cursor, uint32_t g, uint32_t s, uint32_t w, uint32_t t, uint32_t compression,
                  double factor) {
    // The reader is made anew for each call but works in the instance's single workspace, which
    // all the loaders here share; two loads must therefore not run at the same time.
    SampleReader reader(g_instance.workspace);
    return LoadSweepAtCursor(recording(), g_instance.session, reader, Points, cursor, g, s, w, t, compression, factor);
}

template <bool Points>
int32_t LoadSeries(double** cursor, uint32_t g, uint32_t s, uint32_t t, uint32_t compression, double factor) {
    SampleReader reader(g_instance.workspace, true);
    return LoadSeriesAtCursor(recording(), g_instance.session, reader, Points, cursor, g, s, t, compression, factor);
}

template <bool Points>
int32_t LoadGroup(double** cursor, uint32_t g, uint32_t t, uint32_t compression, double factor) {
    SampleReader reader(g_instance.workspace, true);
    return LoadGroupAtCursor(recording(), g_instance.session, reader, Points, cursor, g, t, compression, factor);
}

// At unload the trees are released and a data file still open is closed.
__attribute__((destructor)) void ReleaseAtUnload() { ReleaseRecording(g_instance.recording); }

}  // namespace
}  // namespace halyard

// Gives the shared heka code the session whose errors the exports here also fill, so both report
// in one place.
heka::Session& heka::DefaultSession() { return halyard::g_instance.session; }

using namespace halyard;

// ---- Data file ----------------------------------------------------------------------------------------------

HEKA_EXPORT uint8_t OpenDATFile(const uint8_t* name) {
    // The name is converted inside the guarded call, so that a failure there also ends as a stored
    // code and a result of 0 instead of an exception leaving the library.
    return Guarded<uint8_t>(errors(), code::DatOpen, 0,
                            [&] { return OpenDataFile(recording(), errors(), FromLengthPrefixed(name)) ? 1 : 0; });
}

HEKA_EXPORT uint8_t CloseDATFile(void) {
    // Only the data file is closed: the trees stay loaded, and their records can still be read.
    return Guarded<uint8_t>(errors(), code::DatClose, 0, [] { return recording().dataFile.close(errors()) ? 1 : 0; });
}

// ---- Trace and point loading --------------------------------------------------------------------------------

HEKA_DEFINE_LOADER_EXPORTS(LoadSweep, LoadSeries, LoadGroup)

// ---- Pulse tree ---------------------------------------------------------------------------------------------

HEKA_EXPORT TGroupRecord** LoadPul(const uint8_t* name) {
    return Guarded<TGroupRecord**>(errors(), code::PulRead, nullptr,
                                   [&] { return LoadPulFile(recording(), errors(), FromLengthPrefixed(name)); });
}

// Record pointers obtained from the pulse tree are invalid after this call; the data file and the
// stimulus tree are not touched.
HEKA_EXPORT void DisposePulseTree(void) { ReleasePulseTree(recording().pulse); }

HEKA_EXPORT uint8_t DataFormat(const TSweepRecord* sweep) {
    if (sweep == nullptr) return 0;
    // The sweep's format counts only when the bit of value 4 is set: flags of 5 return DataFormat,
    // flags of 3 return 0. A result of 0 can therefore also mean a null sweep or a format not
    // marked as present.
    return (sweep->SweepFlags & 4u) != 0 ? sweep->DataFormat : 0;
}

// ---- Stimulus tree ------------------------------------------------------------------------------------------

HEKA_EXPORT TStimulationRecord** LoadPGF(const uint8_t* name) {
    return Guarded<TStimulationRecord**>(errors(), code::PgfRead, nullptr,
                                         [&] { return LoadPGFFile(recording(), errors(), FromLengthPrefixed(name)); });
}

HEKA_EXPORT uint32_t StimRecordsCount(void) { return recording().stim.count; }

HEKA_EXPORT TStimulationRecord** StimRecPtr(void) {
    // The result is the address of the instance's list field, not the list, so it follows later
    // loads; an empty tree gives null.
    return recording().stim.count == 0 ? nullptr : &recording().stim.list;
}

// Stimulation pointers that callers still hold are invalid after this call.
HEKA_EXPORT void DisposeStimRecords(void) { ReleaseStimList(recording()); }

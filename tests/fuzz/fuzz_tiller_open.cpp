// Fuzz target: Tiller's tiller_open of a recording, then everything a caller does with a handle: the tree view and
// every item getter, markers, records and trees, and every trace loaded as values, points, stored samples and
// ranges into buffers of exactly the size Tiller says they need (so that any write beyond shows under
// AddressSanitizer), none of which counts more values than the data file has bytes. The input's first byte
// chooses the layout: even, the rest is one data file (a bundle, or anything else); odd, the rest is cut into
// three files (see SplitParts): ".pul", ".pgf" and the data file.
#include <cstdio>
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "tiller.h"

using namespace fuzz;

namespace {

volatile uint32_t g_sink = 0;
uint64_t g_dataFileSize = 0;  // of the input's data file: no count may exceed it

void Keep(const void* bytes, size_t size) { g_sink = g_sink + Touch(bytes, size); }

bool KnownStatus(tiller_status status) {
    return std::strcmp(tiller_status_text(status), "Unknown status.") != 0 && status != TILLER_INTERNAL &&
           status != TILLER_ACCESS_VIOLATION;
}

// A load of the request into a buffer of exactly the size its count needs; the count and writes are checked.
void LoadExactly(const tiller_recording* r, const tiller_request& asked, int output, uint32_t width, Budget& budget) {
    tiller_request request = asked;
    if (output == 2) request.compression = 1;  // stored samples: the count of every sample
    uint64_t count = 0;
    const tiller_status counted = tiller_value_count(r, &request, &count);
    FUZZ_CHECK(KnownStatus(counted));
    if (counted == TILLER_OK) FUZZ_CHECK(count <= g_dataFileSize);
    if (counted != TILLER_OK || count > static_cast<uint64_t>(kMaxValues)) return;
    const uint64_t doubles = output == 1 ? 2 * count : count;
    if (!budget.take(doubles)) return;
    const uint64_t capacity = output == 2 ? count * width : doubles;
    std::unique_ptr<uint8_t[]> buffer(new uint8_t[output == 2 ? capacity + 1 : capacity * 8 + 1]);
    uint64_t written = 0;
    tiller_status status;
    if (output == 0)
        status = tiller_load_values(r, &request, reinterpret_cast<double*>(buffer.get()), capacity, &written);
    else if (output == 1)
        status = tiller_load_points(r, &request, reinterpret_cast<double*>(buffer.get()), capacity, &written);
    else
        status = tiller_load_stored(r, &request, buffer.get(), capacity, &written);
    FUZZ_CHECK(status == TILLER_OK || status == TILLER_DATA_FILE_READ || (output == 2 && status != TILLER_OK));
    FUZZ_CHECK(KnownStatus(status));
    FUZZ_CHECK(written <= count);
    if (status == TILLER_OK) FUZZ_CHECK(written == (output == 2 && width == 0 ? 0 : count));
    Keep(buffer.get(), static_cast<size_t>(written * (output == 2 ? width : output == 1 ? 16 : 8)));
}

void WalkTraces(const tiller_recording* r, const tiller_tree& tree, uint32_t variant, Budget& budget) {
    for (uint32_t k = 0; k < tree.trace_count; ++k) {
        const tiller_trace_info& t = tree.traces[k];
        tiller_trace_info copy;
        FUZZ_CHECK(tiller_get_trace_info(r, t.group, t.series, t.sweep, t.trace, &copy) == TILLER_OK);
        FUZZ_CHECK(std::memcmp(&copy, &t, sizeof copy) == 0);
        FUZZ_CHECK(t.label[sizeof t.label - 1] == '\0' && t.mode[sizeof t.mode - 1] == '\0');
        double markers[10];
        FUZZ_CHECK(KnownStatus(tiller_trace_marker_times(r, t.group, t.series, t.sweep, t.trace,
                                                         static_cast<int32_t>(variant % 5), markers)));
        const void* record = nullptr;
        FUZZ_CHECK(KnownStatus(tiller_record(r, TILLER_LEVEL_TRACE, t.group, t.series, t.sweep, t.trace, &record)));
        tiller_request request = TILLER_REQUEST(t.group, t.series, t.sweep, t.trace);
        request.compression = variant % 7;
        request.time_base = static_cast<int32_t>(variant % 4);
        for (int output = 0; output < 3; ++output) LoadExactly(r, request, output, t.sample_width, budget);
        // A range from the middle, of a third of the trace.
        request.first = t.point_count / 2;
        request.count = t.point_count / 3;
        LoadExactly(r, request, 0, t.sample_width, budget);
        LoadExactly(r, request, 1, t.sample_width, budget);
    }
}

void Walk(const tiller_recording* r, uint32_t variant, Budget& budget) {
    const tiller_tree* tree = nullptr;
    FUZZ_CHECK(tiller_get_tree(r, &tree) == TILLER_OK);
    tiller_recording_info info;
    FUZZ_CHECK(tiller_get_recording_info(r, &info) == TILLER_OK);
    FUZZ_CHECK(info.group_count == tree->group_count && info.trace_count == tree->trace_count);
    for (uint32_t g = 0; g < tree->group_count; ++g) {
        const tiller_group_info& group = tree->groups[g];
        FUZZ_CHECK(group.first_series + group.series_count <= tree->series_count);
        for (uint32_t s = 0; s < group.series_count; ++s) {
            const tiller_series_info& series = tree->series[group.first_series + s];
            FUZZ_CHECK(series.group == g && series.series == s);
            FUZZ_CHECK(series.first_sweep + series.sweep_count <= tree->sweep_count);
            for (uint32_t w = 0; w < series.sweep_count; ++w) {
                const tiller_sweep_info& sweep = tree->sweeps[series.first_sweep + w];
                FUZZ_CHECK(sweep.first_trace + sweep.trace_count <= tree->trace_count);
                double markers[4];
                FUZZ_CHECK(KnownStatus(tiller_sweep_marker_times(r, g, s, w, 0, markers)));
                tiller_stimulus_channel_info channel;
                if (tiller_get_stimulus_channel_info(r, g, s, w, 0, &channel) == TILLER_OK)
                    FUZZ_CHECK(channel.sample_count <= g_dataFileSize);
            }
            tiller_request all = TILLER_REQUEST(g, s, TILLER_ALL, 0);
            LoadExactly(r, all, 0, 0, budget);
        }
    }
    for (int32_t kind = TILLER_TREE_PULSE; kind <= TILLER_TREE_AMPLIFIER; ++kind) {
        const void* first = nullptr;
        uint32_t count = 0;
        FUZZ_CHECK(KnownStatus(tiller_tree_list(r, kind, &first, &count)));
        const void* root = nullptr;
        size_t size = 0;
        if (tiller_tree_root(r, kind, &root, &size) == TILLER_OK) Keep(root, size);
    }
    WalkTraces(r, *tree, variant, budget);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string pul = ScratchPath("tl.pul");
    static const std::string pgf = ScratchPath("tl.pgf");
    static const std::string dat = ScratchPath("tl.dat");
    if (size == 0) return 0;
    const bool threeFiles = (data[0] & 1) != 0;
    if (threeFiles) {
        const std::vector<Bytes> parts = SplitParts(data + 1, size - 1, 3);
        WriteBytes(pul, parts[0]);
        WriteBytes(pgf, parts[1]);
        WriteBytes(dat, parts[2]);
        g_dataFileSize = parts[2].size();
    } else {
        std::remove(pul.c_str());
        std::remove(pgf.c_str());
        WriteBytes(dat, data + 1, size - 1);
        g_dataFileSize = size - 1;
    }
    const int descriptors = OpenDescriptors();
    tiller_recording* r = nullptr;
    const tiller_status status = tiller_open(dat.c_str(), &r);
    FUZZ_CHECK(KnownStatus(status));
    FUZZ_CHECK((status == TILLER_OK) == (r != nullptr));
    if (r != nullptr) {
        Budget budget;
        Walk(r, static_cast<uint32_t>(size), budget);
        tiller_close(r);
    }
    FUZZ_CHECK(OpenDescriptors() == descriptors);
    RequireUnlocked(dat);
    if (threeFiles) {
        RequireUnlocked(pul);
        RequireUnlocked(pgf);
    }
    return 0;
}

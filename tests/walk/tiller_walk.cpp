// Prints everything Tiller gives for recordings, exactly: every field of every info structure of the tree, the
// marker times, every loaded value, point and stored sample (as a digest of their bytes), and each sweep's
// stimulus (its channels, their segments and commands), so that two builds (Linux, Windows) or a binding and the
// library (tests/octave) can be compared bit for bit by comparing their outputs. Each line starts with its key;
// the values a binding gives in other terms (the stored markers and stimulus channel, which it gives as times and
// as the channel that drove the trace) have lines of their own.
//
//   tiller_walk OUT FILE...
//
// Doubles are printed as the hex of their bits; a load as its count and the FNV-1a digest of its bytes.
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tiller.h"

namespace {

// Writes one text file of keyed lines for a list of recordings, going through the library's C
// interface. main opens the output and hands each path to Walk, which prints the recording, its
// groups and series, then each sweep with its marker times and stimulus, and last each trace with
// its loads. The printing helpers share g_out, so main must set it before the first Walk. Statuses
// of refused loads, marker calls and stimulus calls are printed like values, so a difference in
// what is refused shows in a comparison too.
FILE* g_out = nullptr;

// Copies each double into an integer of the same size before printing, so no decimal rounding
// enters and -0.0 stays distinct from 0.0. The value 1.0 prints as 3ff0000000000000, and the
// padding keeps leading zeros.
void Bits(const char* key, const double* values, size_t count) {
    std::fprintf(g_out, "%s", key);
    for (size_t k = 0; k < count; ++k) {
        uint64_t bits;
        std::memcpy(&bits, &values[k], 8);
        std::fprintf(g_out, " %016" PRIx64, bits);
    }
    std::fprintf(g_out, "\n");
}

void Bits(const char* key, double value) { Bits(key, &value, 1); }

// Signed and unsigned 32-bit values widen to long long unchanged, so one format serves statuses,
// counts and channels.
void Number(const char* key, long long value) { std::fprintf(g_out, "%s %lld\n", key, value); }

void Text(const char* key, const char* text) { std::fprintf(g_out, "%s \"%s\"\n", key, text); }

// XORs each byte in before multiplying, and the product wraps modulo 2^64, which unsigned
// arithmetic defines. With size 0 the loop does not run and the starting value itself comes back,
// printed as cbf29ce484222325.
uint64_t Digest(const void* bytes, size_t size) {
    uint64_t hash = 14695981039346656037ull;
    for (size_t k = 0; k < size; ++k) hash = (hash ^ static_cast<const uint8_t*>(bytes)[k]) * 1099511628211ull;
    return hash;
}

using Loader = tiller_status (*)(const tiller_recording*, const tiller_request*, double*, uint64_t, uint64_t*);

// One load of a request into a buffer of its own size, as its status, count and digest.
void Load(const char* key, const tiller_recording* recording, const tiller_request& request, Loader load,
          size_t doublesPerValue) {
    // A refused count leaves this at 0, so the buffer below shrinks to a single double.
    uint64_t count = 0;
    const tiller_status counted = tiller_value_count(recording, &request, &count);
    // The extra element keeps data() pointing at real storage when the count is 0. Three points at
    // two doubles each give a buffer of 7.
    std::vector<double> out(count * doublesPerValue + 1);
    uint64_t written = 0;
    // A failed count stands for the load: its status is printed, load is not called and written
    // stays 0.
    const tiller_status status =
        counted != TILLER_OK ? counted : load(recording, &request, out.data(), out.size(), &written);
    // Only the written part is hashed, so the spare element has no effect on the digest.
    std::fprintf(g_out, "%s s:%d n:%" PRIu64 " h:%016" PRIx64 "\n", key, status, written,
                 Digest(out.data(), written * doublesPerValue * sizeof(double)));
}

void Stored(const tiller_recording* recording, const tiller_request& request, const tiller_trace_info& trace) {
    // Widening point_count first makes the product a size_t, so on a 64-bit build a long trace
    // does not wrap at 32 bits. The added byte keeps the buffer from being empty.
    std::vector<uint8_t> out(size_t{trace.point_count} * trace.sample_width + 1);
    uint64_t written = 0;
    const tiller_status status = tiller_load_stored(recording, &request, out.data(), out.size(), &written);
    // Here written counts samples, not bytes: 100 samples of width 2 digest 200 bytes.
    std::fprintf(g_out, "stored s:%d n:%" PRIu64 " h:%016" PRIx64 "\n", status, written,
                 Digest(out.data(), written * trace.sample_width));
}

void Trace(const tiller_recording* recording, const tiller_trace_info& t) {
    std::fprintf(g_out, "trace %u %u %u %u\n", t.group, t.series, t.sweep, t.trace);
    Number("data_offset", static_cast<long long>(t.data_offset));
    // The array's order is the order within the printed line, so another program that prints the
    // same keys has to follow it.
    const double values[] = {t.scale,      t.zero_offset, t.x_interval, t.x_start, t.sampling_rate, t.y_range,
                             t.resolution, t.bandwidth,   t.holding,    t.voltage, t.cslow};
    Bits("values", values, sizeof values / sizeof values[0]);
    Bits("markers", t.markers, 10);
    std::fprintf(g_out, "layout %u %d %d %u %u %u %u\n", t.point_count, t.interleave_size, t.interleave_skip, t.format,
                 t.sample_width, t.big_endian, t.recording_mode);
    Number("stim_channel", t.stim_channel);
    // A refused call leaves the variable alone, so the line below then prints -1 instead of an
    // indeterminate value.
    int32_t channel = -1;
    Number("stimulus_channel_status",
           tiller_trace_stimulus_channel(recording, t.group, t.series, t.sweep, t.trace, &channel));
    Number("stimulus_channel", channel);
    Text("label", t.label);
    // The joined temporary lives until Text has returned, so its c_str() stays valid for the
    // print.
    Text("units", (std::string(t.y_unit) + "/" + t.x_unit + "/" + t.mode).c_str());
    double times[10];
    for (int32_t base = 0; base < 4; ++base) {
        const tiller_status status =
            tiller_trace_marker_times(recording, t.group, t.series, t.sweep, t.trace, base, times);
        Number("trace_marker_status", status);
        // After a refusal times is unset or still holds the previous base's values, so it is
        // printed only on success.
        if (status == TILLER_OK) Bits("trace_markers", times, 10);
    }
    tiller_request request = TILLER_REQUEST(t.group, t.series, t.sweep, t.trace);
    Load("values", recording, request, tiller_load_values, 1);
    for (int32_t base = 0; base < 4; ++base) {
        request.time_base = base;
        Load("points", recording, request, tiller_load_points, 2);
    }
    // The loop above leaves time_base at 3; without the reset the compressed load would inherit
    // it.
    request.time_base = 0;
    request.compression = 3;
    request.factor = 1000.0;
    // Load asks for the count again with the changed request, so its buffer follows whatever
    // compression 3 yields.
    Load("compressed", recording, request, tiller_load_values, 1);
    // Takes a fresh request, because the one above now carries a compression and a factor.
    Stored(recording, TILLER_REQUEST(t.group, t.series, t.sweep, t.trace), t);
}

void SweepMarkers(const tiller_recording* recording, const tiller_sweep_info& sweep) {
    double times[4];
    for (int32_t base = 0; base < 4; ++base) {
        const tiller_status status =
            tiller_sweep_marker_times(recording, sweep.group, sweep.series, sweep.sweep, base, times);
        Number("sweep_marker_status", status);
        if (status == TILLER_OK) Bits("sweep_markers", times, 4);
    }
}

void Segments(const tiller_recording* recording, const tiller_sweep_info& w, uint32_t c, uint32_t count) {
    // tiller_stimulus_segments refuses a null buffer even at capacity 0, so one spare element
    // keeps data() non-null for a channel without segments. The capacity passed on is still count.
    std::vector<tiller_stimulus_segment> segments(count + 1);
    uint32_t written = 0;
    const tiller_status status =
        tiller_stimulus_segments(recording, w.group, w.series, w.sweep, c, segments.data(), count, &written);
    std::fprintf(g_out, "segments s:%d n:%u\n", status, written);
    for (uint32_t k = 0; k < written; ++k) {
        const tiller_stimulus_segment& x = segments[k];
        const double values[] = {x.start, x.duration, x.level_start, x.level_end};
        Bits("segment", values, 4);
        std::fprintf(g_out, "segment_layout %" PRIu64 " %" PRIu64 " %d %u\n", x.first_sample, x.sample_count,
                     x.segment_class, x.stored);
    }
}

void Stimulus(const tiller_recording* recording, const tiller_sweep_info& w) {
    // Stays 0 when the count is refused, so the loop below is skipped and only the two lines are
    // printed.
    uint32_t channels = 0;
    Number("stimulus_channels_status", tiller_stimulus_channel_count(recording, w.group, w.series, w.sweep, &channels));
    Number("stimulus_channels", channels);
    for (uint32_t c = 0; c < channels; ++c) {
        tiller_stimulus_channel_info info;
        const tiller_status status = tiller_get_stimulus_channel_info(recording, w.group, w.series, w.sweep, c, &info);
        Number("stimulus_channel_info", status);
        // A refused call does not touch info, so its segment and sample counts would be
        // indeterminate as buffer sizes.
        if (status != TILLER_OK) continue;
        const double values[] = {info.holding, info.interval};
        Bits("stimulus_levels", values, 2);
        std::fprintf(g_out, "stimulus_layout %" PRIu64 " %u %d %u %u\n", info.sample_count, info.segment_count,
                     info.voltage_segment, info.flags, info.relative);
        Segments(recording, w, c, info.segment_count);
        // Sized with a spare element for the same reason as the segments: the command call takes
        // no null buffer, even for 0 samples.
        std::vector<double> command(info.sample_count + 1);
        uint64_t written = 0;
        const tiller_status rebuilt = tiller_stimulus_command(recording, w.group, w.series, w.sweep, c, command.data(),
                                                              info.sample_count, &written);
        std::fprintf(g_out, "command s:%d n:%" PRIu64 " h:%016" PRIx64 "\n", rebuilt, written,
                     Digest(command.data(), written * sizeof(double)));
    }
}

void Walk(const char* path) {
    std::fprintf(g_out, "file %s\n", path);
    tiller_recording* recording = nullptr;
    const tiller_status opened = tiller_open(path, &recording);
    Number("open", opened);
    // tiller_open has set the handle to null on failure, so there is nothing to close.
    if (opened != TILLER_OK) return;
    tiller_recording_info info;
    tiller_get_recording_info(recording, &info);
    Bits("time", info.time);
    std::fprintf(g_out, "recording %d %d %u %u %u %u %u\n", info.format, info.version, info.group_count,
                 info.series_count, info.sweep_count, info.trace_count, info.stimulation_count);
    Number("amplifier_series_count", info.amplifier_series_count);
    Text("file_name", info.file_name);
    // The tree is borrowed from the recording, not copied, so all the loops over it run before
    // tiller_close.
    const tiller_tree* tree = nullptr;
    tiller_get_tree(recording, &tree);
    for (uint32_t g = 0; g < tree->group_count; ++g) {
        const tiller_group_info& group = tree->groups[g];
        std::fprintf(g_out, "group %u %u %u\n", group.group, group.series_count, group.first_series);
        Bits("group_time", group.time);
        Text("group_label", group.label);
    }
    for (uint32_t s = 0; s < tree->series_count; ++s) {
        const tiller_series_info& series = tree->series[s];
        std::fprintf(g_out, "series %u %u %u %u %u %u %u %u\n", series.group, series.series, series.sweep_count,
                     series.trace_count, series.first_sweep, series.clipping, series.compression,
                     series.recording_mode);
        const double values[] = {series.time,      series.gain,        series.rs,
                                 series.offset,    series.temperature, series.cslow,
                                 series.bandwidth, series.holding,     series.sampling_rate};
        Bits("series_values", values, sizeof values / sizeof values[0]);
        Text("series_name", series.name);
        Text("series_mode", series.mode);
    }
    // w runs over the sweeps of the whole recording, so calls about one sweep use the group,
    // series and sweep indices stored in the entry. With two series of 3 sweeps each, w = 4 falls
    // in the second series.
    for (uint32_t w = 0; w < tree->sweep_count; ++w) {
        const tiller_sweep_info& sweep = tree->sweeps[w];
        std::fprintf(g_out, "sweep %u %u %u %u %u %d %d\n", sweep.group, sweep.series, sweep.sweep, sweep.trace_count,
                     sweep.first_trace, sweep.number, sweep.stim_index);
        const double values[] = {sweep.time, sweep.temperature};
        Bits("sweep_values", values, 2);
        Bits("sweep_stored_markers", sweep.markers, 4);
        SweepMarkers(recording, sweep);
        Text("sweep_label", (std::string(sweep.label) + "/" + sweep.name).c_str());
        Stimulus(recording, sweep);
    }
    for (uint32_t t = 0; t < tree->trace_count; ++t) Trace(recording, tree->traces[t]);
    tiller_close(recording);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: tiller_walk OUT FILE...\n");
        return 2;
    }
    // Binary mode stops Windows from turning each line feed into two bytes, which would make its
    // output differ from that of Linux.
    g_out = std::fopen(argv[1], "wb");
    if (g_out == nullptr) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    // A recording that does not open leaves its status in the output and does not change the exit
    // code.
    for (int k = 2; k < argc; ++k) Walk(argv[k]);
    // Buffered output may reach the disk only here, so a failing close, as on a full disk, ends in
    // exit code 1.
    return std::fclose(g_out) == 0 ? 0 : 1;
}

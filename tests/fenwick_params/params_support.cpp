/*
 * Loads generated pulse and stimulation trees through the library's exports and captures what
 * single calls return. A Loaded object writes the trees to files, loads them and keeps one error
 * code per load; its accessors then walk from group to trace, checking each index. The library
 * state is global, so it is reset before loading and again on destruction, and two Loaded objects
 * must not overlap.
 */
#include "params_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <stdexcept>
#include <vector>

namespace params {

void ResetLibraryState() {
    GetLastHEKAError();
    SetTimeBase(0);
    SetTraceOfInterest(0);
    DisposePulseTree();
    DisposeStimRecords();
}

std::string Filled(char first, size_t n) {
    static const char kCycle[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // The first character counts towards n, so Filled('a', 4) gives "a012", and n of 0 gives an
    // empty string.
    std::string text(1, first);
    while (text.size() < n) text += kCycle[(text.size() - 1) % (sizeof kCycle - 1)];
    return text.substr(0, n);
}

namespace {

void MarkRecord(rw::Record& record, int depth) {
    record.u8(36, 'Z');
    // Groups enter at depth 1, so depth 4 is the last level marked and its children stay
    // untouched.
    if (depth < 4)
        for (rw::Record& child : record.children) MarkRecord(child, depth + 1);
}

template <class T>
T* Required(T* record) {
    if (record == nullptr) throw std::out_of_range("record missing from the loaded tree");
    return record;
}

}  // namespace

void MarkAfterLabels(rw::Tree& pulse) {
    for (rw::Record& group : pulse.root.children) MarkRecord(group, 1);
}

Loaded::Loaded(const rw::Tree& pulse, const std::optional<rw::Tree>& stim, const std::string& pulName) {
    ResetLibraryState();
    const std::string pulPath = dir_.write(pulName, pulse.serialize());
    pulLoaded_ = LoadPul(heka_test::LengthPrefixed(pulPath)) != nullptr;
    // Read before the stimulation load, so that each load's code is kept apart.
    pulCode_ = GetLastHEKAError();
    if (stim) {
        const std::string pgfPath = dir_.write("rec.pgf", stim->serialize());
        LoadPGF(pgfPath.c_str());
        stimCode_ = GetLastHEKAError();
    }
}

Loaded::Loaded(const rw::pm::PulseSpec& pulse, const std::optional<rw::pm::StimSpec>& stim)
    : Loaded(rw::pm::toTree(pulse), stim ? std::optional<rw::Tree>(rw::pm::toTree(*stim)) : std::nullopt) {}

Loaded::~Loaded() {
    CloseDATFile();
    DisposePulseTree();
    DisposeStimRecords();
    GetLastHEKAError();
    SetTraceOfInterest(0);
    SetTimeBase(0);
}

TpmGroupRecord* Loaded::group(uint32_t g) const {
    if (g >= GroupsCount()) throw std::out_of_range("group index");
    return Required(GetGroup(g));
}

TpmSeriesRecord* Loaded::series(uint32_t g, uint32_t s) const {
    TpmGroupRecord* parent = group(g);
    if (s >= GetGroupSeriesCount(parent)) throw std::out_of_range("series index");
    return Required(GetGroupSeries(parent, s));
}

TpmSweepRecord* Loaded::sweep(uint32_t g, uint32_t s, uint32_t w) const {
    TpmSeriesRecord* parent = series(g, s);
    if (w >= GetSeriesSweepsCount(parent)) throw std::out_of_range("sweep index");
    return Required(GetSeriesSweep(parent, w));
}

TpmTraceRecord* Loaded::trace(uint32_t g, uint32_t s, uint32_t w, uint32_t t) const {
    TpmSweepRecord* parent = sweep(g, s, w);
    // The bound is this sweep's own array, because GetSweepTraceCount reports the series' count,
    // which can differ.
    if (t >= static_cast<uint32_t>(heka_test::ArrayCount(parent->Traces))) throw std::out_of_range("trace index");
    return &parent->Traces[t];
}

TextOut CaptureText(const std::function<void(uint8_t*)>& call) {
    uint8_t buffer[256];
    std::memset(buffer, 0xEE, sizeof buffer);
    call(buffer);
    // The first byte is the text length. For "A" it is 1, the text sits at index 1, and everything
    // from index 2 must still hold the 0xEE fill.
    const size_t length = buffer[0] == 0xEE ? 0 : buffer[0];
    TextOut out{std::string(reinterpret_cast<const char*>(buffer + 1), length), true};
    if (buffer[0] == 0xEE) out.restUntouched = false;  // no length byte written at all
    for (size_t k = 1 + length; k < sizeof buffer; ++k)
        if (buffer[k] != 0xEE) out.restUntouched = false;
    return out;
}

Outcome Numeric(const std::function<double()>& call) {
    // Drops a code left by earlier calls, so that out.code belongs to this call alone.
    GetLastHEKAError();
    Outcome out;
    out.value = call();
    out.code = GetLastHEKAError();
    return out;
}

Outcome Textual(const std::function<void(uint8_t*)>& call) {
    GetLastHEKAError();
    Outcome out;
    out.text = CaptureText(call);
    out.code = GetLastHEKAError();
    return out;
}

}  // namespace params

/*
 * Derives trace, voltage, time and name values from loaded pulse and stimulus records without
 * changing them. Lookups go from a sweep up to its parent series, and for voltages on into the
 * stimulus tree by 1-based numbers. A missing record yields null or zero, while an index out of
 * range may also store an error code.
 */
#include "pm_params.h"

#include "HEKAGlobals.h"

using namespace heka;

namespace fenwick {

const TpmTraceRecord* SelectedTrace(ErrorState& errors, const TpmSweepRecord* sweep, uint32_t t) {
    if (sweep == nullptr) return nullptr;
    // Both bounds matter: the series' count can exceed the traces this sweep holds, and a sweep
    // without a parent series has a count of 0, so any t is reported.
    const TpmTraceRecord* trace = t < TraceCountOf(SeriesOf(sweep)) ? TraceAt(sweep, t) : nullptr;
    if (trace == nullptr) ReportTraceIndexError(errors);
    return trace;
}

const TpmTraceRecord* CheckedTrace(ErrorState& errors, const TpmSweepRecord* sweep, uint32_t t) {
    if (sweep == nullptr) return nullptr;
    if (t >= TraceCountOf(SeriesOf(sweep))) {
        ReportTraceIndexError(errors);
        return nullptr;
    }
    return TraceAt(sweep, t);
}

const TpmTraceRecord* SelectedTrace(ErrorState& errors, const TpmSeriesRecord* series, uint32_t t) {
    if (series == nullptr) return nullptr;
    const TpmTraceRecord* trace = t < TraceCountOf(series) ? TraceAt(FirstSweep(series), t) : nullptr;
    if (trace == nullptr) ReportTraceIndexError(errors);
    return trace;
}

double FirstSweepTime(const TpmGroupRecord* group) {
    const TpmSweepRecord* sweep = FirstSweep(SeriesAt(group, 0));
    return sweep ? sweep->SweepTime : 0.0;
}

float HoldingLevelOf(const StimulusTree& stim, const TpmTraceRecord* trace) {
    // This goes through the StimIndex of the trace's own sweep, unlike TraceVoltage, which uses
    // that of the series' first sweep.
    const TpmChannelRecord* channel = ChannelOfTrace(stim, trace);
    return channel ? static_cast<float>(channel->HoldingLevel) : 0.0f;
}

double MarkerTime(const PulseTree& tree, int32_t timeBase, double marker, const TpmSweepRecord* w) {
    // Zero stands for a marker that is not set, so it must return before the shift could turn it
    // into a plausible time.
    if (marker == 0.0) return 0.0;
    if (w == nullptr) return marker;
    const TpmSeriesRecord* reference = nullptr;
    const TpmSeriesRecord* own = SeriesOf(w);
    switch (timeBase) {
        case 0: reference = SeriesAt(GroupAt(tree, 0), 0); break;
        case 1: reference = own ? SeriesAt(own->ParentGroup, 0) : nullptr; break;
        case 2: reference = own; break;
        // Time base 3 also ends here and leaves the marker as stored.
        default: return marker;
    }
    if (reference == nullptr) return 0.0;
    // With marker 0.5, sweep time 12 and reference series time 10, the result is 2.5.
    return marker + (w->SweepTime - reference->SeriesTime);
}

double TraceMarker(const PulseTree& tree, Session& session, const TpmTraceRecord* trace, uint32_t index) {
    // Higher bits are ignored: 0x105 selects marker 5, while 0x10A gives 10 and is refused, even
    // when the trace is null.
    const uint32_t marker = index & 0xFFu;
    if (marker >= kTraceMarkers) {
        SetHEKAErrorCode(session.errors, code::MarkerIndex);
        return 0.0;
    }
    if (trace == nullptr) return 0.0;
    return MarkerTime(tree, session.timeBase, trace->TraceMarkers[marker], trace->ParentSweep);
}

double SweepMarker(const PulseTree& tree, Session& session, const TpmSweepRecord* sweep, uint32_t index) {
    const uint32_t marker = index & 0xFFu;
    if (marker >= kSweepMarkers) {
        SetHEKAErrorCode(session.errors, code::MarkerIndex);
        return 0.0;
    }
    if (sweep == nullptr) return 0.0;
    return MarkerTime(tree, session.timeBase, sweep->SweepMarkers[marker], sweep);
}

std::string SweepName(const TpmSweepRecord& sweep) {
    std::string name;
    if (const TpmSeriesRecord* series = SeriesOf(&sweep)) name = FieldText(series->Label, sizeof series->Label);
    name += ".Sweep";
    name += std::to_string(sweep.SweepNumber);
    // The sweep's label follows the number without a separator: series "IV", sweep 3 and label "a"
    // give "IV.Sweep3a".
    name += FieldText(sweep.Label, sizeof sweep.Label);
    return name;
}

double TraceVoltage(const StimulusTree& stim, const TpmSweepRecord& sweep, const TpmTraceRecord& trace) {
    const TpmSweepRecord* first = FirstSweep(SeriesOf(&sweep));
    if (first == nullptr) return 0.0;
    const TpmChannelRecord* channel = ChannelNumbered(StimulationNumbered(stim, first->StimIndex), trace.StimChannel);
    const TpmStimSegmentRecord* segment = channel ? SegmentNumbered(channel, channel->VoltageSegment) : nullptr;
    if (segment == nullptr) return 0.0;
    const int32_t number = sweep.SweepNumber;
    // Sweep numbers count from 1, so sweep 3 reads element 2; the list's own length is the upper
    // bound.
    if (number < 1 || number > ArrayLength(segment->SweepVoltages)) return 0.0;
    return segment->SweepVoltages[number - 1];
}

double SweepVoltageOf(const StimulusTree& stim, ErrorState& errors, const TpmSweepRecord* sweep, uint32_t t) {
    const TpmTraceRecord* trace = CheckedTrace(errors, sweep, t);
    // A non-null trace implies a non-null sweep, which makes the dereference valid.
    return trace ? TraceVoltage(stim, *sweep, *trace) : 0.0;
}

double SweepCSlow(const TpmSweepRecord& sweep, const TpmTraceRecord* trace) {
    if (trace != nullptr && trace->TraceCSlow != 0.0) return trace->TraceCSlow;
    const TpmSeriesRecord* series = SeriesOf(&sweep);
    return series ? series->SeriesCSlow : 0.0;
}

double SweepCSlow(const TpmSweepRecord& sweep, uint32_t t) {
    // An index out of range becomes a null trace, which selects the series' value without storing
    // an error.
    return SweepCSlow(sweep, t < TraceCountOf(SeriesOf(&sweep)) ? TraceAt(&sweep, t) : nullptr);
}

}  // namespace fenwick

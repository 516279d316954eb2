// Prints what the exports of one library give for recordings, so that the Python package's test can compare its
// own results with them bit for bit. Built twice: linked with libfenwick (REFERENCE_FENWICK) and with libhalyard.
//
//   reference OUT --layout      record sizes and field offsets of the public header's packed structs (and, in the
//                               Fenwick build, of the structures of tiller.h)
//   reference OUT FILE...       for each recording: its tree, parameters, sample layouts and loaded samples
//
// Every line is "key token...". Tokens: i:<integer>, d:<bits of a double, hex>, f:<bits of a float, hex>,
// t:<text bytes, hex>; "err e:<code>" in place of a value when the export stored an error code. A load gives
// n:<doubles written>, the doubles (at most 64) or c:<CRC-32 of their bytes>, and e:<code> when it stored one.
// The walk, the keys and the cases are the ones that tests/python/test_reference.py produces through the package,
// which reads the recordings through libtiller: the comparison shows that Tiller gives the exports' values.
#include <algorithm>
#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "compat_exports.h"

#ifdef REFERENCE_FENWICK
#include "fenwick.h"
#include "tiller.h"
using Group = TpmGroupRecord;
using Series = TpmSeriesRecord;
using Sweep = TpmSweepRecord;
#else
#include "halyard.h"
using Group = TGroupRecord;
using Series = TSeriesRecord;
using Sweep = TSweepRecord;
#endif

namespace {

// Shared by all the printing code: main opens it before any walk starts, line() is what writes to
// it, and main tests its state after closing it.
std::ofstream g_out;

// The first space ends the key and later spaces separate tokens, so a key must hold no space
// itself. The key begins with the recording's file name, which makes this a rule for fixture names
// too.
void line(const std::string& key, const std::string& value) { g_out << key << ' ' << value << '\n'; }

// Leading zeros are kept, so two equal values have equal text. The 16 digits and the terminator
// take 17 of the 24 bytes.
std::string hex64(uint64_t v) {
    char s[24];
    std::snprintf(s, sizeof s, "%016" PRIx64, v);
    return s;
}

// Copying the bits instead of printing a decimal number keeps apart values that compare equal or
// print alike: 1.0 gives d:3ff0000000000000, while 0.0 and -0.0 differ in the first digit (0 and
// 8). NaN payloads show as well.
std::string D(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    return "d:" + hex64(bits);
}

// A float keeps its own token with 8 digits, so 1.0f gives f:3f800000. Widening it to a double
// first would print other bits and hide that the export returns single precision.
std::string F(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    char s[16];
    std::snprintf(s, sizeof s, "f:%08" PRIx32, bits);
    return s;
}

// The argument is wide enough for both int32_t and uint32_t, so an unsigned count or offset above
// 2147483647 is not printed as a negative number.
std::string I(long long v) { return "i:" + std::to_string(v); }

// The text is length-prefixed: byte 0 is the length and the characters start at index 1. The bytes
// 02 49 56 give "t:4956", and a length of 0 gives just "t:". No terminator is looked for, so
// embedded zero bytes are printed too.
std::string T(const uint8_t* text) {
    std::string s = "t:";
    char h[4];
    for (int i = 1; i <= text[0]; ++i) {
        std::snprintf(h, sizeof h, "%02x", text[i]);
        s += h;
    }
    return s;
}

// The code that the call just made stored, as a trailing token of a load.
std::string E() {
    // Must run straight after the export it reports on, since a later export could replace the
    // code. A code of 0 adds nothing, so a clean load has no trailing token.
    const int32_t code = GetLastHEKAError();
    return code ? " e:" + std::to_string(code) : "";
}

// A value, or "err e:<code>" when the call stored an error code.
void value(const std::string& key, const std::string& v) {
    // The caller has already made its call and formatted the result, so the code read here belongs
    // to that call. A stored code wins over the value, which is then dropped even if the export
    // returned something.
    const int32_t code = GetLastHEKAError();
    line(key, code ? "err e:" + std::to_string(code) : v);
}

// The four helpers text, real, single and integer share one order: read the error to drop an old
// code, make the call, then let value() read the code again. Making the call before the first read
// would lose its error.
template <class Call>
void text(const std::string& key, Call&& call) {
    // One length byte plus at most 255 characters fill exactly 256 bytes. Zeroing the buffer makes
    // an export that writes nothing come out as an empty text instead of stray stack bytes.
    uint8_t buffer[256] = {0};
    // The result is dropped on purpose: this read is there so that a code left by an earlier call
    // is not blamed on the next one.
    GetLastHEKAError();
    call(buffer);
    value(key, T(buffer));
}

template <class Call>
void real(const std::string& key, Call&& call) {
    GetLastHEKAError();
    const double v = call();
    value(key, D(v));
}

template <class Call>
void single(const std::string& key, Call&& call) {
    GetLastHEKAError();
    const float v = call();
    value(key, F(v));
}

// Whatever integer type the export returns is converted to long long, so signed and unsigned
// results print by value and the key's token does not depend on the declared width.
template <class Call>
void integer(const std::string& key, Call&& call) {
    GetLastHEKAError();
    const long long v = call();
    value(key, I(v));
}

// Marker times 0 .. count-1 of one record under the current time base, on one line.
template <class Call>
void markers(const std::string& key, uint32_t count, Call&& call) {
    std::string s;
    int32_t code = 0;
    // The loop does not stop at an error: the remaining markers are still asked for, but their
    // values are thrown away at the end, because one line holds either the whole list or one
    // error.
    for (uint32_t m = 0; m < count; ++m) {
        GetLastHEKAError();
        const double v = call(m);
        // Keeps the first error. If marker 1 stores a code and marker 3 another, the line reports
        // that of marker 1, and the read at the top of each round drops the later ones.
        code = code ? code : GetLastHEKAError();
        s += (m ? " " : "") + D(v);
    }
    line(key, code ? "err e:" + std::to_string(code) : s);
}

// The common reflected CRC-32 with initial value and final inversion of all ones, as in zlib, so
// Python's zlib.crc32 over the same bytes gives the same number. The nine characters "123456789"
// give cbf43926.
uint32_t crc32(const uint8_t* data, size_t n) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        crc ^= data[i];
        // The subtraction turns the lowest bit into a mask: 0 stays 0 and 1 becomes all ones, so
        // the polynomial is applied exactly when the bit shifted out was set.
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return crc ^ 0xFFFFFFFFu;
}

// n:<doubles>, then the doubles themselves (at most 64) or the CRC-32 of their bytes.
std::string valuesToken(const double* values, size_t count) {
    std::string s = "n:" + std::to_string(count);
    // The limit counts doubles, not points. A load of 32 points is 64 doubles and is printed in
    // full, while 33 points are 66 doubles and become a checksum.
    if (count <= 64) {
        for (size_t i = 0; i < count; ++i) s += ' ' + D(values[i]);
    } else {
        // The text takes 12 bytes with its terminator. The checksum covers the doubles as they lie
        // in memory, so the other side must hash the same byte order.
        char c[16];
        std::snprintf(c, sizeof c, " c:%08" PRIx32,
                      crc32(reinterpret_cast<const uint8_t*>(values), count * sizeof(double)));
        s += c;
    }
    return s;
}

// Runs a loader into a buffer of `bound` values (or points) and prints what it wrote.
template <class Call>
void load(const std::string& key, long long bound, bool points, Call&& call) {
    // A point is a pair of doubles, so a loader that reports n points has filled 2 * n doubles.
    // The bound and the return value are in points, the buffer size and the cursor in doubles.
    const size_t per = points ? 2 : 1;
    // At least one value is reserved even for a bound of 0, so the loader gets a real address for
    // a trace that is empty or not there.
    std::vector<double> buffer(static_cast<size_t>(std::max(bound, 1LL)) * per);
    // The loader receives the address of this pointer and moves it past what it wrote. The start
    // stays available through buffer.data(), which the check below relies on.
    double* cursor = buffer.data();
    GetLastHEKAError();
    const int32_t n = call(&cursor);
    const std::string e = E();
    const size_t count = static_cast<size_t>(n) * per;
    // The order of the tests matters: a negative n turns into a huge count, and the first two
    // conditions stop the evaluation before buffer.data() + count would be formed outside the
    // buffer. A mismatch means that count and cursor disagree, so no line could describe the
    // result.
    if (n < 0 || count > buffer.size() || cursor != buffer.data() + count) {
        std::cerr << key << ": the loader returned " << n << " but moved the cursor by " << (cursor - buffer.data())
                  << '\n';
        // Ends the whole run with status 1 instead of going on with the next recording, so the
        // caller sees a failure rather than a comparison with missing lines.
        std::exit(1);
    }
    line(key, valuesToken(buffer.data(), count) + e);
}

// Asked of each series, and of each group, whether or not it has a second trace, so the answer for
// a trace index out of range is covered as well.
const std::vector<uint32_t> kTraces{0, 1};
struct Cf {
    uint32_t compression;
    double factor;
};
// The key carries the compression but not the factor (see C), so two entries with the same
// compression would write the same key twice. A new entry needs a compression of its own and the
// same entry on the Python side.
const std::vector<Cf> kCompressions{{1, 1.0}, {3, 1000.0}};
// Whole series and groups are loaded as points in two of the four time bases; sweepLoads goes
// through all four for the single sweeps.
const std::vector<int32_t> kOuterTimeBases{0, 2};

std::string C(const Cf& cf) { return ".c" + std::to_string(cf.compression); }

// "out/pm_bundle.dat" gives "pm_bundle". Without a slash, npos + 1 is 0 and the whole name is
// taken; without a dot, nothing is cut off. Directories are dropped, so recordings in one run need
// different file names to have different keys.
std::string stem(const std::string& path) {
    std::string base = path.substr(path.find_last_of('/') + 1);
    return base.substr(0, base.find_last_of('.'));
}

// Looks at series 0 alone: a group whose first series is empty gives null even when a later series
// has sweeps. The callers use the result as a guard before asking for the time of a recording or a
// group.
const Sweep* firstSweep(const Group* group) {
    if (group == nullptr || GetGroupSeriesCount(group) == 0) return nullptr;
    const Series* series = GetGroupSeries(group, 0);
    return GetSeriesSweepsCount(series) == 0 ? nullptr : GetSeriesSweep(series, 0);
}

void days(const std::string& key, double heka) {
    // The export takes the time by address, and the parameter supplies it. The caller's time
    // getter ran before this, so a code it stored is dropped by the first read in real() and does
    // not appear under this key.
    real(key, [&] { return HEKATimeToDateTime(&heka); });
}

// The sample layout of a trace as its stored fields give it, in the order the package's test prints it: data
// offset, scale, zero offset, x start, x interval, sample format (255: a code that stores nothing), bytes per
// sample, big-endian, interleave size and skip, sample count.
std::string layoutToken(uint32_t offset, double scale, double zero, double xStart, double xInterval, int format,
                        bool bigEndian, int32_t interleaveSize, int32_t interleaveSkip, int32_t points) {
    // Bytes per sample for format codes 0 to 3: int16, int32, float and double.
    static const int kWidths[4] = {2, 4, 4, 8};
    // Codes outside 0 to 3 all collapse to 255, so format 9 is printed as 255 with a width of 0.
    // The width lookup below depends on this, since the table has four entries.
    const int stored = format >= 0 && format <= 3 ? format : 255;
    return I(offset) + ' ' + D(scale) + ' ' + D(zero) + ' ' + D(xStart) + ' ' + D(xInterval) + ' ' + I(stored) + ' ' +
           I(stored == 255 ? 0 : kWidths[stored]) + ' ' + I(bigEndian ? 1 : 0) + ' ' + I(interleaveSize) + ' ' +
           I(interleaveSkip) + ' ' + I(std::max(points, 0));
}

#ifdef REFERENCE_FENWICK

uint32_t ownTraces(const Sweep* sweep) {
    // A sweep without a trace array owns no traces. The test must come first, because the next
    // line reads memory just in front of the array.
    if (sweep->Traces == nullptr) return 0;
    // The 32-bit integer directly before the first element holds the array's last index, not its
    // length: 1 there means two traces, and -1 means none. This ties the code to how the library
    // lays out its arrays.
    const int32_t count = reinterpret_cast<const int32_t*>(sweep->Traces)[-1] + 1;
    // The smaller of the two counts wins, so a caller that runs t up to this number stays inside
    // the array and also within what the export accepts for the sweep.
    return std::min(static_cast<uint32_t>(count), GetSweepTraceCount(sweep));
}

// Sweeps of one series can hold different numbers of traces, so this is asked of each sweep and
// not once for the series.
bool holds(const Sweep* sweep, uint32_t t) { return t < ownTraces(sweep); }

// Taken from the series record, not from a sweep. A zero or negative stored count becomes 0, so
// that the conversion to unsigned cannot turn it into a huge one.
uint32_t seriesTraces(const Series* series) { return series->TraceCount > 0 ? series->TraceCount : 0; }

#else

bool holds(const Sweep* sweep, uint32_t t) { return t < GetSweepTraceCount(sweep); }

// Here the series takes its trace count from its first sweep. The empty case is answered first,
// because there is then no sweep 0 to ask.
uint32_t seriesTraces(const Series* series) {
    return GetSeriesSweepsCount(series) == 0 ? 0 : GetSweepTraceCount(GetSeriesSweep(series, 0));
}

#endif

long long sweepBound(const Sweep* sweep, uint32_t t) {
    // Returns before touching the selected trace, so an index the sweep does not have is never
    // made current.
    if (t >= GetSweepTraceCount(sweep)) return 0;
    // GetSweepLength has no trace argument and works on the selected trace. The selection is not
    // restored, so code that reads through it afterwards must set its own. The length is in
    // uncompressed samples and serves as the bound for each compression.
    SetTraceOfInterest(t);
    return std::max(GetSweepLength(sweep), 0);
}

// ---- Series and group loads -------------------------------------------------------------------------------------
// The package loads a series or a group as one request over its sweeps: trace t of every sweep that holds it,
// back to back (a sweep without it, or without samples, adds nothing and ends nothing), each the values the
// sweep loader export gives; a failed read ends the load with what was read. A trace index is refused (code 1)
// when the series has sweeps and t is not below its trace count, and for a group when every series with sweeps
// refuses it.

struct SweepRef {
    // Borrowed from the loaded pulse tree, so a list of these must not outlive DisposePulseTree.
    // The pointer serves the length queries, while the loaders take the three indices instead.
    const Sweep* sweep;
    uint32_t g, s, w;
};

std::vector<SweepRef> seriesSweeps(const Series* series, uint32_t g, uint32_t s) {
    std::vector<SweepRef> sweeps;
    for (uint32_t w = 0; w < GetSeriesSweepsCount(series); ++w) sweeps.push_back({GetSeriesSweep(series, w), g, s, w});
    return sweeps;
}

// The order is series by series and sweep by sweep within each, and it fixes the order of the
// values in a group load. Series without sweeps add no entries.
std::vector<SweepRef> groupSweeps(const Group* group, uint32_t g) {
    std::vector<SweepRef> sweeps;
    for (uint32_t s = 0; s < GetGroupSeriesCount(group); ++s) {
        const std::vector<SweepRef> more = seriesSweeps(GetGroupSeries(group, s), g, s);
        sweeps.insert(sweeps.end(), more.begin(), more.end());
    }
    return sweeps;
}

// A series without sweeps refuses nothing: its load is empty and carries no error, whatever t is.
// With two traces in a series that has sweeps, t = 1 is accepted and t = 2 refused.
bool seriesRefuses(const Series* series, uint32_t t) {
    return GetSeriesSweepsCount(series) > 0 && t >= seriesTraces(series);
}

bool groupRefuses(const Group* group, uint32_t t) {
    // Tells a group in which each series with sweeps refused t from one that has no such series at
    // all. The first is an error, the second an empty load.
    bool withSweeps = false;
    for (uint32_t s = 0; s < GetGroupSeriesCount(group); ++s) {
        const Series* series = GetGroupSeries(group, s);
        if (GetSeriesSweepsCount(series) == 0) continue;
        withSweeps = true;
        // One series that takes the trace settles it for the group; the others then simply add
        // nothing to the load.
        if (!seriesRefuses(series, t)) return false;
    }
    return withSweeps;
}

void sweepsLoad(const std::string& key, const std::vector<SweepRef>& sweeps, uint32_t t, bool points, const Cf& cf) {
    const size_t per = points ? 2 : 1;
    // The first pass adds up the lengths so that one buffer holds all sweeps back to back. A sweep
    // of 10, one without the trace and one of 12 samples need 22 values, or 44 doubles as points.
    long long bound = 0;
    for (const SweepRef& at : sweeps)
        if (holds(at.sweep, t)) bound += sweepBound(at.sweep, t);
    std::vector<double> buffer(static_cast<size_t>(std::max(bound, 1LL)) * per);
    size_t done = 0;
    int32_t code = 0;
    for (const SweepRef& at : sweeps) {
        if (!holds(at.sweep, t)) continue;
        // Each sweep starts where the values of the previous one ended, counted by what was really
        // written and not by the bound, so short or compressed sweeps leave no gaps.
        double* cursor = buffer.data() + done;
        GetLastHEKAError();
        const int32_t n = points ? LoadSweepPoints(&cursor, at.g, at.s, at.w, t, cf.compression, cf.factor)
                                 : LoadSweepTrace(&cursor, at.g, at.s, at.w, t, cf.compression, cf.factor);
        code = GetLastHEKAError();
        // Counted before the error is looked at, so the values read before a failure stay in the
        // printed result. A negative return is taken as nothing written.
        done += static_cast<size_t>(std::max(n, 0)) * per;
        if (code) break;
    }
    line(key, valuesToken(buffer.data(), done) + (code ? " e:" + std::to_string(code) : ""));
}

// Writes six lines: for both compressions, one load of plain values and one of points in each of
// the two outer time bases. A refused trace gets the same six keys with a fixed empty result, so
// the set of keys does not depend on the outcome.
void sweepsLoads(const std::string& Pt, const std::vector<SweepRef>& sweeps, uint32_t t, bool refused) {
    for (const Cf& cf : kCompressions) {
        if (refused)
            line(Pt + ".load" + C(cf), "n:0 e:1");
        else
            sweepsLoad(Pt + ".load" + C(cf), sweeps, t, false, cf);
        for (int32_t tb : kOuterTimeBases) {
            // The time base is library-wide state that the point loaders read. It is set before
            // the load and goes into the key, since it is not an argument of the call.
            SetTimeBase(tb);
            const std::string key = Pt + ".points" + C(cf) + ".tb" + std::to_string(tb);
            if (refused)
                line(key, "n:0 e:1");
            else
                sweepsLoad(key, sweeps, t, true, cf);
        }
        // Puts the default back, so that times and markers read after this are not scaled by the
        // last base used here.
        SetTimeBase(0);
    }
}

// Trace t of one sweep loaded at each compression, as values and as points in every time base.
void sweepLoads(const std::string& P, const Sweep* sweep, uint32_t g, uint32_t s, uint32_t w, uint32_t t) {
    for (const Cf& cf : kCompressions) {
        // The same uncompressed bound is used for plain values and points; load() doubles the
        // buffer itself for points. The call also makes t the selected trace.
        const long long bound = sweepBound(sweep, t);
        load(P + ".load" + C(cf), bound, false,
             [&](double** c) { return LoadSweepTrace(c, g, s, w, t, cf.compression, cf.factor); });
        // With both compressions this gives ten lines a trace: two loads of plain values and eight
        // of points.
        for (int32_t tb = 0; tb < 4; ++tb) {
            SetTimeBase(tb);
            load(P + ".points" + C(cf) + ".tb" + std::to_string(tb), bound, true,
                 [&](double** c) { return LoadSweepPoints(c, g, s, w, t, cf.compression, cf.factor); });
        }
        SetTimeBase(0);
    }
}

#ifdef REFERENCE_FENWICK

// ---- Fenwick --------------------------------------------------------------------------------------------------

void walkTrace(const std::string& P, const Sweep* sweep, uint32_t g, uint32_t s, uint32_t w, uint32_t t) {
    // Indexes the sweep's own array directly, so t must be below ownTraces(sweep), as the loop in
    // walkSweep ensures.
    const TpmTraceRecord* trace = sweep->Traces + t;
    text(P + ".name", [&](uint8_t* b) { GetTraceName(b, trace); });
    text(P + ".xunit", [&](uint8_t* b) { GetTraceXUnit(b, trace); });
    text(P + ".yunit", [&](uint8_t* b) { GetTraceYUnit(b, trace); });
    real(P + ".range", [&] { return GetTraceRange(trace); });
    real(P + ".resolution", [&] { return GetTraceResolution(trace); });
    single(P + ".vhold", [&] { return GetTraceVHold(trace); });
    for (int32_t tb = 0; tb < 4; ++tb) {
        SetTimeBase(tb);
        markers(P + ".markers.tb" + std::to_string(tb), 10, [&](uint32_t m) { return GetTraceMarker(trace, m); });
    }
    SetTimeBase(0);
    // The getters below take the sweep and answer for the selected trace, so without this line
    // they would describe whichever trace was selected last.
    SetTraceOfInterest(t);
    real(P + ".voltage", [&] { return GetSweepVoltage(sweep); });
    real(P + ".zero", [&] { return GetSweepZeroCurrent(sweep); });
    real(P + ".cslow", [&] { return GetSweepCSlow(sweep); });
    integer(P + ".format", [&] { return DataFormat(sweep); });
    integer(P + ".len", [&] { return GetSweepLength(sweep); });
    // Built from the stored fields and not through exports. XStart counts only when HasXStart is
    // set. Samples are big-endian only for the integer formats 0 and 1, and only when bit 0 of
    // DataFlags is clear, so a float trace with that bit clear still prints 0.
    line(P + ".layout", layoutToken(static_cast<uint32_t>(trace->DataOffset), trace->DataScale, trace->ZeroOffset,
                                    trace->HasXStart ? trace->XStart : 0.0, trace->XInterval, trace->DataFormat,
                                    trace->DataFormat <= 1 && (trace->DataFlags & 1u) == 0, trace->InterleaveSize,
                                    trace->InterleaveSkip, trace->PointCount));
    sweepLoads(P, sweep, g, s, w, t);
}

void walkSweep(const std::string& P, const Sweep* sweep, uint32_t g, uint32_t s, uint32_t w) {
    const uint32_t traceCount = GetSweepTraceCount(sweep);
    text(P + ".name", [&](uint8_t* b) { GetSweepName(b, sweep); });
    real(P + ".time", [&] { return GetSweepTime(sweep); });
    days(P + ".days", GetSweepTime(sweep));
    line(P + ".number", I(sweep->SweepNumber));
    integer(P + ".traces", [&] { return traceCount; });
    // These values belong to a trace, so a sweep without traces has no lines for them instead of
    // errors. The Python side must leave out the same keys.
    if (traceCount > 0) {
        SetTraceOfInterest(0);
        real(P + ".cslow", [&] { return GetSweepCSlow(sweep); });
        real(P + ".range", [&] { return GetSweepRange(sweep); });
        real(P + ".resolution", [&] { return GetSweepResolution(sweep); });
        real(P + ".voltage", [&] { return GetSweepVoltage(sweep); });
        real(P + ".zero", [&] { return GetSweepZeroCurrent(sweep); });
        integer(P + ".format", [&] { return DataFormat(sweep); });
        integer(P + ".len", [&] { return GetSweepLength(sweep); });
    }
    for (int32_t tb = 0; tb < 4; ++tb) {
        SetTimeBase(tb);
        markers(P + ".markers.tb" + std::to_string(tb), 4, [&](uint32_t m) { return GetSweepMarker(sweep, m); });
    }
    SetTimeBase(0);
    // Runs over the traces the sweep really owns, which can be fewer than the count printed above.
    for (uint32_t t = 0; t < ownTraces(sweep); ++t) walkTrace(P + ".t" + std::to_string(t), sweep, g, s, w, t);
}

void walkSeries(const std::string& P, const Series* series, uint32_t g, uint32_t s) {
    const uint32_t sweeps = GetSeriesSweepsCount(series);
    text(P + ".name", [&](uint8_t* b) { GetSeriesName(b, series); });
    integer(P + ".sweeps", [&] { return sweeps; });
    single(P + ".gain", [&] { return GetSeriesGain(series); });
    real(P + ".offset", [&] { return GetSeriesOffset(series); });
    real(P + ".rs", [&] { return GetSeriesRs(series); });
    integer(P + ".clipping", [&] { return GetSeriesClipping(series); });
    integer(P + ".compression", [&] { return GetSeriesCompression(series); });
    days(P + ".days", series->SeriesTime);
    // Mode, bandwidth, rate, holding value and units come from a trace, so they are asked for only
    // when the series has one, with trace 0 selected.
    if (series->TraceCount > 0) {
        SetTraceOfInterest(0);
        text(P + ".mode", [&](uint8_t* b) { GetSeriesModeString(b, series); });
        real(P + ".bandwidth", [&] { return GetSeriesBandWidth(series); });
        real(P + ".rate", [&] { return GetSeriesSamplingRate(series); });
        single(P + ".vhold", [&] { return GetSeriesVHold(series); });
        text(P + ".xunit", [&](uint8_t* b) { GetSeriesXUnit(b, series); });
        text(P + ".yunit", [&](uint8_t* b) { GetSeriesYUnit(b, series); });
    }
    // The temperature is stored with the sweeps in this format, so a series without sweeps has
    // none to report.
    if (sweeps > 0) real(P + ".temperature", [&] { return GetSeriesTemperature(series); });
    for (uint32_t t : kTraces) {
        const std::string Pt = P + ".t" + std::to_string(t);
        // For a series without sweeps the length is written as 0 directly instead of calling the
        // export, in line with the empty load that follows for the same trace.
        if (sweeps > 0)
            integer(Pt + ".len", [&] { return SeriesPtrTraceLength(series, t); });
        else
            line(Pt + ".len", I(0));
        sweepsLoads(Pt, seriesSweeps(series, g, s), t, seriesRefuses(series, t));
    }
    for (uint32_t w = 0; w < sweeps; ++w) walkSweep(P + ".w" + std::to_string(w), GetSeriesSweep(series, w), g, s, w);
}

void walkGroup(const std::string& P, const Group* group, uint32_t g) {
    const uint32_t count = GetGroupSeriesCount(group);
    text(P + ".label", [&](uint8_t* b) { GetGroupLabel(b, group); });
    integer(P + ".series", [&] { return count; });
    // Guards the group's time: without a first sweep in the first series, both the time and the
    // days line are left out.
    if (firstSweep(group) != nullptr) {
        real(P + ".time", [&] { return GetGroupTime(g); });
        days(P + ".days", GetGroupTime(g));
    }
    for (uint32_t t : kTraces) {
        const std::string Pt = P + ".t" + std::to_string(t);
        // The package counts a group as the sum of its series that take the trace (GroupPtrTraceLength also
        // reports every series without sweeps or without the trace as a trace index out of range).
        const bool refused = groupRefuses(group, t);
        long long sum = 0;
        // The refused flag is part of the loop condition, so a refused group skips the sum, and
        // the line below reports error 1 in its place.
        for (uint32_t s = 0; s < count && !refused; ++s) {
            const Series* series = GetGroupSeries(group, s);
            if (GetSeriesSweepsCount(series) > 0 && !seriesRefuses(series, t)) sum += SeriesPtrTraceLength(series, t);
        }
        line(Pt + ".len", refused ? "err e:1" : I(sum));
        sweepsLoads(Pt, groupSweeps(group, g), t, refused);
    }
    for (uint32_t s = 0; s < count; ++s) walkSeries(P + ".s" + std::to_string(s), GetGroupSeries(group, s), g, s);
}

bool openRecording(const std::string& P, const std::string& path) {
    const heka_test::LengthPrefixed n(path);
    GetLastHEKAError();
    const uint8_t ok = OpenDATFile(n.data());
    const int32_t code = GetLastHEKAError();
    // Success needs both a true return and no stored code. The line is written in either case, so
    // a recording that cannot be opened, such as one of 3 bytes, still leaves a comparable entry.
    line(P + ".open", ok && !code ? "i:1" : "err e:" + std::to_string(code));
    return ok && !code;
}

#else

// ---- Halyard --------------------------------------------------------------------------------------------------

void walkSweep(const std::string& P, const Sweep* sweep, uint32_t g, uint32_t s, uint32_t w) {
    const uint32_t traceCount = GetSweepTraceCount(sweep);
    text(P + ".name", [&](uint8_t* b) { GetSweepName(b, sweep); });
    real(P + ".time", [&] { return GetSweepTime(sweep); });
    days(P + ".days", GetSweepTime(sweep));
    line(P + ".number", I(sweep->SweepNumber));
    integer(P + ".traces", [&] { return traceCount; });
    // Unlike the Fenwick walk, this one has no test for a trace count of zero: the sweep's values
    // come from the sweep and series records here.
    SetTraceOfInterest(0);
    real(P + ".cslow", [&] { return GetSweepCSlow(sweep); });
    real(P + ".range", [&] { return GetSweepRange(sweep); });
    real(P + ".resolution", [&] { return GetSweepResolution(sweep); });
    real(P + ".voltage", [&] { return GetSweepVoltage(sweep); });
    real(P + ".zero", [&] { return GetSweepZeroCurrent(sweep); });
    integer(P + ".format", [&] { return DataFormat(sweep); });
    for (uint32_t t = 0; t < traceCount; ++t) {
        const std::string Pt = P + ".t" + std::to_string(t);
        SetTraceOfInterest(t);
        integer(Pt + ".len", [&] { return GetSweepLength(sweep); });
        {
            // Trace t of a sweep: its PointCount samples after the leading block (if any) and the traces before it.
            const uint32_t points = static_cast<uint32_t>(sweep->PointCount);
            // Samples take 2 bytes and the traces lie one after the other, each PointCount long.
            // With 9 points, trace 1 starts 18 bytes after DataOffset, or 36 bytes after it when a
            // leading block comes first.
            uint32_t offset = static_cast<uint32_t>(sweep->DataOffset) + 2u * points * t;
            if (sweep->HasLeadingBlock) offset += 2u * points;
            const Series* series = sweep->ParentSeries;
            // The interval belongs to the stimulation of the parent series, not to the sweep. If
            // either link is null the interval is printed as 0.
            const double interval = series && series->Stimulation ? series->Stimulation->XInterval : 0.0;
            // The format is given as 0 (int16, little-endian) without looking at the DataFormat
            // field, and there is no x start and no interleaving.
            line(Pt + ".layout", layoutToken(offset, sweep->DataScale, sweep->ZeroOffset, 0.0, interval, 0, false, 0, 0,
                                             sweep->PointCount));
        }
        sweepLoads(Pt, sweep, g, s, w, t);
    }
}

void walkSeries(const std::string& P, const Series* series, uint32_t g, uint32_t s) {
    const uint32_t sweeps = GetSeriesSweepsCount(series);
    text(P + ".name", [&](uint8_t* b) { GetSeriesName(b, series); });
    integer(P + ".sweeps", [&] { return sweeps; });
    single(P + ".gain", [&] { return GetSeriesGain(series); });
    real(P + ".offset", [&] { return GetSeriesOffset(series); });
    real(P + ".rs", [&] { return GetSeriesRs(series); });
    integer(P + ".clipping", [&] { return GetSeriesClipping(series); });
    integer(P + ".compression", [&] { return GetSeriesCompression(series); });
    // No guards here: mode, bandwidth, rate, holding value and temperature are asked for even when
    // the series has no sweeps, because the series record alone can supply them.
    text(P + ".mode", [&](uint8_t* b) { GetSeriesModeString(b, series); });
    real(P + ".bandwidth", [&] { return GetSeriesBandWidth(series); });
    real(P + ".rate", [&] { return GetSeriesSamplingRate(series); });
    single(P + ".vhold", [&] { return GetSeriesVHold(series); });
    real(P + ".temperature", [&] { return GetSeriesTemperature(series); });
    integer(P + ".len", [&] { return SeriesPTRLength(series); });
    for (uint32_t t : kTraces)
        sweepsLoads(P + ".t" + std::to_string(t), seriesSweeps(series, g, s), t, seriesRefuses(series, t));
    for (uint32_t w = 0; w < sweeps; ++w) walkSweep(P + ".w" + std::to_string(w), GetSeriesSweep(series, w), g, s, w);
}

void walkGroup(const std::string& P, const Group* group, uint32_t g) {
    const uint32_t count = GetGroupSeriesCount(group);
    text(P + ".label", [&](uint8_t* b) { GetGroupLabel(b, group); });
    integer(P + ".series", [&] { return count; });
    // One length for the whole group, without a trace index, whereas the Fenwick walk prints one
    // per trace.
    integer(P + ".len", [&] { return GroupPtrLength(group); });
    for (uint32_t t : kTraces)
        sweepsLoads(P + ".t" + std::to_string(t), groupSweeps(group, g), t, groupRefuses(group, t));
    for (uint32_t s = 0; s < count; ++s) walkSeries(P + ".s" + std::to_string(s), GetGroupSeries(group, s), g, s);
}

bool openRecording(const std::string& P, const std::string& path) {
    // The tree lies in a second file with the same name and the extension ".pul", so
    // "d/pl_set.dat" leads to "d/pl_set.pul".
    const std::string base = path.substr(0, path.find_last_of('.'));
    const heka_test::LengthPrefixed dat(path);
    const heka_test::LengthPrefixed pul(base + ".pul");
    GetLastHEKAError();
    const uint8_t ok = OpenDATFile(dat.data());
    int32_t code = GetLastHEKAError();
    bool loaded = false;
    // The tree is loaded only after the data file has opened. Otherwise the code of the failed
    // open would be overwritten, and the line would report the wrong step.
    if (ok && !code) {
        loaded = LoadPul(pul.data()) != nullptr;
        code = GetLastHEKAError();
    }
    // Three things must hold: the data file opened, a tree was returned and the last step stored
    // no code.
    line(P + ".open", ok && loaded && !code ? "i:1" : "err e:" + std::to_string(code));
    return ok && loaded && !code;
}

#endif

void walk(const std::string& path) {
    const std::string P = stem(path);
    // The time base and the selected trace outlast a recording, so both are reset here; otherwise
    // the output for one file could depend on the file walked before it.
    SetTimeBase(0);
    SetTraceOfInterest(0);
    if (openRecording(P, path)) {
        const uint32_t groups = GroupsCount();
        integer(P + ".groups", [&] { return groups; });
        text(P + ".file", [&](uint8_t* b) { GetRecFileName(b); });
        integer(P + ".stims", [&] { return StimRecordsCount(); });
        // The recording's time is asked for only when group 0 has a first sweep in its first
        // series, for the same reason as with the groups.
        if (groups > 0 && firstSweep(GetGroup(0)) != nullptr) {
            real(P + ".time", [&] { return GetRecTime(); });
            days(P + ".days", GetRecTime());
        }
        for (uint32_t g = 0; g < groups; ++g) walkGroup(P + ".g" + std::to_string(g), GetGroup(g), g);
    }
    // Runs after a failed open as well, since the data file can be open when loading the tree
    // fails. The walk's group, series and sweep pointers must not be used beyond this point.
    CloseDATFile();
    DisposePulseTree();
    DisposeStimRecords();
    // Drops any code the clean-up stored, so that it cannot show up in the next recording.
    GetLastHEKAError();
}

// ---- Record layouts -------------------------------------------------------------------------------------------

#define SIZE(T) line("layout." #T ".size", I(sizeof(T)))
// The names are turned into text for the key, so AT(TpmSweepRecord, SweepTime) writes
// "layout.TpmSweepRecord.SweepTime". Renaming a field therefore changes a key that the Python side
// looks up.
#define AT(T, F) line("layout." #T "." #F, I(offsetof(T, F)))

// Needs no recording, since sizes and offsets are fixed when the program is built. The lists are
// kept by hand: a field added to a structure is not compared until it has a line here, though it
// shows indirectly if it moves its neighbours or changes the size.
void layout() {
#ifdef REFERENCE_FENWICK
    SIZE(TpmGroupRecord);
    // Reserved spans are listed like the named fields, so a change in their length shows at the
    // span's own neighbours and not just in the total size.
    AT(TpmGroupRecord, Reserved0);
    AT(TpmGroupRecord, Label);
    AT(TpmGroupRecord, Reserved36);
    AT(TpmGroupRecord, SeriesCount);
    AT(TpmGroupRecord, SeriesList);
    SIZE(TpmSeriesRecord);
    AT(TpmSeriesRecord, Reserved0);
    AT(TpmSeriesRecord, Label);
    AT(TpmSeriesRecord, Reserved36);
    AT(TpmSeriesRecord, SeriesTime);
    AT(TpmSeriesRecord, Reserved144);
    AT(TpmSeriesRecord, CurrentGain);
    AT(TpmSeriesRecord, Reserved488);
    AT(TpmSeriesRecord, SeriesCSlow);
    AT(TpmSeriesRecord, SeriesConductance);
    AT(TpmSeriesRecord, Reserved568);
    AT(TpmSeriesRecord, SeriesOffset);
    AT(TpmSeriesRecord, Reserved608);
    AT(TpmSeriesRecord, Clipping);
    AT(TpmSeriesRecord, Reserved720);
    AT(TpmSeriesRecord, SweepsCount);
    AT(TpmSeriesRecord, TraceCount);
    AT(TpmSeriesRecord, Sweeps);
    AT(TpmSeriesRecord, ParentGroup);
    AT(TpmSeriesRecord, SeriesCompression);
    SIZE(TpmSweepRecord);
    AT(TpmSweepRecord, Reserved0);
    AT(TpmSweepRecord, Label);
    AT(TpmSweepRecord, Reserved36);
    AT(TpmSweepRecord, StimIndex);
    AT(TpmSweepRecord, SweepNumber);
    AT(TpmSweepRecord, SweepTime);
    AT(TpmSweepRecord, Reserved56);
    AT(TpmSweepRecord, Temperature);
    AT(TpmSweepRecord, Reserved104);
    AT(TpmSweepRecord, SweepMarkers);
    AT(TpmSweepRecord, Reserved152);
    // A pointer member: its width follows the platform, so the offset of ParentSeries and the
    // record's size depend on whether the build is 32-bit or 64-bit.
    AT(TpmSweepRecord, Traces);
    AT(TpmSweepRecord, ParentSeries);
    SIZE(TpmTraceRecord);
    AT(TpmTraceRecord, Reserved0);
    AT(TpmTraceRecord, Label);
    AT(TpmTraceRecord, Reserved36);
    AT(TpmTraceRecord, DataOffset);
    AT(TpmTraceRecord, PointCount);
    AT(TpmTraceRecord, Reserved48);
    AT(TpmTraceRecord, DataFlags);
    AT(TpmTraceRecord, HasXStart);
    AT(TpmTraceRecord, Reserved67);
    AT(TpmTraceRecord, RecordingMode);
    AT(TpmTraceRecord, Reserved69);
    AT(TpmTraceRecord, DataFormat);
    AT(TpmTraceRecord, Reserved71);
    AT(TpmTraceRecord, DataScale);
    AT(TpmTraceRecord, Reserved80);
    AT(TpmTraceRecord, ZeroOffset);
    AT(TpmTraceRecord, YUnit);
    AT(TpmTraceRecord, XInterval);
    AT(TpmTraceRecord, XStart);
    AT(TpmTraceRecord, XUnit);
    AT(TpmTraceRecord, YRange);
    AT(TpmTraceRecord, Reserved136);
    AT(TpmTraceRecord, Bandwidth);
    AT(TpmTraceRecord, Reserved152);
    AT(TpmTraceRecord, TraceCSlow);
    AT(TpmTraceRecord, Reserved184);
    AT(TpmTraceRecord, StimChannel);
    AT(TpmTraceRecord, Reserved220);
    AT(TpmTraceRecord, InterleaveSize);
    AT(TpmTraceRecord, InterleaveSkip);
    AT(TpmTraceRecord, Reserved300);
    AT(TpmTraceRecord, TraceMarkers);
    AT(TpmTraceRecord, Reserved384);
    AT(TpmTraceRecord, ParentSweep);
    SIZE(TpmStimulationRecord);
    AT(TpmStimulationRecord, Reserved0);
    AT(TpmStimulationRecord, DataStartSegment);
    AT(TpmStimulationRecord, DataStartTime);
    AT(TpmStimulationRecord, SampleInterval);
    AT(TpmStimulationRecord, SweepInterval);
    AT(TpmStimulationRecord, Reserved128);
    AT(TpmStimulationRecord, SweepCount);
    AT(TpmStimulationRecord, Reserved148);
    AT(TpmStimulationRecord, ChannelCount);
    AT(TpmStimulationRecord, Channels);
    SIZE(TpmChannelRecord);
    AT(TpmChannelRecord, Reserved0);
    AT(TpmChannelRecord, VoltageSegment);
    AT(TpmChannelRecord, Reserved40);
    AT(TpmChannelRecord, HoldingLevel);
    AT(TpmChannelRecord, Reserved56);
    AT(TpmChannelRecord, ChannelFlags);
    AT(TpmChannelRecord, Reserved78);
    AT(TpmChannelRecord, ZeroBytes);
    AT(TpmChannelRecord, Stimulation);
    AT(TpmChannelRecord, SegmentCount);
    AT(TpmChannelRecord, Segments);
    SIZE(TpmStimSegmentRecord);
    AT(TpmStimSegmentRecord, Reserved0);
    AT(TpmStimSegmentRecord, SegmentClass);
    AT(TpmStimSegmentRecord, StoreKind);
    AT(TpmStimSegmentRecord, IncrementMode);
    AT(TpmStimSegmentRecord, DurationIncrementMode);
    AT(TpmStimSegmentRecord, Voltage);
    AT(TpmStimSegmentRecord, VoltageSource);
    AT(TpmStimSegmentRecord, VoltageFactor);
    AT(TpmStimSegmentRecord, VoltageIncrement);
    AT(TpmStimSegmentRecord, Duration);
    AT(TpmStimSegmentRecord, DurationSource);
    AT(TpmStimSegmentRecord, DurationFactor);
    AT(TpmStimSegmentRecord, DurationIncrement);
    AT(TpmStimSegmentRecord, Reserved64);
    AT(TpmStimSegmentRecord, Channel);
    AT(TpmStimSegmentRecord, SweepVoltages);
    SIZE(TpmAmpSeriesRecord);
    AT(TpmAmpSeriesRecord, AmpSeriesContents);
    AT(TpmAmpSeriesRecord, AmpStates);
    SIZE(TpmAmpStateRecord);
    AT(TpmAmpStateRecord, AmpStateContents);
    AT(TpmAmpStateRecord, ZeroByte);
    AT(TpmAmpStateRecord, ParentAmpSeries);
    // From here on come the structures of the tiller.h interface, which the Python package must
    // describe with the same layout to read their fields correctly.
    SIZE(tiller_recording_info);
    AT(tiller_recording_info, time);
    AT(tiller_recording_info, format);
    AT(tiller_recording_info, version);
    AT(tiller_recording_info, group_count);
    AT(tiller_recording_info, series_count);
    AT(tiller_recording_info, sweep_count);
    AT(tiller_recording_info, trace_count);
    AT(tiller_recording_info, stimulation_count);
    AT(tiller_recording_info, amplifier_series_count);
    AT(tiller_recording_info, file_name);
    SIZE(tiller_group_info);
    AT(tiller_group_info, time);
    AT(tiller_group_info, group);
    AT(tiller_group_info, series_count);
    AT(tiller_group_info, first_series);
    AT(tiller_group_info, label);
    SIZE(tiller_series_info);
    AT(tiller_series_info, time);
    AT(tiller_series_info, gain);
    AT(tiller_series_info, rs);
    AT(tiller_series_info, offset);
    AT(tiller_series_info, temperature);
    AT(tiller_series_info, cslow);
    AT(tiller_series_info, bandwidth);
    AT(tiller_series_info, holding);
    AT(tiller_series_info, sampling_rate);
    AT(tiller_series_info, recording_mode);
    AT(tiller_series_info, mode);
    AT(tiller_series_info, group);
    AT(tiller_series_info, series);
    AT(tiller_series_info, sweep_count);
    AT(tiller_series_info, trace_count);
    AT(tiller_series_info, first_sweep);
    AT(tiller_series_info, clipping);
    AT(tiller_series_info, compression);
    AT(tiller_series_info, name);
    SIZE(tiller_sweep_info);
    AT(tiller_sweep_info, time);
    AT(tiller_sweep_info, temperature);
    AT(tiller_sweep_info, markers);
    AT(tiller_sweep_info, group);
    AT(tiller_sweep_info, series);
    AT(tiller_sweep_info, sweep);
    AT(tiller_sweep_info, trace_count);
    AT(tiller_sweep_info, first_trace);
    AT(tiller_sweep_info, number);
    AT(tiller_sweep_info, stim_index);
    AT(tiller_sweep_info, label);
    AT(tiller_sweep_info, name);
    SIZE(tiller_trace_info);
    AT(tiller_trace_info, data_offset);
    AT(tiller_trace_info, scale);
    AT(tiller_trace_info, zero_offset);
    AT(tiller_trace_info, x_interval);
    AT(tiller_trace_info, x_start);
    AT(tiller_trace_info, sampling_rate);
    AT(tiller_trace_info, y_range);
    AT(tiller_trace_info, resolution);
    AT(tiller_trace_info, bandwidth);
    AT(tiller_trace_info, holding);
    AT(tiller_trace_info, voltage);
    AT(tiller_trace_info, cslow);
    AT(tiller_trace_info, markers);
    AT(tiller_trace_info, group);
    AT(tiller_trace_info, series);
    AT(tiller_trace_info, sweep);
    AT(tiller_trace_info, trace);
    AT(tiller_trace_info, point_count);
    AT(tiller_trace_info, interleave_size);
    AT(tiller_trace_info, interleave_skip);
    AT(tiller_trace_info, stim_channel);
    AT(tiller_trace_info, format);
    AT(tiller_trace_info, sample_width);
    AT(tiller_trace_info, big_endian);
    AT(tiller_trace_info, recording_mode);
    AT(tiller_trace_info, label);
    AT(tiller_trace_info, y_unit);
    AT(tiller_trace_info, x_unit);
    AT(tiller_trace_info, mode);
    SIZE(tiller_tree);
    AT(tiller_tree, group_count);
    AT(tiller_tree, series_count);
    AT(tiller_tree, sweep_count);
    AT(tiller_tree, trace_count);
    AT(tiller_tree, groups);
    AT(tiller_tree, series);
    AT(tiller_tree, sweeps);
    AT(tiller_tree, traces);
    // The request structure is filled in by the caller, so a wrong offset here would send wrong
    // indices or counts into a load instead of just misreading a result.
    SIZE(tiller_request);
    AT(tiller_request, group);
    AT(tiller_request, series);
    AT(tiller_request, sweep);
    AT(tiller_request, trace);
    AT(tiller_request, first);
    AT(tiller_request, count);
    AT(tiller_request, compression);
    AT(tiller_request, time_base);
    AT(tiller_request, factor);
    SIZE(tiller_stimulus_channel_info);
    AT(tiller_stimulus_channel_info, holding);
    AT(tiller_stimulus_channel_info, interval);
    AT(tiller_stimulus_channel_info, sample_count);
    AT(tiller_stimulus_channel_info, group);
    AT(tiller_stimulus_channel_info, series);
    AT(tiller_stimulus_channel_info, sweep);
    AT(tiller_stimulus_channel_info, channel);
    AT(tiller_stimulus_channel_info, segment_count);
    AT(tiller_stimulus_channel_info, voltage_segment);
    AT(tiller_stimulus_channel_info, flags);
    AT(tiller_stimulus_channel_info, relative);
    AT(tiller_stimulus_channel_info, reserved);
    SIZE(tiller_stimulus_segment);
    AT(tiller_stimulus_segment, start);
    AT(tiller_stimulus_segment, duration);
    AT(tiller_stimulus_segment, level_start);
    AT(tiller_stimulus_segment, level_end);
    AT(tiller_stimulus_segment, first_sample);
    AT(tiller_stimulus_segment, sample_count);
    AT(tiller_stimulus_segment, segment_class);
    AT(tiller_stimulus_segment, stored);
    AT(tiller_stimulus_segment, reserved);
#else
    // The other build lists its own record types. The two lists share no type name, so keys from
    // the two outputs cannot be confused.
    SIZE(TGroupRecord);
    AT(TGroupRecord, Label);
    AT(TGroupRecord, Reserved14);
    AT(TGroupRecord, SeriesCount);
    AT(TGroupRecord, SeriesList);
    SIZE(TSeriesRecord);
    AT(TSeriesRecord, Reserved0);
    AT(TSeriesRecord, Bandwidth);
    AT(TSeriesRecord, BaseVoltage);
    AT(TSeriesRecord, Reserved24);
    AT(TSeriesRecord, Temperature);
    AT(TSeriesRecord, Reserved64);
    AT(TSeriesRecord, RecordingMode);
    AT(TSeriesRecord, SeriesCompression);
    AT(TSeriesRecord, Reserved122);
    AT(TSeriesRecord, GainCode);
    AT(TSeriesRecord, Reserved205);
    AT(TSeriesRecord, SeriesConductance);
    AT(TSeriesRecord, Reserved248);
    AT(TSeriesRecord, HoldingLevel);
    AT(TSeriesRecord, SeriesOffset);
    AT(TSeriesRecord, Reserved264);
    AT(TSeriesRecord, Clipping);
    AT(TSeriesRecord, Reserved290);
    AT(TSeriesRecord, Stimulation);
    AT(TSeriesRecord, SweepsCount);
    AT(TSeriesRecord, SeriesName);
    AT(TSeriesRecord, Sweeps);
    AT(TSeriesRecord, ParentGroup);
    SIZE(TSweepRecord);
    AT(TSweepRecord, SweepTime);
    AT(TSweepRecord, StimIndex);
    AT(TSweepRecord, SweepNumber);
    AT(TSweepRecord, Reserved16);
    AT(TSweepRecord, HasLeadingBlock);
    AT(TSweepRecord, HasSecondTrace);
    AT(TSweepRecord, Reserved22);
    AT(TSweepRecord, DataOffset);
    AT(TSweepRecord, Reserved44);
    AT(TSweepRecord, DataScale);
    AT(TSweepRecord, Reserved56);
    AT(TSweepRecord, SweepCSlow);
    AT(TSweepRecord, Reserved72);
    AT(TSweepRecord, ZeroOffset);
    AT(TSweepRecord, Reserved104);
    AT(TSweepRecord, PointCount);
    AT(TSweepRecord, Reserved124);
    AT(TSweepRecord, SweepFlags);
    AT(TSweepRecord, Reserved130);
    AT(TSweepRecord, DataFormat);
    AT(TSweepRecord, Reserved175);
    AT(TSweepRecord, SweepVoltage);
    AT(TSweepRecord, ParentSeries);
    SIZE(TStimulationRecord);
    AT(TStimulationRecord, Reserved0);
    AT(TStimulationRecord, StimName);
    AT(TStimulationRecord, XInterval);
    AT(TStimulationRecord, Reserved36);
    AT(TStimulationRecord, VoltageSegment);
    AT(TStimulationRecord, Reserved210);
    AT(TStimulationRecord, SegmentCount);
    AT(TStimulationRecord, Segments);
    SIZE(TStimSegmentRecord);
    AT(TStimSegmentRecord, Reserved0);
    AT(TStimSegmentRecord, Voltage);
    AT(TStimSegmentRecord, Reserved10);
    AT(TStimSegmentRecord, VoltageFactor);
    AT(TStimSegmentRecord, VoltageIncrement);
    AT(TStimSegmentRecord, Reserved34);
#endif
}

}  // namespace

int main(int argc, char** argv) {
    // An output path and at least one further argument are required, so an empty list of
    // recordings is a usage error (status 2) and not an empty output file.
    if (argc < 3) {
        std::fprintf(stderr, "usage: %s OUT --layout | OUT FILE...\n", argv[0]);
        return 2;
    }
    // Opening truncates an existing file, so results of an earlier run do not mix with the new
    // ones.
    g_out.open(argv[1]);
    if (!g_out) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    // Tested in the second position only. Arguments after "--layout" are ignored, and the same
    // word later in a list of files would be taken as a path.
    if (std::string(argv[2]) == "--layout") {
        layout();
    } else {
        // A recording that cannot be opened does not stop the loop: its error line is written and
        // the next file follows, in the order of the command line.
        for (int i = 2; i < argc; ++i) walk(argv[i]);
    }
    // Closed before the state is tested, because buffered output may not reach the disk until now.
    // A write that fails here then still gives status 1.
    g_out.close();
    return g_out ? 0 : 1;
}

// Recording writer for tests and benchmarks.
//
// Builds HEKA recordings (PatchMaster bundles and sibling files, Pulse data sets) byte by byte. Every stored field
// is placed by its numeric offset inside its stored record, written little-endian; nothing here shares a record
// definition with the libraries, so a wrong offset in a library shows up as a failing test.
//
// Three layers:
//   rw::Record / rw::Tree  generic tree files (magic, level sizes, records depth-first with child counts);
//   rw::Samples            raw sample values (a list, a generator or verbatim bytes) and their encoding;
//   rw::pm, rw::pl         PatchMaster and Pulse builders: plain specs with defaults that make a valid recording,
//                          turned into Trees (still editable) and then into bytes and files.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rw {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------------------------------------------
// Generic tree files
// ---------------------------------------------------------------------------------------------------------------

// One stored record: its bytes and its children. The setters write little-endian values at a numeric offset and
// grow `bytes` (zero-filled) as needed; each returns *this so that calls chain.
struct Record {
    Bytes bytes;
    std::vector<Record> children;
    std::optional<int64_t> childCountOverride;  // written (low 32 bits) instead of children.size()

    Record& u8(size_t off, uint8_t v);
    Record& i16(size_t off, int16_t v);
    Record& u16(size_t off, uint16_t v);
    Record& i32(size_t off, int32_t v);
    Record& u32(size_t off, uint32_t v);
    Record& f32(size_t off, float v);
    Record& f64(size_t off, double v);
    Record& text(size_t off, size_t width, std::string_view s);  // s cut or zero-padded to exactly width bytes
    Record& raw(size_t off, const Bytes& b);
    Record& add(Record child);  // appends a child
};

// A tree file: magic, level count, level sizes, then the root and all records depth-first. Every record of level i
// is written as exactly levelSizes[i] bytes (its bytes zero-padded or cut), then its 32-bit child count
// (children.size() or the override), then its children; leaves get a child count of 0 as well. A record deeper than
// the declared levels is written with all of its own bytes. Padding is really written, so keep level sizes moderate
// and make short files with truncated().
struct Tree {
    uint32_t magic = 0x54726565;                // "eerT" in the file
    std::vector<uint32_t> levelSizes;           // S[0..L-1]
    std::optional<int32_t> levelCountOverride;  // written instead of levelSizes.size()
    Record root;                                // root.bytes include the version at offset 0

    Bytes serialize() const;
    void appendTo(Bytes& out) const;  // serialize() onto the end of out
    size_t serializedSize() const;
};

// The same tree as a big-endian writer would start it: magic, level count and level sizes byte-reversed.
Bytes byteSwapped32Header(const Bytes& tree);
// The first n bytes of b (all of b when it is shorter).
Bytes truncated(const Bytes& b, size_t n);
// Writes b to path, replacing the file; throws std::runtime_error on failure.
void writeFile(const std::string& path, const Bytes& b);

// Little-endian readers, for checking what was written. Out-of-range reads throw std::out_of_range.
uint16_t u16At(const Bytes& b, size_t off);
int32_t i32At(const Bytes& b, size_t off);
uint32_t u32At(const Bytes& b, size_t off);
double f64At(const Bytes& b, size_t off);

// Writes a root version the way the tree header expects it: 2 bytes for versions up to 8, 4 bytes above.
void putVersion(Record& root, uint32_t version);

// ---------------------------------------------------------------------------------------------------------------
// Samples
// ---------------------------------------------------------------------------------------------------------------

// The stored samples of one trace, from exactly one source (checked in this order):
//   raw        stored bytes, written verbatim (no encoding, no interleave);
//   generator  value of sample i for i < generatedCount, produced while writing (nothing is held in memory);
//   values     the raw values in order.
// Values are raw stored numbers (before DataScale): rounded and clamped for integer formats, cast for floats.
struct Samples {
    std::vector<double> values;
    std::function<double(size_t)> generator;
    size_t generatedCount = 0;
    Bytes raw;

    Samples() = default;
    Samples(std::initializer_list<double> v) : values(v) {}
    Samples(std::vector<double> v) : values(std::move(v)) {}
    static Samples generated(size_t n, std::function<double(size_t)> fn);
    static Samples rawBytes(Bytes b);

    // Number of samples; raw bytes count whole samples of the given width (0 when width is 0).
    size_t count(size_t width) const;
    double value(size_t i) const;  // not for raw samples
};

// PatchMaster sample formats: 0 int16, 1 int32, 2 float32, 3 float64; any other code stores nothing (width 0).
size_t sampleWidth(int format);

// Encodes one raw value in the given format and byte order at dst (sampleWidth(format) bytes).
void encodeSample(uint8_t* dst, double v, int format, bool bigEndian);

// Where the samples of one trace go: samples of the format's width from `pos`, in blocks of InterleaveSize bytes whose
// starts lie InterleaveSkip bytes apart. Interleaving applies when InterleaveSize holds at least one sample and
// InterleaveSkip >= InterleaveSize; then blocks hold InterleaveSize / width whole samples and the next block starts
// (InterleaveSkip - InterleaveSize) bytes after the last sample of the previous one, as the loaders step. Otherwise
// the samples are contiguous.
struct SampleRun {
    size_t pos = 0;
    int format = 0;
    bool bigEndian = false;
    int32_t interleaveSize = 0;
    int32_t interleaveSkip = 0;

    size_t offsetOf(size_t i) const;  // file position of sample i
    // Bytes from pos to just past the last byte that placeSamples writes (raw samples: their size, cut like there).
    size_t spanOf(const Samples& s, size_t maxCount = SIZE_MAX) const;
};

// Writes the samples into out at run positions (at most maxCount of them; raw bytes cut to maxCount whole samples),
// growing out with `fill` bytes; bytes of out outside the written samples are left as they are.
void placeSamples(Bytes& out, const SampleRun& run, const Samples& s, uint8_t fill, size_t maxCount = SIZE_MAX);

// Bytes the writers put where no sample is stored: gaps between interleave blocks, unfilled Pulse trace parts.
constexpr uint8_t kGapFill = 0xA5;

// ---------------------------------------------------------------------------------------------------------------
// PatchMaster
// ---------------------------------------------------------------------------------------------------------------
namespace pm {

// Trace record (level 4). Field offsets: Label 4 (32), DataOffset 40, PointCount 44, DataFlags 64, HasXStart 66,
// RecordingMode 68, DataFormat 70, DataScale 72, ZeroOffset 88, YUnit 96 (8), XInterval 104, XStart 112,
// XUnit 120 (8), YRange 128, Bandwidth 144, TraceCSlow 176, StimChannel 216, InterleaveSize 292,
// InterleaveSkip 296, TraceMarkers 304 (10 doubles).
struct TraceSpec {
    std::string label = "Imon-1";
    std::string yUnit = "A";
    std::string xUnit = "s";
    int dataFormat = 0;           // stored as one byte; 0..3 or any other code
    bool littleEndian = true;     // DataFlags bit 0
    uint16_t otherDataFlags = 0;  // further DataFlags bits (bit 0 is ignored here)
    double dataScale = 1e-12;
    double zeroOffset = 0.0;
    double xInterval = 5e-5;
    double xStart = 0.0;
    bool hasXStart = false;
    double yRange = 1e-9;
    double bandwidth = 10000.0;
    double traceCSlow = 0.0;
    uint8_t recordingMode = 3;
    int32_t stimChannel = 1;
    int32_t interleaveSize = 0;  // bytes per block; 0 = contiguous (see SweepSpec::interleaveBlock)
    int32_t interleaveSkip = 0;
    std::array<double, 10> markers{};
    Samples samples{1, 2, 3, 4};

    // Byte order of the stored samples. Default: integer formats follow `littleEndian`; float formats are written
    // little-endian whatever the flag says (the way the loaders read them). Set to force either order.
    std::optional<bool> samplesBigEndian;
    // Written instead of the sample count; the layout still follows the samples, so a larger count makes the trace
    // run into the next one or past the end of the data.
    std::optional<int32_t> pointCountOverride;
    std::optional<int32_t> dataOffsetOverride;  // written instead of the position where the samples were placed

    bool writesBigEndian() const;
};

// Sweep record (level 3): Label 4 (32), StimIndex 40, SweepNumber 44, SweepTime 48, Temperature 96,
// SweepMarkers 120 (4 doubles).
struct SweepSpec {
    std::string label;
    int32_t stimIndex = 1;
    int32_t sweepNumber = 1;
    double sweepTime = 0.0;
    double temperature = 22.0;
    std::array<double, 4> markers{};
    // Non-zero: the traces share the data region in round-robin blocks of this many bytes, as PatchMaster
    // interleaves channels: trace k starts k*block bytes into the sweep and every trace gets InterleaveSize = block
    // and InterleaveSkip = block * traces.size() (its own interleave fields are then not used).
    int32_t interleaveBlock = 0;
    std::vector<TraceSpec> traces{TraceSpec{}};
};

// Series record (level 2): Label 4 (32), SeriesTime 136, CurrentGain 480, SeriesCSlow 552, SeriesConductance 560,
// SeriesOffset 600, Clipping 719.
struct SeriesSpec {
    std::string label = "Series1";
    double seriesTime = 0.0;
    double currentGain = 1e9;
    double seriesCSlow = 0.0;
    double seriesConductance = 1e-7;
    double seriesOffset = 0.0;
    uint8_t clipping = 0;
    std::vector<SweepSpec> sweeps{SweepSpec{}};
};

// Group record (level 1): Label 4 (32).
struct GroupSpec {
    std::string label = "Group1";
    std::vector<SeriesSpec> series{SeriesSpec{}};
};

// Pulse tree (".pul"): five levels. Root: version at 0, rootContents from offset 4 (what the library keeps).
struct PulseSpec {
    uint32_t rootVersion = 1000;
    std::vector<uint32_t> levelSizes{544, 128, 1408, 288, 408};  // real files: e.g. 640/144/1408/288/424
    Bytes rootContents;
    std::vector<GroupSpec> groups{GroupSpec{}};
};

// Segment record (level 3): Class 4, StoreKind 5, IncrementMode 6, DurationIncrementMode 7, Voltage 8,
// VoltageSource 16, VoltageFactor 20, VoltageIncrement 28, Duration 36, DurationSource 44, DurationFactor 48,
// DurationIncrement 56. The waveform fields default to 0 (a segment of no duration that is not stored).
struct SegmentSpec {
    uint8_t incrementMode = 0;
    double voltage = -0.07;
    int32_t voltageSource = 0;
    double voltageFactor = 1.0;
    double voltageIncrement = 0.0;
    uint8_t segmentClass = 0;
    uint8_t storeKind = 0;
    uint8_t durationIncrementMode = 0;
    double duration = 0.0;
    int32_t durationSource = 0;
    double durationFactor = 0.0;
    double durationIncrement = 0.0;
};

// Channel record (level 2): VoltageSegment 36, HoldingLevel 48, Flags (u16) 76.
struct ChannelSpec {
    int32_t voltageSegment = 1;
    double holdingLevel = -0.07;
    std::vector<SegmentSpec> segments{SegmentSpec{}};
    uint16_t flags = 0;
};

// Stimulation record (level 1): DataStartSegment 100, DataStartTime 104, SampleInterval 112, SweepInterval 120,
// SweepCount 144.
struct StimulationSpec {
    int32_t sweepCount = 1;
    std::vector<ChannelSpec> channels{ChannelSpec{}};
    int32_t dataStartSegment = 0;
    double dataStartTime = 0.0;
    double sampleInterval = 0.0;
    double sweepInterval = 0.0;
};

// Stimulus tree (".pgf"): four levels. Root: version at 0, RootParams (10 doubles) at 48.
struct StimSpec {
    uint32_t rootVersion = 1000;
    std::vector<uint32_t> levelSizes{448, 280, 400, 80};
    std::array<double, 10> rootParams{};
    std::vector<StimulationSpec> stimulations{StimulationSpec{}};
};

// Amplifier file (".amp"): three levels of raw contents. Root: version at 0, rootContents from offset 4.
struct AmpSeriesSpec {
    Bytes contents;  // the series record's stored bytes
    std::vector<Bytes> states{Bytes{}};
};
struct AmpSpec {
    uint32_t rootVersion = 1000;
    std::vector<uint32_t> levelSizes{80, 16, 560};
    Bytes rootContents;
    std::vector<AmpSeriesSpec> series{AmpSeriesSpec{}};
};

// Trees of PulseSpec, StimSpec and AmpSpec values. The pulse tree's DataOffsets (and PointCounts) are those of the
// sample layout of a Recording whose data starts at file position 0, unless a trace overrides them;
// Recording::pulseTree gives other starts. PointCount is the trace's sample count (raw bytes: whole samples of the
// format's width).
Tree toTree(const PulseSpec& s);
Tree toTree(const StimSpec& s);
Tree toTree(const AmpSpec& s);
Bytes toBytes(const PulseSpec& s);
Bytes toBytes(const StimSpec& s);
Bytes toBytes(const AmpSpec& s);

// One record of each kind, for writers that stream records (the placement values are passed in).
Record groupRecord(const GroupSpec& g);
Record seriesRecord(const SeriesSpec& s);
Record sweepRecord(const SweepSpec& w);
Record traceRecord(const TraceSpec& t, int32_t dataOffset, int32_t pointCount, int32_t interleaveSize,
                   int32_t interleaveSkip);

// One entry of a bundle's item table.
struct Slot {
    enum class Kind { Dat, Pul, Pgf, Amp, Extra };
    Kind kind = Kind::Extra;
    std::string extension;                 // the 8 extension bytes (cut or zero-padded): ".pul", ".PUL", ".pulX"...
    Bytes contents;                        // Extra only: the item's bytes
    std::optional<int32_t> startOverride;  // written instead of the item's position
    std::optional<uint32_t> lengthOverride;

    static Slot dat() { return {Kind::Dat, ".dat", {}, {}, {}}; }
    static Slot pul() { return {Kind::Pul, ".pul", {}, {}, {}}; }
    static Slot pgf() { return {Kind::Pgf, ".pgf", {}, {}, {}}; }
    static Slot amp() { return {Kind::Amp, ".amp", {}, {}, {}}; }
    static Slot extra(std::string ext, Bytes contents) {
        return {Kind::Extra, std::move(ext), std::move(contents), {}, {}};
    }
};

struct BundleOptions {
    std::string signature = "DAT2";            // first 4 bytes of the file (cut or zero-padded)
    std::vector<Slot> slots;                   // item table in order, at most 12; empty: .dat, .pul, .pgf, .amp if any
    std::optional<int32_t> itemCountOverride;  // written at 48 instead of slots.size()
};

// A PatchMaster recording: pulse tree, stimulus tree, optional amplifier file, and the traces' samples.
//
// Physical layout of a bundle: the 256-byte header (signature at 0, ItemCount at 48, 12 slots of 16 bytes at 64:
// ItemStart i32, ItemLength u32, extension 8 bytes), then the sample data at 256, then the other items in table
// order. The sample data is laid out trace after trace in tree order (each trace honouring its interleave,
// gaps filled with kGapFill) and every trace's DataOffset holds the absolute file position of its first sample.
// The data region sits at 256 whether or not the table lists a ".dat" slot; every ".dat" slot points at it.
struct Recording {
    PulseSpec pulse;
    StimSpec stim;
    std::optional<AmpSpec> amp;
    // Edits applied to the finished trees (DataOffsets already set) before they are written, e.g. to corrupt them.
    std::function<void(Tree&)> editPul, editPgf, editAmp;

    Bytes bundle(const BundleOptions& opt = {}) const;
    void writeBundle(const std::string& path, const BundleOptions& opt = {}) const;
    // Sibling layout: dir/stem.dat (signature bytes as given, e.g. "DATA", then the samples right after them),
    // dir/stem.pul, dir/stem.pgf, and dir/stem.amp when there is an amplifier spec.
    void sibling(const std::string& dir, const std::string& stem, const std::string& signature = "DATA") const;

    // The pulse tree with DataOffsets for sample data starting at file position dataStart (edits not applied), and
    // the data file's bytes from 0: `prefix` cut or zero-padded to dataStart bytes, then the samples.
    // A trace with a dataOffsetOverride still has its samples placed; only its DataOffset field differs.
    Tree pulseTree(size_t dataStart) const;
    Bytes sampleData(size_t dataStart, const Bytes& prefix = {}) const;
};

// A large bundle written straight to disk: one group, `series` series of `sweeps` sweeps of `traces` traces of
// `samples` samples each, contiguous, in tree order. Only one record or one chunk of samples is held at a time.
// Produces the same bytes as the Recording of the same contents (bundle with the default slots).
struct LargeBundle {
    uint32_t series = 1;
    uint32_t sweeps = 1;
    uint32_t traces = 1;
    uint32_t samples = 1000;
    TraceSpec trace;          // fields of every trace (its samples and interleave fields are not used)
    SweepSpec sweep;          // fields of every sweep (traces, interleaveBlock and sweepNumber are not used);
                              // SweepNumber counts 1, 2, ... within each series
    SeriesSpec seriesFields;  // fields of every series (its sweeps are not used)
    GroupSpec group;          // fields of the group (its series are not used)
    PulseSpec pulseFields;    // root version, level sizes, root contents (its groups are not used)
    StimSpec stim;
    std::optional<AmpSpec> amp;
    // Raw value of sample i of trace t of sweep w (w counting over all series); default: a small ramp.
    std::function<double(uint64_t w, uint32_t t, uint64_t i)> value;

    void write(const std::string& path) const;
    Recording asRecording() const;  // the same contents as an in-memory recording (for small checks)
};

}  // namespace pm

// ---------------------------------------------------------------------------------------------------------------
// Pulse
// ---------------------------------------------------------------------------------------------------------------
namespace pl {

// Segment record (level 2, 50 bytes): Voltage 2, VoltageFactor 18, VoltageIncrement 26.
struct SegmentSpec {
    double voltage = -0.07;
    double voltageFactor = 1.0;
    double voltageIncrement = 0.0;
};

// Stimulation record (level 1, 406 bytes): StimName 14 (14), XInterval 28, VoltageSegment (i16) 208.
struct StimulationSpec {
    std::string name = "Stim1";
    double xInterval = 1e-4;
    int16_t voltageSegment = 1;
    std::vector<SegmentSpec> segments{SegmentSpec{}};
};

// Stimulus tree (".pgf"): three levels; the root is the version alone (S[0] = 2).
struct StimSpec {
    uint32_t version = 8;
    std::vector<uint32_t> levelSizes{2, 406, 50};
    std::vector<StimulationSpec> stimulations{StimulationSpec{}};
};

// Sweep record (level 3, 194 bytes): SweepTime 0, StimIndex 8, SweepNumber 12, HasLeadingBlock 20,
// HasSecondTrace 21, DataOffset 40, DataScale 48, SweepCSlow 64, ZeroOffset 96, PointCount 120, SweepFlags 128,
// DataFormat 174.
// Its samples (16-bit little-endian) lie at DataOffset: leading block (if any), trace 0, trace 1 (if any), each
// of PointCount samples; parts with fewer samples are filled up with kGapFill bytes, longer ones are cut.
struct SweepSpec {
    double sweepTime = 0.0;
    int32_t stimIndex = 1;
    int32_t sweepNumber = 1;
    bool hasLeadingBlock = false;
    bool hasSecondTrace = false;
    double dataScale = 1e-12;
    double sweepCSlow = 0.0;
    double zeroOffset = 0.0;
    uint16_t sweepFlags = 0;
    uint8_t dataFormat = 0;
    Samples leading;
    Samples trace0{1, 2, 3, 4};
    Samples trace1;
    // PointCount written instead of trace0's count; it also sets the samples per part in the layout (to make the
    // data end early, truncate the ".dat" bytes instead of giving a huge count).
    std::optional<int32_t> pointCountOverride;
    std::optional<int32_t> dataOffsetOverride;  // written instead of the block's position

    size_t pointCount() const;  // samples per part as laid out
};

// Series record (level 2, 398 bytes): Bandwidth 8, BaseVoltage 16, Temperature 56, RecordingMode 120,
// SeriesCompression 121, GainCode (u16) 203, SeriesConductance (f32) 244, HoldingLevel (f32) 256,
// SeriesOffset (f32) 260, Clipping 289.
struct SeriesSpec {
    double bandwidth = 3000.0;
    double baseVoltage = -0.07;
    double temperature = 22.0;
    uint8_t recordingMode = 3;
    uint8_t seriesCompression = 0;
    uint16_t gainCode = 0;
    float seriesConductance = 1e-7f;
    float holdingLevel = -0.07f;
    float seriesOffset = 0.0f;
    uint8_t clipping = 0;
    std::vector<SweepSpec> sweeps{SweepSpec{}};
};

// Group record (level 1, 106 bytes): Label 0 (14).
struct GroupSpec {
    std::string label = "Group1";
    std::vector<SeriesSpec> series{SeriesSpec{}};
};

// Pulse tree (".pul"): four levels. Root: version (2 bytes up to 8), DataFileName at root offset 16 (14).
struct PulseSpec {
    uint32_t version = 8;
    std::vector<uint32_t> levelSizes{438, 106, 398, 194};
    std::optional<std::string> dataFileName;  // default when written by a DataSet: stem + ".dat"
    std::vector<GroupSpec> groups{GroupSpec{}};
};

// Trees of StimSpec and PulseSpec values; the sweeps' DataOffsets are those of a data set without a prefix, unless
// overridden.
Tree toTree(const StimSpec& s);
Tree toTree(const PulseSpec& s);
Bytes toBytes(const StimSpec& s);
Bytes toBytes(const PulseSpec& s);

// A Pulse data set: dir/stem.dat (datPrefix, then every sweep's block in tree order), dir/stem.pul, dir/stem.pgf.
struct DataSet {
    PulseSpec pulse;
    StimSpec stim;
    Bytes datPrefix;
    std::function<void(Tree&)> editPul, editPgf;  // applied to the finished trees before they are written

    void write(const std::string& dir, const std::string& stem) const;
    Tree pulseTree(const std::string& stem) const;  // DataOffsets and DataFileName as write() sets them; no edits
    Bytes sampleData() const;                       // the ".dat" file's bytes
};

}  // namespace pl
}  // namespace rw

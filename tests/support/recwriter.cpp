/*
 * Builds recording files as bytes from specs. A layout pass first gives each trace or sweep its
 * position in the file; one pass then writes those positions into tree records and another puts
 * the encoded samples there. Both walk groups, series and sweeps in the same order, because
 * positions are matched by a running index alone. Records are byte buffers that grow as fields are
 * set at fixed offsets, and serializing a tree cuts or pads each to the size of its level.
 * PatchMaster specs become bundles or sibling files, Pulse specs become separate files, and
 * LargeBundle streams a bundle to disk piece by piece.
 */
#include "recwriter.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <fstream>
#include <stdexcept>

namespace rw {
namespace {

constexpr size_t kBundleHeaderSize = 256;
constexpr size_t kBundleSlots = 12;
// 1 MiB: once FileSink's buffer holds this much, maybeFlush writes it out.
constexpr size_t kFlushSize = size_t{1} << 20;

// Grows but never shrinks, and new bytes are zero. Fields can therefore be set in any order, and
// gaps between them read as zero.
void grow(Bytes& b, size_t n) {
    if (b.size() < n) b.resize(n, 0);
}

// Stores the low width bytes of v, lowest first: 0x54726565 in 4 bytes becomes 65 65 72 54. Higher
// bits are dropped.
void putLE(Bytes& b, size_t off, uint64_t v, size_t width) {
    grow(b, off + width);
    for (size_t k = 0; k < width; ++k) b[off + k] = static_cast<uint8_t>(v >> (8 * k));
}

void appendLE(Bytes& out, uint64_t v, size_t width) { putLE(out, out.size(), v, width); }

uint64_t getLE(const Bytes& b, size_t off, size_t width) {
    // Tested in two steps because off + width could wrap around for a huge offset and pass a
    // single comparison.
    if (off > b.size() || b.size() - off < width) throw std::out_of_range("rw: read past the end of the bytes");
    uint64_t v = 0;
    for (size_t k = 0; k < width; ++k) v |= uint64_t{b[off + k]} << (8 * k);
    return v;
}

// Stored size of a record of the given level: the declared level size, or the record's own bytes when the tree
// declares no such level.
size_t storedSize(const std::vector<uint32_t>& sizes, size_t level, const Bytes& contents) {
    return level < sizes.size() ? sizes[level] : contents.size();
}

// Appends one framed record: exactly its stored size of contents (zero-padded or cut), then its child count.
void appendFramed(Bytes& out, const std::vector<uint32_t>& sizes, size_t level, const Bytes& contents,
                  int64_t childCount) {
    // With a level size of 10, a record of 6 bytes gets 4 zeros appended, and one of 14 bytes
    // loses its last 4. Fields set beyond the level size therefore do not reach the file.
    const size_t size = storedSize(sizes, level, contents);
    const size_t n = std::min(size, contents.size());
    out.insert(out.end(), contents.begin(), contents.begin() + static_cast<std::ptrdiff_t>(n));
    out.resize(out.size() + (size - n), 0);
    appendLE(out, static_cast<uint32_t>(childCount), 4);
}

// The override lets the stored count disagree with the children that actually follow, for damaged
// trees.
int64_t childCountOf(const Record& r) { return r.childCountOverride.value_or(static_cast<int64_t>(r.children.size())); }

// Depth first: a record, then each child with its whole subtree before the next child. The depth
// picks the stored size.
void appendRecord(Bytes& out, const std::vector<uint32_t>& sizes, const Record& r, size_t level) {
    appendFramed(out, sizes, level, r.bytes, childCountOf(r));
    for (const Record& c : r.children) appendRecord(out, sizes, c, level + 1);
}

// Must stay in step with appendRecord, whose output it measures without building it; the 4 is the
// child count behind each record.
size_t recordSize(const std::vector<uint32_t>& sizes, const Record& r, size_t level) {
    size_t n = storedSize(sizes, level, r.bytes) + 4;
    for (const Record& c : r.children) n += recordSize(sizes, c, level + 1);
    return n;
}

// The level count is passed apart from the sizes, so a header can declare more or fewer levels
// than the sizes written after it.
void appendTreeHeader(Bytes& out, uint32_t magic, int32_t levelCount, const std::vector<uint32_t>& sizes) {
    appendLE(out, magic, 4);
    appendLE(out, static_cast<uint32_t>(levelCount), 4);
    for (uint32_t s : sizes) appendLE(out, s, 4);
}

int64_t clampedRound(double v, double lo, double hi) {
    // NaN passes through clamp unchanged, and casting it to an integer is undefined, so it becomes
    // 0. Other values are rounded first and then held to the range: 40000 with 16-bit limits gives
    // 32767.
    if (std::isnan(v)) return 0;
    return static_cast<int64_t>(std::clamp(std::nearbyint(v), lo, hi));
}

std::string joinPath(const std::string& dir, const std::string& name) {
    if (dir.empty()) return name;
    return dir.back() == '/' ? dir + name : dir + "/" + name;
}

// The tree is taken by value, so edit changes this copy alone. It runs before the bytes are
// measured, so a bundle's item table gets the length of the edited item.
Bytes finished(Tree t, const std::function<void(Tree&)>& edit) {
    if (edit) edit(t);
    return t.serialize();
}

// Calls fn for every sweep of a pulse tree spec (PatchMaster or Pulse), in tree order.
template <class PulseSpecT, class Fn>
void forEachSweep(const PulseSpecT& p, Fn fn) {
    for (const auto& g : p.groups)
        for (const auto& s : g.series)
            for (const auto& w : s.sweeps) fn(w);
}

// Keeps the low 32 bits: a position of 3000000000 is stored as -1294967296, whose bytes are those
// of the unsigned value.
int32_t asI32(size_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

}  // namespace

// ----- Record ---------------------------------------------------------------------------------------------------

Record& Record::u8(size_t off, uint8_t v) {
    // Like the setters below, it grows the record when the field lies past its end and returns the
    // record so that calls chain. Where fields overlap, the later call wins.
    putLE(bytes, off, v, 1);
    return *this;
}
Record& Record::i16(size_t off, int16_t v) {
    putLE(bytes, off, static_cast<uint16_t>(v), 2);
    return *this;
}
Record& Record::u16(size_t off, uint16_t v) {
    putLE(bytes, off, v, 2);
    return *this;
}
Record& Record::i32(size_t off, int32_t v) {
    putLE(bytes, off, static_cast<uint32_t>(v), 4);
    return *this;
}
Record& Record::u32(size_t off, uint32_t v) {
    putLE(bytes, off, v, 4);
    return *this;
}
Record& Record::f32(size_t off, float v) {
    putLE(bytes, off, std::bit_cast<uint32_t>(v), 4);
    return *this;
}
Record& Record::f64(size_t off, double v) {
    putLE(bytes, off, std::bit_cast<uint64_t>(v), 8);
    return *this;
}

// Clears the rest of the field, so a shorter text leaves nothing of an earlier one. A text of
// width bytes or more fills the field and has no terminating zero.
Record& Record::text(size_t off, size_t width, std::string_view s) {
    grow(bytes, off + width);
    const size_t n = std::min(width, s.size());
    std::copy_n(s.begin(), n, bytes.begin() + static_cast<std::ptrdiff_t>(off));
    std::fill_n(bytes.begin() + static_cast<std::ptrdiff_t>(off + n), width - n, uint8_t{0});
    return *this;
}

// Overwrites just the bytes b covers; whatever lies behind them in the record stays.
Record& Record::raw(size_t off, const Bytes& b) {
    grow(bytes, off + b.size());
    std::copy(b.begin(), b.end(), bytes.begin() + static_cast<std::ptrdiff_t>(off));
    return *this;
}

Record& Record::add(Record child) {
    children.push_back(std::move(child));
    return *this;
}

// ----- Tree and byte helpers ------------------------------------------------------------------------------------

void Tree::appendTo(Bytes& out) const {
    // The override changes the declared count alone; the size words written after it are still
    // those of levelSizes.
    appendTreeHeader(out, magic, levelCountOverride.value_or(static_cast<int32_t>(levelSizes.size())), levelSizes);
    appendRecord(out, levelSizes, root, 0);
}

Bytes Tree::serialize() const {
    Bytes out;
    out.reserve(serializedSize());
    appendTo(out);
    return out;
}

// 8 bytes for the magic and level count, then 4 for each level size: a tree of 5 levels has its
// root record at byte 28.
size_t Tree::serializedSize() const { return 8 + 4 * levelSizes.size() + recordSize(levelSizes, root, 0); }

// Reverses the bytes of the magic, the level count and the level sizes, and leaves the records as
// they are.
Bytes byteSwapped32Header(const Bytes& tree) {
    Bytes out = tree;
    // A word that does not lie wholly within the bytes is left alone, so a cut-off tree can be
    // passed in.
    auto swapWord = [&out](size_t off) {
        if (off + 4 <= out.size())
            std::reverse(out.begin() + static_cast<std::ptrdiff_t>(off),
                         out.begin() + static_cast<std::ptrdiff_t>(off + 4));
    };
    // Read from the input, since the count in out is about to be swapped. Being signed, a negative
    // count gives no rounds of the loop below, and a count too large is stopped there by the end
    // of the bytes.
    const int64_t levels = tree.size() >= 8 ? i32At(tree, 4) : 0;
    swapWord(0);
    swapWord(4);
    for (int64_t k = 0; k < levels && 8 + 4 * static_cast<size_t>(k) + 4 <= out.size(); ++k)
        swapWord(8 + 4 * static_cast<size_t>(k));
    return out;
}

// An n beyond the end gives a full copy.
Bytes truncated(const Bytes& b, size_t n) {
    return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(n, b.size())));
}

void writeFile(const std::string& path, const Bytes& b) {
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    // A file that did not open is caught here too, because the stream stays in its failed state
    // through the write.
    if (!f) throw std::runtime_error("rw: cannot write " + path);
}

uint16_t u16At(const Bytes& b, size_t off) { return static_cast<uint16_t>(getLE(b, off, 2)); }
uint32_t u32At(const Bytes& b, size_t off) { return static_cast<uint32_t>(getLE(b, off, 4)); }
int32_t i32At(const Bytes& b, size_t off) { return static_cast<int32_t>(u32At(b, off)); }
double f64At(const Bytes& b, size_t off) { return std::bit_cast<double>(getLE(b, off, 8)); }

void putVersion(Record& root, uint32_t version) {
    // Up to 8 the version takes two bytes and bytes 2 and 3 are not touched; from 9 on it takes
    // four. Version 8 is stored as 08 00, version 1000 as E8 03 00 00.
    if (version <= 8)
        root.u16(0, static_cast<uint16_t>(version));
    else
        root.u32(0, version);
}

// ----- Samples --------------------------------------------------------------------------------------------------

Samples Samples::generated(size_t n, std::function<double(size_t)> fn) {
    // The values are computed one at a time when they are encoded, so a long trace needs no array.
    Samples s;
    s.generator = std::move(fn);
    s.generatedCount = n;
    return s;
}

Samples Samples::rawBytes(Bytes b) {
    Samples s;
    s.raw = std::move(b);
    return s;
}

// Raw bytes take precedence over a generator, and a generator over the list of values. Bytes left
// over at the end do not count: 7 raw bytes of width 2 are 3 samples. Width 0, an unknown format,
// gives 0 for raw bytes instead of a division by zero.
size_t Samples::count(size_t width) const {
    if (!raw.empty()) return width == 0 ? 0 : raw.size() / width;
    if (generator) return generatedCount;
    return values.size();
}

// Raw bytes are not looked at here; placeSamples copies them before it would ask for single
// values. The list throws std::out_of_range past its end, while a generator is called with
// whatever index is given.
double Samples::value(size_t i) const { return generator ? generator(i) : values.at(i); }

size_t sampleWidth(int format) {
    switch (format) {
        case 0: return 2;
        case 1: return 4;
        case 2: return 4;
        case 3: return 8;
        // Callers take 0 as a format whose values cannot be encoded.
        default: return 0;
    }
}

void encodeSample(uint8_t* dst, double v, int format, bool bigEndian) {
    uint64_t bits = 0;
    switch (format) {
        // The integer formats saturate instead of wrapping. The casts then go through the signed
        // type to the unsigned one of the same width, so a negative value sets no bits above its
        // own width.
        case 0: bits = static_cast<uint16_t>(static_cast<int16_t>(clampedRound(v, -32768.0, 32767.0))); break;
        case 1: bits = static_cast<uint32_t>(static_cast<int32_t>(clampedRound(v, -2147483648.0, 2147483647.0))); break;
        case 2: bits = std::bit_cast<uint32_t>(static_cast<float>(v)); break;
        case 3: bits = std::bit_cast<uint64_t>(v); break;
        // An unknown format leaves dst untouched.
        default: return;
    }
    const size_t w = sampleWidth(format);
    // The bits are taken lowest byte first and land from the far end for big-endian: a 16-bit 1 is
    // stored as 00 01, or as 01 00 in little-endian.
    for (size_t k = 0; k < w; ++k) dst[bigEndian ? w - 1 - k : k] = static_cast<uint8_t>(bits >> (8 * k));
}

// Example: with pos 100, 2-byte samples, interleaveSize 8 and interleaveSkip 24, a block holds 4
// samples and blocks start 24 bytes apart. Sample 5 is the second of block 1, at 100 + 24 + 2 =
// 126.
size_t SampleRun::offsetOf(size_t i) const {
    const size_t w = sampleWidth(format);
    const size_t perBlock = (w > 0 && interleaveSize > 0) ? static_cast<size_t>(interleaveSize) / w : 0;
    // Samples lie back to back when there is no block, when a block is too small for one sample,
    // or when the skip is shorter than the block and blocks would overlap.
    if (perBlock == 0 || interleaveSkip < interleaveSize) return pos + i * w;
    const size_t stride = perBlock * w + static_cast<size_t>(interleaveSkip - interleaveSize);
    return pos + (i / perBlock) * stride + (i % perBlock) * w;
}

// Bytes from pos to the end of the last sample, gaps between blocks included but not the gap after
// the last block. Six samples in the example of offsetOf end at byte 128 and span 28.
size_t SampleRun::spanOf(const Samples& s, size_t maxCount) const {
    const size_t w = sampleWidth(format);
    if (!s.raw.empty()) {
        // Uncut raw bytes count in full, even an incomplete sample at their end. Comparing against
        // the quotient keeps maxCount * w from overflowing for a huge maxCount.
        if (w == 0 || maxCount >= s.raw.size() / w) return s.raw.size();
        return maxCount * w;
    }
    const size_t n = std::min(s.count(w), maxCount);
    if (n == 0 || w == 0) return 0;
    return offsetOf(n - 1) + w - pos;
}

void placeSamples(Bytes& out, const SampleRun& run, const Samples& s, uint8_t fill, size_t maxCount) {
    const size_t span = run.spanOf(s, maxCount);
    // Only bytes added here get the fill value. An interleaved trace can thus write into the gaps
    // that an earlier trace left without disturbing that trace's samples.
    if (out.size() < run.pos + span) out.resize(run.pos + span, fill);
    if (!s.raw.empty()) {
        // Raw bytes go in as one piece: neither the interleave nor the byte order of the run
        // applies to them.
        std::copy_n(s.raw.begin(), span, out.begin() + static_cast<std::ptrdiff_t>(run.pos));
        return;
    }
    const size_t w = sampleWidth(run.format);
    if (w == 0) return;
    const size_t n = std::min(s.count(w), maxCount);
    for (size_t i = 0; i < n; ++i) encodeSample(&out[run.offsetOf(i)], s.value(i), run.format, run.bigEndian);
}

// ----- PatchMaster ----------------------------------------------------------------------------------------------
namespace pm {
namespace {

// Where one trace's samples lie, and the interleave fields its record gets.
struct TracePlace {
    SampleRun run;
    int32_t interleaveSize = 0;
    int32_t interleaveSkip = 0;
};
using Places = std::vector<TracePlace>;  // one per trace, in tree order

size_t pointCountOf(const TraceSpec& t) { return t.samples.count(sampleWidth(t.dataFormat)); }

// Lays the traces out one after another from dataStart, sweep by sweep; a sweep with an interleave block shares
// its region among its traces in round-robin blocks.
Places layoutTraces(const PulseSpec& p, size_t dataStart) {
    // The cursor stands at the start of the current sweep's region and moves on only after its
    // last trace, because interleaved traces are all placed relative to it.
    Places places;
    size_t cursor = dataStart;
    forEachSweep(p, [&](const SweepSpec& w) {
        const size_t block = w.interleaveBlock > 0 ? static_cast<size_t>(w.interleaveBlock) : 0;
        size_t end = cursor;
        for (size_t k = 0; k < w.traces.size(); ++k) {
            const TraceSpec& t = w.traces[k];
            TracePlace tp;
            if (block > 0) {
                // With the sweep at 256, two traces and a block of 8 bytes, trace 0 starts at 256
                // and trace 1 at 264, and each trace's blocks start 16 bytes apart. The traces'
                // own interleave fields are not used here.
                tp.interleaveSize = w.interleaveBlock;
                tp.interleaveSkip = asI32(block * w.traces.size());
                tp.run.pos = cursor + k * block;
            } else {
                // Without a sweep block, a trace starts where the one before it ends and keeps its
                // own interleave fields, so its gaps stay unshared.
                tp.interleaveSize = t.interleaveSize;
                tp.interleaveSkip = t.interleaveSkip;
                tp.run.pos = end;
            }
            tp.run.format = t.dataFormat;
            tp.run.bigEndian = t.writesBigEndian();
            tp.run.interleaveSize = tp.interleaveSize;
            tp.run.interleaveSkip = tp.interleaveSkip;
            // An interleaved trace with fewer samples can end before an earlier one does, so the
            // furthest end is kept.
            end = std::max(end, tp.run.pos + tp.run.spanOf(t.samples));
            places.push_back(tp);
        }
        cursor = end;
    });
    return places;
}

// places must come from layoutTraces on the same spec: the index steps through it once per trace,
// with no other link between the two.
void appendSamples(Bytes& out, const PulseSpec& p, const Places& places) {
    size_t idx = 0;
    forEachSweep(p, [&](const SweepSpec& w) {
        for (const TraceSpec& t : w.traces) placeSamples(out, places[idx++].run, t.samples, kGapFill);
    });
}

Record pulseRoot(const PulseSpec& p) {
    Record root;
    putVersion(root, p.rootVersion);
    // The root contents start behind the four bytes that the longer form of the version takes, so
    // they cannot overwrite it.
    root.raw(4, p.rootContents);
    return root;
}

// Each record gets its children before it is moved into its parent. The index must advance once
// per trace in the order of forEachSweep, or records would point at other traces' samples.
Tree buildPulseTree(const PulseSpec& p, const Places& places) {
    Tree tree;
    tree.levelSizes = p.levelSizes;
    tree.root = pulseRoot(p);
    size_t idx = 0;
    for (const GroupSpec& g : p.groups) {
        Record gr = groupRecord(g);
        for (const SeriesSpec& s : g.series) {
            Record sr = seriesRecord(s);
            for (const SweepSpec& w : s.sweeps) {
                Record wr = sweepRecord(w);
                for (const TraceSpec& t : w.traces) {
                    const TracePlace& tp = places[idx++];
                    wr.add(traceRecord(t, asI32(tp.run.pos), asI32(pointCountOf(t)), tp.interleaveSize,
                                       tp.interleaveSkip));
                }
                sr.add(std::move(wr));
            }
            gr.add(std::move(sr));
        }
        tree.root.add(std::move(gr));
    }
    return tree;
}

// The slot is borrowed, so the slots must outlive the entries until the header has been built.
struct ItemEntry {
    size_t start = 0;
    size_t length = 0;
    const Slot* slot = nullptr;
};

// The 256-byte bundle header: signature, ItemCount, and the item table.
Bytes bundleHeader(const std::string& signature, const std::vector<ItemEntry>& items, int32_t itemCount) {
    Record h;
    h.text(0, 4, signature).i32(48, itemCount);
    for (size_t i = 0; i < items.size(); ++i) {
        // The item table starts at byte 64 with 16 bytes per item: item 2 is at 96, and the
        // twelfth ends exactly at 256, the size of the header.
        const size_t at = 64 + 16 * i;
        // The overrides change what the table says about an item, not where its bytes are.
        const Slot& s = *items[i].slot;
        h.i32(at, s.startOverride.value_or(asI32(items[i].start)))
            .u32(at + 4, s.lengthOverride.value_or(static_cast<uint32_t>(items[i].length)))
            .text(at + 8, 8, s.extension);
    }
    // Pads the header with zeros behind the last item, so the table's unused entries are zero.
    h.bytes.resize(kBundleHeaderSize, 0);
    return h.bytes;
}

std::vector<Slot> defaultSlots(bool withAmp) {
    std::vector<Slot> slots{Slot::dat(), Slot::pul(), Slot::pgf()};
    if (withAmp) slots.push_back(Slot::amp());
    return slots;
}

}  // namespace

bool TraceSpec::writesBigEndian() const {
    // An explicit choice wins, even one that contradicts the littleEndian flag stored in the
    // record. Otherwise integer samples follow that flag, and the float formats are little-endian
    // whatever it says.
    if (samplesBigEndian) return *samplesBigEndian;
    return (dataFormat == 0 || dataFormat == 1) && !littleEndian;
}

Record groupRecord(const GroupSpec& g) {
    Record r;
    r.text(4, 32, g.label);
    return r;
}

Record seriesRecord(const SeriesSpec& s) {
    Record r;
    r.text(4, 32, s.label)
        .f64(136, s.seriesTime)
        .f64(480, s.currentGain)
        .f64(552, s.seriesCSlow)
        .f64(560, s.seriesConductance)
        .f64(600, s.seriesOffset)
        .u8(719, s.clipping);
    return r;
}

Record sweepRecord(const SweepSpec& w) {
    Record r;
    r.text(4, 32, w.label).i32(40, w.stimIndex).i32(44, w.sweepNumber).f64(48, w.sweepTime).f64(96, w.temperature);
    // Marker k goes to 120 + 8 * k, so marker 2 is at 136.
    for (size_t k = 0; k < w.markers.size(); ++k) r.f64(120 + 8 * k, w.markers[k]);
    return r;
}

// The offset and point count overrides change only what the record claims; the samples stay where
// the layout put them, in the number the spec holds.
Record traceRecord(const TraceSpec& t, int32_t dataOffset, int32_t pointCount, int32_t interleaveSize,
                   int32_t interleaveSkip) {
    // Bit 0 belongs to littleEndian alone: a bit 0 set in otherDataFlags is masked out first.
    const auto flags = static_cast<uint16_t>((t.otherDataFlags & ~1u) | (t.littleEndian ? 1u : 0u));
    Record r;
    r.text(4, 32, t.label)
        .i32(40, t.dataOffsetOverride.value_or(dataOffset))
        .i32(44, t.pointCountOverride.value_or(pointCount))
        .u16(64, flags)
        .u8(66, t.hasXStart ? 1 : 0)
        .u8(68, t.recordingMode)
        .u8(70, static_cast<uint8_t>(t.dataFormat))
        .f64(72, t.dataScale)
        .f64(88, t.zeroOffset)
        .text(96, 8, t.yUnit)
        .f64(104, t.xInterval)
        .f64(112, t.xStart)
        .text(120, 8, t.xUnit)
        .f64(128, t.yRange)
        .f64(144, t.bandwidth)
        .f64(176, t.traceCSlow)
        .i32(216, t.stimChannel)
        .i32(292, interleaveSize)
        .i32(296, interleaveSkip);
    for (size_t k = 0; k < t.markers.size(); ++k) r.f64(304 + 8 * k, t.markers[k]);
    return r;
}

// Without a file around it, the tree counts its data offsets from 0.
Tree toTree(const PulseSpec& s) { return buildPulseTree(s, layoutTraces(s, 0)); }

Tree toTree(const StimSpec& s) {
    Tree tree;
    tree.levelSizes = s.levelSizes;
    // Sets the version at the start of the root; the parameters follow from byte 48 in steps of 8.
    putVersion(tree.root, s.rootVersion);
    for (size_t k = 0; k < s.rootParams.size(); ++k) tree.root.f64(48 + 8 * k, s.rootParams[k]);
    for (const StimulationSpec& st : s.stimulations) {
        Record sr;
        sr.i32(100, st.dataStartSegment)
            .f64(104, st.dataStartTime)
            .f64(112, st.sampleInterval)
            .f64(120, st.sweepInterval)
            .i32(144, st.sweepCount);
        for (const ChannelSpec& ch : st.channels) {
            Record cr;
            cr.i32(36, ch.voltageSegment).f64(48, ch.holdingLevel).u16(76, ch.flags);
            for (const SegmentSpec& seg : ch.segments) {
                Record g;
                g.u8(4, seg.segmentClass)
                    .u8(5, seg.storeKind)
                    .u8(6, seg.incrementMode)
                    .u8(7, seg.durationIncrementMode)
                    .f64(8, seg.voltage)
                    .i32(16, seg.voltageSource)
                    .f64(20, seg.voltageFactor)
                    .f64(28, seg.voltageIncrement)
                    .f64(36, seg.duration)
                    .i32(44, seg.durationSource)
                    .f64(48, seg.durationFactor)
                    .f64(56, seg.durationIncrement);
                cr.add(std::move(g));
            }
            sr.add(std::move(cr));
        }
        tree.root.add(std::move(sr));
    }
    return tree;
}

Tree toTree(const AmpSpec& s) {
    Tree tree;
    tree.levelSizes = s.levelSizes;
    putVersion(tree.root, s.rootVersion);
    tree.root.raw(4, s.rootContents);
    for (const AmpSeriesSpec& se : s.series) {
        // The contents are taken as the record's bytes as they are, with no fields set over them;
        // each state becomes a child record in the same way.
        Record sr{se.contents, {}, {}};
        for (const Bytes& state : se.states) sr.add(Record{state, {}, {}});
        tree.root.add(std::move(sr));
    }
    return tree;
}

Bytes toBytes(const PulseSpec& s) { return toTree(s).serialize(); }
Bytes toBytes(const StimSpec& s) { return toTree(s).serialize(); }
Bytes toBytes(const AmpSpec& s) { return toTree(s).serialize(); }

// The offsets fit the bytes of sampleData only when both are given the same dataStart.
Tree Recording::pulseTree(size_t dataStart) const { return buildPulseTree(pulse, layoutTraces(pulse, dataStart)); }

Bytes Recording::sampleData(size_t dataStart, const Bytes& prefix) const {
    Bytes out = prefix;
    // Cuts the prefix or pads it with zeros to exactly dataStart, so the first sample lands where
    // the layout says.
    out.resize(dataStart, 0);
    appendSamples(out, pulse, layoutTraces(pulse, dataStart));
    return out;
}

namespace {

// The bytes of one non-data bundle item.
Bytes itemBytes(const Recording& rec, const Slot& slot, const Places& places) {
    switch (slot.kind) {
        case Slot::Kind::Pul: return finished(buildPulseTree(rec.pulse, places), rec.editPul);
        case Slot::Kind::Pgf: return finished(toTree(rec.stim), rec.editPgf);
        case Slot::Kind::Amp:
            // Without this check, a slot list that asks for an amplifier item would dereference an
            // empty optional.
            if (!rec.amp) throw std::invalid_argument("rw: an .amp slot needs an amplifier spec");
            return finished(toTree(*rec.amp), rec.editAmp);
        case Slot::Kind::Extra:
        // Extra items carry their own bytes. Data slots do not get here from bundle, which enters
        // them in the table itself.
        case Slot::Kind::Dat: break;
    }
    return slot.contents;
}

}  // namespace

// Puts the samples right behind the header, then the other items in slot order. The header is
// filled in last, because its table needs each item's start and length.
Bytes Recording::bundle(const BundleOptions& opt) const {
    const std::vector<Slot> slots = opt.slots.empty() ? defaultSlots(amp.has_value()) : opt.slots;
    // A thirteenth entry would run past the 256 bytes of the header.
    if (slots.size() > kBundleSlots) throw std::invalid_argument("rw: a bundle has at most 12 item slots");

    Bytes out(kBundleHeaderSize, 0);
    // The same places serve the samples and, through itemBytes, the pulse tree, which keeps the
    // stored offsets and the data in agreement.
    const Places places = layoutTraces(pulse, kBundleHeaderSize);
    appendSamples(out, pulse, places);
    const size_t dataLength = out.size() - kBundleHeaderSize;

    std::vector<ItemEntry> items;
    for (const Slot& slot : slots) {
        // A data slot writes nothing: wherever it stands in the list, its entry points at the
        // sample region behind the header.
        if (slot.kind == Slot::Kind::Dat) {
            items.push_back({kBundleHeaderSize, dataLength, &slot});
            continue;
        }
        const Bytes item = itemBytes(*this, slot, places);
        // The entry is made before the item is appended, while out.size() is still the item's
        // start.
        items.push_back({out.size(), item.size(), &slot});
        out.insert(out.end(), item.begin(), item.end());
    }
    const Bytes header =
        bundleHeader(opt.signature, items, opt.itemCountOverride.value_or(static_cast<int32_t>(items.size())));
    std::copy(header.begin(), header.end(), out.begin());
    return out;
}

void Recording::writeBundle(const std::string& path, const BundleOptions& opt) const { writeFile(path, bundle(opt)); }

// The signature opens the .dat file, so data offsets start at its length: with a 4-byte signature,
// the first trace is at byte 4.
void Recording::sibling(const std::string& dir, const std::string& stem, const std::string& signature) const {
    const Bytes sig(signature.begin(), signature.end());
    writeFile(joinPath(dir, stem + ".dat"), sampleData(sig.size(), sig));
    writeFile(joinPath(dir, stem + ".pul"), finished(pulseTree(sig.size()), editPul));
    writeFile(joinPath(dir, stem + ".pgf"), finished(toTree(stim), editPgf));
    if (amp) writeFile(joinPath(dir, stem + ".amp"), finished(toTree(*amp), editAmp));
}

// ----- Large bundles --------------------------------------------------------------------------------------------
namespace {

double defaultValue(uint64_t w, uint32_t t, uint64_t i) {
    // Whole numbers from -1000 to 1000, which each sample format holds exactly. Sweep 1, trace 1
    // starts at 7 + 13 - 1000 = -980, reaches 1000 at sample 1980 and goes on from -1000.
    return static_cast<double>(static_cast<int64_t>((w * 7 + t * 13 + i) % 2001) - 1000);
}

// Buffers bytes and writes them to a file in large pieces.
class FileSink {
public:
    explicit FileSink(const std::string& path) : path_(path), f_(path, std::ios::binary | std::ios::trunc) {
        if (!f_) throw std::runtime_error("rw: cannot write " + path);
        // The extra room lets the append that crosses the flush size fit without the buffer being
        // reallocated, as long as it is small.
        buf_.reserve(kFlushSize + 4096);
    }
    // Callers append to the buffer directly; nothing reaches the file until maybeFlush or flush is
    // called.
    Bytes& buf() { return buf_; }
    // Counts buffered bytes too, so it is the file position of the next byte appended.
    uint64_t written() const { return written_ + buf_.size(); }
    void maybeFlush() {
        if (buf_.size() >= kFlushSize) flush();
    }
    void flush() {
        f_.write(reinterpret_cast<const char*>(buf_.data()), static_cast<std::streamsize>(buf_.size()));
        written_ += buf_.size();
        buf_.clear();
        if (!f_) throw std::runtime_error("rw: cannot write " + path_);
    }
    void overwriteStart(const Bytes& b) {
        // Bytes still buffered belong at the end of the file; written after the seek, they would
        // land at its start.
        flush();
        f_.seekp(0);
        f_.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
        // Closing before the check lets a failure to write out the stream's own buffer show up as
        // well. The sink takes no more data after this.
        f_.close();
        if (!f_) throw std::runtime_error("rw: cannot write " + path_);
    }

private:
    std::string path_;
    std::ofstream f_;
    Bytes buf_;
    uint64_t written_ = 0;
};

}  // namespace

// Writes samples first and then the pulse tree record by record, so neither is ever held in memory
// whole. The loops must keep the nesting and order of asRecording, which describes the same
// content as a spec.
void LargeBundle::write(const std::string& path) const {
    const auto fn = value ? value : std::function<double(uint64_t, uint32_t, uint64_t)>(defaultValue);
    const size_t width = sampleWidth(trace.dataFormat);
    const bool big = trace.writesBigEndian();
    const uint64_t sweepTotal = uint64_t{series} * sweeps;
    const std::vector<uint32_t>& sizes = pulseFields.levelSizes;

    FileSink sink(path);
    // Holds the place of the header, which overwriteStart fills in at the end.
    sink.buf().resize(kBundleHeaderSize, 0);
    // Here w counts sweeps through all series, and fn gets that number; the sweep numbers in the
    // records start again at 1 in each series.
    for (uint64_t w = 0; w < sweepTotal; ++w)
        for (uint32_t t = 0; t < traces; ++t)
            for (uint64_t i = 0; i < samples; ++i) {
                Bytes& b = sink.buf();
                b.resize(b.size() + width);
                encodeSample(b.data() + b.size() - width, fn(w, t, i), trace.dataFormat, big);
                sink.maybeFlush();
            }

    // Named variables, because the item entries keep pointers to the slots until the header is
    // built.
    const Slot slotDat = Slot::dat(), slotPul = Slot::pul(), slotPgf = Slot::pgf(), slotAmp = Slot::amp();
    // Must be taken before the tree begins, while the bytes written are just the header and the
    // samples.
    std::vector<ItemEntry> items{{kBundleHeaderSize, sink.written() - kBundleHeaderSize, &slotDat}};

    const size_t pulStart = sink.written();
    appendTreeHeader(sink.buf(), 0x54726565, static_cast<int32_t>(sizes.size()), sizes);
    // With no Record tree to count children in, each child count is given ahead: one group, then
    // its series, their sweeps and their traces. The loops below must write exactly that many.
    appendFramed(sink.buf(), sizes, 0, pulseRoot(pulseFields).bytes, 1);
    appendFramed(sink.buf(), sizes, 1, groupRecord(group).bytes, series);
    // Follows the sample loop's order without interleaving: with 1000 samples of 2 bytes, the
    // first trace is at 256 and the second at 2256.
    size_t dataPos = kBundleHeaderSize;
    for (uint32_t s = 0; s < series; ++s) {
        appendFramed(sink.buf(), sizes, 2, seriesRecord(seriesFields).bytes, sweeps);
        for (uint32_t w = 0; w < sweeps; ++w) {
            SweepSpec sw = sweep;
            sw.sweepNumber = static_cast<int32_t>(w + 1);
            appendFramed(sink.buf(), sizes, 3, sweepRecord(sw).bytes, traces);
            for (uint32_t t = 0; t < traces; ++t) {
                appendFramed(sink.buf(), sizes, 4, traceRecord(trace, asI32(dataPos), asI32(samples), 0, 0).bytes, 0);
                dataPos += width * samples;
                sink.maybeFlush();
            }
        }
    }
    items.push_back({pulStart, sink.written() - pulStart, &slotPul});

    // These trees are built whole in memory and then go through the same buffer; start is read
    // first because it is the position of the item's first byte.
    auto appendItem = [&](const Tree& tree, const Slot* slot) {
        const size_t start = sink.written();
        tree.appendTo(sink.buf());
        items.push_back({start, sink.written() - start, slot});
    };
    appendItem(toTree(stim), &slotPgf);
    if (amp) appendItem(toTree(*amp), &slotAmp);

    sink.overwriteStart(bundleHeader("DAT2", items, static_cast<int32_t>(items.size())));
}

// Gives the same content as write in the form of a spec, with one group. The samples stay
// generators, so building it computes no values.
Recording LargeBundle::asRecording() const {
    const auto fn = value ? value : std::function<double(uint64_t, uint32_t, uint64_t)>(defaultValue);
    Recording rec;
    rec.pulse = pulseFields;
    rec.stim = stim;
    rec.amp = amp;
    GroupSpec g = group;
    // The group, series and sweep given serve as templates for their fields alone; any children
    // they hold are dropped before the generated ones are added.
    g.series.clear();
    uint64_t globalSweep = 0;
    for (uint32_t s = 0; s < series; ++s) {
        SeriesSpec se = seriesFields;
        se.sweeps.clear();
        for (uint32_t w = 0; w < sweeps; ++w, ++globalSweep) {
            SweepSpec sw = sweep;
            sw.sweepNumber = static_cast<int32_t>(w + 1);
            // write lays its traces out back to back, so the interleave settings are cleared here
            // and in each trace.
            sw.interleaveBlock = 0;
            sw.traces.clear();
            for (uint32_t t = 0; t < traces; ++t) {
                TraceSpec tr = trace;
                tr.interleaveSize = 0;
                tr.interleaveSkip = 0;
                // Everything is captured by value, since the generator is called long after these
                // loop variables are gone. The sweep number runs on across series, as in write.
                tr.samples =
                    Samples::generated(samples, [fn, globalSweep, t](size_t i) { return fn(globalSweep, t, i); });
                sw.traces.push_back(std::move(tr));
            }
            se.sweeps.push_back(std::move(sw));
        }
        g.series.push_back(std::move(se));
    }
    rec.pulse.groups = {std::move(g)};
    return rec;
}

}  // namespace pm

// ----- Pulse ----------------------------------------------------------------------------------------------------
namespace pl {
namespace {

constexpr size_t kSampleBytes = 2;  // Pulse samples are 16-bit

// Between 1 and 3 blocks of equal length: trace 0 always, the leading block and the second trace
// when present.
size_t partsOf(const SweepSpec& w) { return 1 + (w.hasLeadingBlock ? 1 : 0) + (w.hasSecondTrace ? 1 : 0); }

// Position of every sweep's sample block, in tree order, from dataStart on.
std::vector<size_t> layoutSweeps(const PulseSpec& p, size_t dataStart) {
    std::vector<size_t> positions;
    size_t cursor = dataStart;
    forEachSweep(p, [&](const SweepSpec& w) {
        positions.push_back(cursor);
        // A sweep of 100 points with a leading block and a second trace takes 2 * 100 * 3 = 600
        // bytes, so the next one starts 600 bytes later.
        cursor += kSampleBytes * w.pointCount() * partsOf(w);
    });
    return positions;
}

// Writes one sweep's block: leading block, trace 0, trace 1, each PointCount samples (filled up where shorter).
void placeSweep(Bytes& out, const SweepSpec& w, size_t pos) {
    // Each part gets the same room whatever it holds: a shorter one is followed by the fill value,
    // and a longer one is cut so that it cannot run into the next.
    const size_t points = w.pointCount();
    std::vector<const Samples*> parts;
    if (w.hasLeadingBlock) parts.push_back(&w.leading);
    parts.push_back(&w.trace0);
    if (w.hasSecondTrace) parts.push_back(&w.trace1);
    const size_t end = pos + kSampleBytes * points * parts.size();
    if (out.size() < end) out.resize(end, kGapFill);
    for (size_t k = 0; k < parts.size(); ++k) {
        SampleRun run;
        run.pos = pos + kSampleBytes * points * k;
        placeSamples(out, run, *parts[k], kGapFill, points);
    }
}

// The data offset override changes the record alone. The point count override also changes the
// layout, through pointCount, unlike the one of a PatchMaster trace.
Record sweepRecord(const SweepSpec& w, int32_t dataOffset) {
    Record r;
    r.f64(0, w.sweepTime)
        .i32(8, w.stimIndex)
        .i32(12, w.sweepNumber)
        .u8(20, w.hasLeadingBlock ? 1 : 0)
        .u8(21, w.hasSecondTrace ? 1 : 0)
        .i32(40, w.dataOffsetOverride.value_or(dataOffset))
        .f64(48, w.dataScale)
        .f64(64, w.sweepCSlow)
        .f64(96, w.zeroOffset)
        .i32(120, w.pointCountOverride.value_or(asI32(w.trace0.count(kSampleBytes))))
        .u16(128, w.sweepFlags)
        .u8(174, w.dataFormat);
    return r;
}

// Fields go in byte by byte, so an odd offset such as 203 needs no special care.
Record seriesRecord(const SeriesSpec& s) {
    Record r;
    r.f64(8, s.bandwidth)
        .f64(16, s.baseVoltage)
        .f64(56, s.temperature)
        .u8(120, s.recordingMode)
        .u8(121, s.seriesCompression)
        .u16(203, s.gainCode)
        .f32(244, s.seriesConductance)
        .f32(256, s.holdingLevel)
        .f32(260, s.seriesOffset)
        .u8(289, s.clipping);
    return r;
}

Tree buildPulseTree(const PulseSpec& p, const std::vector<size_t>& positions, std::string_view dataFileName) {
    Tree tree;
    tree.levelSizes = p.levelSizes;
    putVersion(tree.root, p.version);
    // The name field holds 14 bytes: "pulse_demo.dat" fills it with no terminating zero, and a
    // longer name is cut.
    tree.root.text(16, 14, dataFileName);
    size_t idx = 0;
    for (const GroupSpec& g : p.groups) {
        Record gr;
        gr.text(0, 14, g.label);
        for (const SeriesSpec& s : g.series) {
            Record sr = seriesRecord(s);
            // positions must come from layoutSweeps on the same spec, as the index is the only
            // link to it.
            for (const SweepSpec& w : s.sweeps) sr.add(sweepRecord(w, asI32(positions[idx++])));
            gr.add(std::move(sr));
        }
        tree.root.add(std::move(gr));
    }
    return tree;
}

}  // namespace

size_t SweepSpec::pointCount() const {
    // A negative override is stored in the record as it is but gives the layout no points, so the
    // sweep takes up no bytes.
    if (pointCountOverride) return static_cast<size_t>(std::max(0, *pointCountOverride));
    return trace0.count(kSampleBytes);
}

Tree toTree(const StimSpec& s) {
    Tree tree;
    tree.levelSizes = s.levelSizes;
    putVersion(tree.root, s.version);
    for (const StimulationSpec& st : s.stimulations) {
        Record sr;
        sr.text(14, 14, st.name).f64(28, st.xInterval).i16(208, st.voltageSegment);
        for (const SegmentSpec& seg : st.segments) {
            Record g;
            g.f64(2, seg.voltage).f64(18, seg.voltageFactor).f64(26, seg.voltageIncrement);
            sr.add(std::move(g));
        }
        tree.root.add(std::move(sr));
    }
    return tree;
}

// With no file stem to build a name from, the name is left empty unless the spec has one; data
// offsets count from 0.
Tree toTree(const PulseSpec& s) { return buildPulseTree(s, layoutSweeps(s, 0), s.dataFileName.value_or("")); }

Bytes toBytes(const StimSpec& s) { return toTree(s).serialize(); }
Bytes toBytes(const PulseSpec& s) { return toTree(s).serialize(); }

Tree DataSet::pulseTree(const std::string& stem) const {
    // Offsets start behind the prefix, as in sampleData, so a change to where the samples begin
    // has to be made in both.
    return buildPulseTree(pulse, layoutSweeps(pulse, datPrefix.size()), pulse.dataFileName.value_or(stem + ".dat"));
}

Bytes DataSet::sampleData() const {
    Bytes out = datPrefix;
    const std::vector<size_t> positions = layoutSweeps(pulse, datPrefix.size());
    size_t idx = 0;
    forEachSweep(pulse, [&](const SweepSpec& w) { placeSweep(out, w, positions[idx++]); });
    return out;
}

void DataSet::write(const std::string& dir, const std::string& stem) const {
    // The edit functions work on the trees only; the samples are written as the spec gives them,
    // even when an edited tree says otherwise.
    writeFile(joinPath(dir, stem + ".dat"), sampleData());
    writeFile(joinPath(dir, stem + ".pul"), finished(pulseTree(stem), editPul));
    writeFile(joinPath(dir, stem + ".pgf"), finished(toTree(stim), editPgf));
}

}  // namespace pl
}  // namespace rw

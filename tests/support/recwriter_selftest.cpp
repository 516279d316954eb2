// Checks byte positions of what the recording writer produces.
#include "recwriter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "scratch_dir.h"

namespace {

using heka_test::ReadBytes;
using rw::Bytes;
using rw::f64At;
using rw::i32At;
using rw::u16At;
using rw::u32At;

// Text ends at the first NUL; when there is none, find returns npos and substr keeps the full
// width. The range must lie inside b, since iterators are not checked.
std::string textAt(const Bytes& b, size_t off, size_t width) {
    std::string s(b.begin() + static_cast<std::ptrdiff_t>(off), b.begin() + static_cast<std::ptrdiff_t>(off + width));
    return s.substr(0, s.find('\0'));
}

// Offset of the first trace record in a PatchMaster pulse tree whose first group, series and sweep come first.
size_t firstTraceAt(const std::vector<uint32_t>& s) {
    // The header takes 8 bytes plus five 4-byte level sizes, and a 4-byte child count follows each
    // record. Sizes 544, 128, 1408 and 288 give 28 + 548 + 132 + 1412 + 292 = 2412.
    return 8 + 4 * 5 + (s[0] + 4) + (s[1] + 4) + (s[2] + 4) + (s[3] + 4);
}

TEST(RecwriterTree, FramesRecordsAtDeclaredSizes) {
    rw::Tree t;
    // Three levels make a 20-byte header, so the root fills bytes 20 to 25. The total is 20 + (6 +
    // 4) + 2 * (4 + 4) + (3 + 4) = 53 bytes.
    t.levelSizes = {6, 4, 3};
    t.root.u32(0, 1000).u16(4, 0xBEEF);
    rw::Record longChild;
    longChild.raw(0, {1, 2, 3, 4, 5, 6});  // cut to 4
    rw::Record leaf;
    leaf.u8(0, 9);  // padded to 3
    longChild.add(leaf);
    rw::Record shortChild;
    shortChild.u8(0, 7);
    shortChild.childCountOverride = -1;
    t.root.add(longChild).add(shortChild);

    // Records come out depth first: the long child at 30, its leaf at 38, then the short child at
    // 45, each followed by its own child count.
    const Bytes b = t.serialize();
    ASSERT_EQ(b.size(), t.serializedSize());
    EXPECT_EQ(textAt(b, 0, 4), "eerT");
    EXPECT_EQ(i32At(b, 4), 3);
    EXPECT_EQ(u32At(b, 8), 6u);
    EXPECT_EQ(u32At(b, 16), 3u);
    EXPECT_EQ(u32At(b, 20), 1000u);  // root
    EXPECT_EQ(u16At(b, 24), 0xBEEF);
    EXPECT_EQ(i32At(b, 26), 2);  // root child count
    // Without the cut, the bytes 5 and 6 would run into the child count at 34.
    EXPECT_EQ(b[33], 4);         // long child cut after 4 bytes
    EXPECT_EQ(i32At(b, 34), 1);
    EXPECT_EQ(b[38], 9);  // leaf
    EXPECT_EQ(b[40], 0);
    EXPECT_EQ(i32At(b, 41), 0);   // leaf child count
    EXPECT_EQ(b[45], 7);          // short child padded to 4
    EXPECT_EQ(i32At(b, 49), -1);  // overridden child count
    EXPECT_EQ(b.size(), 53u);
}

TEST(RecwriterTree, HeaderVariants) {
    rw::Tree t;
    t.levelSizes = {4, 8};
    // The override changes the count field alone: two sizes are still written, so the root starts
    // at 8 + 2 * 4 = 16.
    t.levelCountOverride = 5;
    putVersion(t.root, 8);
    const Bytes b = t.serialize();
    EXPECT_EQ(i32At(b, 4), 5);
    EXPECT_EQ(u16At(b, 16), 8);

    // Magic, level count and sizes are reversed word by word, while the records keep their byte
    // order. The first byte after this header is at 8 + 5 * 4 = 28.
    const Bytes swapped = rw::byteSwapped32Header(rw::pm::toBytes(rw::pm::PulseSpec{}));
    EXPECT_EQ(textAt(swapped, 0, 4), "Tree");
    EXPECT_EQ(u32At(swapped, 4), 0x05000000u);
    EXPECT_EQ(u32At(swapped, 8), 0x20020000u);  // 544 reversed
    EXPECT_EQ(u32At(swapped, 28), 1000u);       // root version untouched
    EXPECT_EQ(rw::truncated(swapped, 10).size(), 10u);
    EXPECT_EQ(rw::truncated(swapped, 1u << 30).size(), swapped.size());
}

TEST(RecwriterPm, TraceFieldsAtTheirOffsets) {
    // The third layout has records shorter than the full set of fields, so cutting is covered
    // along with the two larger trace sizes.
    for (const std::vector<uint32_t>& sizes :
         {std::vector<uint32_t>{544, 128, 1408, 288, 408}, std::vector<uint32_t>{640, 144, 1408, 288, 424},
          std::vector<uint32_t>{544, 64, 700, 100, 200}}) {
        SCOPED_TRACE(sizes[4]);
        rw::pm::PulseSpec p;
        p.levelSizes = sizes;
        rw::pm::TraceSpec& tr = p.groups[0].series[0].sweeps[0].traces[0];
        tr.label = "Vmon-1";
        tr.dataFormat = 3;
        tr.dataScale = 0.25;
        tr.interleaveSize = 16;
        tr.interleaveSkip = 48;
        tr.dataOffsetOverride = 12345;
        const Bytes b = rw::pm::toBytes(p);
        const size_t at = firstTraceAt(sizes);
        // The count fills the 4 bytes before the first trace, so this checks firstTraceAt itself
        // before the field offsets build on it.
        EXPECT_EQ(i32At(b, at - 4), 1);  // the sweep's trace count
        // A 200-byte trace record ends before offsets 292 and 296, so the interleave fields are
        // cut off and cannot be read here.
        if (sizes[4] < 300) {
            EXPECT_EQ(textAt(b, at + 4, 32), "Vmon-1");
            EXPECT_EQ(b[at + 70], 3);
            EXPECT_EQ(i32At(b, at + 40), 12345);
            EXPECT_EQ(i32At(b, at + sizes[4]), 0);  // trace child count right after the stored bytes
            continue;
        }
        EXPECT_EQ(textAt(b, at + 4, 32), "Vmon-1");
        EXPECT_EQ(i32At(b, at + 40), 12345);
        EXPECT_EQ(i32At(b, at + 44), 4);
        EXPECT_EQ(u16At(b, at + 64), 1);
        EXPECT_EQ(b[at + 70], 3);
        EXPECT_EQ(f64At(b, at + 72), 0.25);
        EXPECT_EQ(textAt(b, at + 96, 8), "A");
        EXPECT_EQ(i32At(b, at + 292), 16);
        EXPECT_EQ(i32At(b, at + 296), 48);
        EXPECT_EQ(i32At(b, at + sizes[4]), 0);
    }
}

TEST(RecwriterPm, StimAndAmpTrees) {
    rw::pm::StimSpec st;
    st.rootParams[1] = -0.05;
    st.stimulations[0].sweepCount = 7;
    st.stimulations[0].channels[0].segments[0].voltageSource = 3;
    const Bytes s = rw::pm::toBytes(st);
    // Four levels make a 24-byte header. Adding each record and its child count puts the
    // stimulation at 24 + 452 = 476 and the segment at 476 + 284 + 404 = 1164.
    const size_t root = 8 + 4 * 4;
    EXPECT_EQ(u32At(s, root), 1000u);
    EXPECT_EQ(f64At(s, root + 56), -0.05);
    const size_t stim = root + 448 + 4;
    EXPECT_EQ(i32At(s, stim + 144), 7);
    const size_t seg = stim + 280 + 4 + 400 + 4;
    EXPECT_EQ(i32At(s, seg + 16), 3);
    EXPECT_EQ(f64At(s, seg + 8), -0.07);
    EXPECT_EQ(s.size(), seg + 80 + 4);

    // The waveform fields of the stimulation, channel and segment records, each at its own offset.
    rw::pm::StimulationSpec& stimulation = st.stimulations[0];
    stimulation.dataStartSegment = 2;
    stimulation.dataStartTime = 0.5;
    stimulation.sampleInterval = 4e-5;
    stimulation.sweepInterval = 3.0;
    stimulation.channels[0].flags = 0x0102;
    rw::pm::SegmentSpec& segment = stimulation.channels[0].segments[0];
    segment.segmentClass = 1;
    segment.storeKind = 1;
    segment.incrementMode = 4;
    segment.durationIncrementMode = 6;
    segment.duration = 0.125;
    segment.durationSource = 9;
    segment.durationFactor = 1.5;
    segment.durationIncrement = -0.01;
    // New values leave record sizes and counts alone, so stim and seg still point at the right
    // records.
    const Bytes w = rw::pm::toBytes(st);
    EXPECT_EQ(i32At(w, stim + 100), 2);
    EXPECT_EQ(f64At(w, stim + 104), 0.5);
    EXPECT_EQ(f64At(w, stim + 112), 4e-5);
    EXPECT_EQ(f64At(w, stim + 120), 3.0);
    EXPECT_EQ(u16At(w, stim + 280 + 4 + 76), 0x0102);
    EXPECT_EQ(w[seg + 4], 1);
    EXPECT_EQ(w[seg + 5], 1);
    EXPECT_EQ(w[seg + 6], 4);
    EXPECT_EQ(w[seg + 7], 6);
    EXPECT_EQ(f64At(w, seg + 36), 0.125);
    EXPECT_EQ(i32At(w, seg + 44), 9);
    EXPECT_EQ(f64At(w, seg + 48), 1.5);
    EXPECT_EQ(f64At(w, seg + 56), -0.01);

    rw::pm::AmpSpec amp;
    amp.series[0].states = {Bytes{1}, Bytes{2}, Bytes{3}};
    const Bytes a = rw::pm::toBytes(amp);
    // A three-level header of 20 bytes, an 80-byte root with its count and a 16-byte series record
    // put the number of states at 120.
    EXPECT_EQ(i32At(a, 8 + 12 + 80 + 4 + 16), 3);
    // States start at 124 and lie 564 bytes apart, so the third begins at 1252 with its one given
    // byte.
    EXPECT_EQ(a[8 + 12 + 80 + 4 + 16 + 4 + 2 * 564], 3);
}

// Three 16-bit samples and two big-endian 32-bit ones give 6 + 8 = 14 data bytes. The different
// widths make the second trace's offset depend on the size of the first.
rw::pm::Recording twoTraceRecording() {
    rw::pm::Recording rec;
    rw::pm::SweepSpec& w = rec.pulse.groups[0].series[0].sweeps[0];
    w.traces.resize(2);
    w.traces[0].samples = {1, -2, 300};
    w.traces[1].dataFormat = 1;
    w.traces[1].littleEndian = false;
    w.traces[1].samples = {0x01020304, -1};
    return rec;
}

TEST(RecwriterPm, BundleHeaderItemsAndSamples) {
    const rw::pm::Recording rec = twoTraceRecording();
    const Bytes b = rec.bundle();
    EXPECT_EQ(textAt(b, 0, 4), "DAT2");
    // The item count is at 48, and 16-byte slots start at 64, each holding an offset, a length and
    // an 8-byte extension.
    EXPECT_EQ(i32At(b, 48), 3);
    EXPECT_EQ(i32At(b, 64), 256);
    EXPECT_EQ(u32At(b, 68), 3 * 2 + 2 * 4u);
    // All eight bytes are compared because textAt stops at the first NUL and would miss stray
    // bytes after it.
    EXPECT_EQ(std::memcmp(&b[72], ".dat\0\0\0\0", 8), 0);
    EXPECT_EQ(textAt(b, 88, 8), ".pul");
    EXPECT_EQ(textAt(b, 104, 8), ".pgf");
    EXPECT_EQ(i32At(b, 112), 0);  // fourth slot unused

    const size_t pul = static_cast<size_t>(i32At(b, 80));
    // The tree follows the samples at 270 without any alignment.
    EXPECT_EQ(pul, 256u + 14);
    EXPECT_EQ(textAt(b, pul, 4), "eerT");
    EXPECT_EQ(textAt(b, static_cast<size_t>(i32At(b, 96)), 4), "eerT");
    EXPECT_EQ(static_cast<size_t>(i32At(b, 96)), pul + u32At(b, 84));
    EXPECT_EQ(static_cast<size_t>(i32At(b, 96)) + u32At(b, 100), b.size());

    const size_t t0 = pul + firstTraceAt(rec.pulse.levelSizes);
    const size_t t1 = t0 + 408 + 4;
    // Offsets in the tree count from the start of the bundle: 256, then 256 + 3 * 2 = 262.
    EXPECT_EQ(i32At(b, t0 + 40), 256);
    EXPECT_EQ(i32At(b, t1 + 40), 262);
    EXPECT_EQ(i32At(b, t1 + 44), 2);
    EXPECT_EQ(u16At(b, t1 + 64), 0);
    EXPECT_EQ(static_cast<int16_t>(u16At(b, 258)), -2);
    EXPECT_EQ(static_cast<int16_t>(u16At(b, 260)), 300);
    EXPECT_EQ(u32At(b, 262), 0x04030201u);  // big-endian 32-bit sample
    // All bits of -1 are set, so it reads the same in either byte order and checks just place and
    // width.
    EXPECT_EQ(u32At(b, 266), 0xFFFFFFFFu);
}

TEST(RecwriterPm, FloatByteOrderFollowsTheOption) {
    rw::pm::Recording rec;
    rw::pm::TraceSpec& tr = rec.pulse.groups[0].series[0].sweeps[0].traces[0];
    tr.dataFormat = 2;
    tr.littleEndian = false;
    tr.samples = {1.5};
    // As a 32-bit float, 1.5 is 0x3FC00000. Unlike the 32-bit integers above, floats ignore
    // littleEndian; samplesBigEndian is what reverses them to 0x0000C03F.
    EXPECT_EQ(u32At(rec.bundle(), 256), 0x3FC00000u);  // little-endian whatever the flag says
    tr.samplesBigEndian = true;
    EXPECT_EQ(u32At(rec.bundle(), 256), 0x0000C03Fu);
    tr.dataFormat = 3;
    tr.samplesBigEndian.reset();
    EXPECT_EQ(f64At(rec.bundle(), 256), 1.5);
}

TEST(RecwriterPm, InterleavedSamples) {
    rw::pm::Recording rec;
    rw::pm::TraceSpec& tr = rec.pulse.groups[0].series[0].sweeps[0].traces[0];
    tr.interleaveSize = 8;
    tr.interleaveSkip = 24;
    tr.samples = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    Bytes b = rec.sampleData(0);
    // Blocks of four samples start 24 bytes apart. Ten samples make blocks of 4, 4 and 2 at 0, 24
    // and 48, so sample 9 lands at 50, and filler starts at 8.
    ASSERT_EQ(b.size(), 24u * 2 + 4);  // no gap after the last block
    EXPECT_EQ(u16At(b, 6), 3);
    EXPECT_EQ(u16At(b, 8), 0xA5A5);
    EXPECT_EQ(u16At(b, 24), 4);
    EXPECT_EQ(u16At(b, 50), 9);

    // Two traces sharing round-robin blocks of 4 bytes.
    rw::pm::SweepSpec& w = rec.pulse.groups[0].series[0].sweeps[0];
    w.interleaveBlock = 4;
    // Fresh specs drop the interleave settings used above. The assignment may reallocate the
    // vector, so tr must not be used from here on.
    w.traces = {rw::pm::TraceSpec{}, rw::pm::TraceSpec{}};
    w.traces[0].samples = {10, 11, 12};
    w.traces[1].samples = {20, 21, 22};
    b = rec.sampleData(0);
    // A block holds two samples. The first trace's short block is filled up so that 22 keeps its
    // place, but the final block is not: seven values, 14 bytes.
    const std::vector<uint16_t> expected{10, 11, 20, 21, 12, 0xA5A5, 22};
    ASSERT_EQ(b.size(), expected.size() * 2);
    for (size_t i = 0; i < expected.size(); ++i) EXPECT_EQ(u16At(b, 2 * i), expected[i]) << i;
    const rw::Tree t = rec.pulseTree(0);
    // The path is group, series, sweep, second trace. That trace starts one block in, and its
    // blocks recur every 2 * 4 = 8 bytes.
    const rw::Record& tr1 = t.root.children[0].children[0].children[0].children[1];
    EXPECT_EQ(i32At(tr1.bytes, 40), 4);
    EXPECT_EQ(i32At(tr1.bytes, 292), 4);
    EXPECT_EQ(i32At(tr1.bytes, 296), 8);
}

TEST(RecwriterPm, SlotOrderExtrasAndItemCount) {
    rw::pm::Recording rec;
    rec.amp = rw::pm::AmpSpec{};
    rw::pm::BundleOptions opt;
    // Slot k sits at 64 + 16 * k, which puts .sol at 80, amp at 96 and dat at 128.
    opt.slots = {rw::pm::Slot::pul(), rw::pm::Slot::extra(".sol", Bytes{1, 2, 3}), rw::pm::Slot::amp(),
                 rw::pm::Slot::pgf(), rw::pm::Slot::dat()};
    // The explicit length is needed: built from the literal alone, the string would end at the NUL
    // and lose the X.
    opt.slots[0].extension = std::string(".pul\0X", 6);
    opt.itemCountOverride = 10;
    const Bytes b = rec.bundle(opt);
    EXPECT_EQ(i32At(b, 48), 10);
    EXPECT_EQ(b[64 + 8 + 5], 'X');
    const size_t sol = static_cast<size_t>(i32At(b, 80));
    EXPECT_EQ(textAt(b, 88, 8), ".sol");
    EXPECT_EQ(u32At(b, 84), 3u);
    EXPECT_EQ(b[sol + 2], 3);
    EXPECT_EQ(static_cast<size_t>(i32At(b, 96)), sol + 3);
    EXPECT_EQ(textAt(b, static_cast<size_t>(i32At(b, 96)), 4), "eerT");
    EXPECT_EQ(i32At(b, 128), 256);  // the data region sits at 256 wherever its slot is
    EXPECT_EQ(textAt(b, 136, 8), ".dat");
}

TEST(RecwriterPm, LargeBundleMatchesTheRecording) {
    rw::pm::LargeBundle big;
    big.series = 2;
    big.sweeps = 3;
    big.traces = 2;
    big.samples = 5;
    big.trace.dataFormat = 1;
    big.trace.littleEndian = false;
    big.amp = rw::pm::AmpSpec{};
    const heka_test::ScratchDir dir("recwriter");
    const std::string path = dir.file("large.dat");
    big.write(path);
    const Bytes written = ReadBytes(path);
    // Byte equality ties write() to bundle(), whose layout the tests above check field by field.
    EXPECT_EQ(written, big.asRecording().bundle());
    EXPECT_EQ(i32At(written, 48), 4);
    EXPECT_EQ(u32At(written, 68), 2u * 3 * 2 * 5 * 4);
}

TEST(RecwriterPm, SiblingFiles) {
    const heka_test::ScratchDir dir("recwriter");
    twoTraceRecording().sibling(dir.path(), "cell", "DATA");
    const Bytes dat = ReadBytes(dir.file("cell.dat"));
    const Bytes pul = ReadBytes(dir.file("cell.pul"));
    EXPECT_EQ(textAt(dat, 0, 4), "DATA");
    EXPECT_EQ(static_cast<int16_t>(u16At(dat, 4)), 1);
    // Samples follow the four-byte mark directly, so the first trace's stored offset is 4 here,
    // not 256 as in a bundle.
    EXPECT_EQ(i32At(pul, firstTraceAt(rw::pm::PulseSpec{}.levelSizes) + 40), 4);
    EXPECT_EQ(textAt(ReadBytes(dir.file("cell.pgf")), 0, 4), "eerT");
}

TEST(RecwriterPl, DataSetFiles) {
    rw::pl::DataSet ds;
    rw::pl::SweepSpec& w = ds.pulse.groups[0].series[0].sweeps[0];
    w.hasLeadingBlock = true;
    w.hasSecondTrace = true;
    w.trace0 = {1, 2, 3};
    w.trace1 = {-1, -2};  // one short: the rest is filled
    w.sweepTime = 12.5;
    w.stimIndex = 3;
    ds.datPrefix = Bytes(10, 0);
    ds.stim.stimulations[0].name = "IV-curve";
    ds.stim.stimulations[0].segments = {rw::pl::SegmentSpec{}, rw::pl::SegmentSpec{-0.1, 2.0, 0.0}};
    const heka_test::ScratchDir dir("recwriter");
    ds.write(dir.path(), "e1");

    const Bytes pgf = ReadBytes(dir.file("e1.pgf"));
    EXPECT_EQ(u16At(pgf, 0 + 8 + 12), 8);
    EXPECT_EQ(u32At(pgf, 8), 2u);
    EXPECT_EQ(i32At(pgf, 22), 1);  // stimulation count right after the 2-byte root
    EXPECT_EQ(textAt(pgf, 26 + 14, 14), "IV-curve");
    EXPECT_EQ(i32At(pgf, 26 + 406), 2);
    EXPECT_EQ(f64At(pgf, 26 + 406 + 4 + 54 + 18), 2.0);

    const Bytes pul = ReadBytes(dir.file("e1.pul"));
    const size_t root = 8 + 16;
    EXPECT_EQ(u16At(pul, root), 8);
    EXPECT_EQ(textAt(pul, root + 16, 14), "e1.dat");
    EXPECT_EQ(i32At(pul, root + 438), 1);
    // Root, group and series, each with its child count, give 24 + 442 + 110 + 402 = 978.
    const size_t sweep = root + 438 + 4 + 106 + 4 + 398 + 4;
    EXPECT_EQ(f64At(pul, sweep), 12.5);
    EXPECT_EQ(i32At(pul, sweep + 8), 3);
    // This equals the prefix length: the sweep's data start at its leading block, not at the first
    // sample of trace0 at 16.
    EXPECT_EQ(i32At(pul, sweep + 40), 10);
    EXPECT_EQ(i32At(pul, sweep + 120), 3);
    EXPECT_EQ(pul[sweep + 21], 1);
    EXPECT_EQ(pul.size(), sweep + 194 + 4);

    const Bytes dat = ReadBytes(dir.file("e1.dat"));
    // Three blocks of three 16-bit values follow the prefix: filler at 10, trace0 at 16 and trace1
    // at 22, which ends in one filler value at 26.
    ASSERT_EQ(dat.size(), 10u + 3 * 3 * 2);
    EXPECT_EQ(u16At(dat, 10), 0xA5A5);  // leading block holds no samples
    EXPECT_EQ(u16At(dat, 16), 1);
    EXPECT_EQ(static_cast<int16_t>(u16At(dat, 22)), -1);
    EXPECT_EQ(u16At(dat, 26), 0xA5A5);
}

}  // namespace

#include "SampleLoop.h"

#include <algorithm>
#include <cstring>

#include "FileReader.h"
#include "HEKAGlobals.h"

namespace heka {

namespace {

constexpr size_t kChunkBytes = 64 * 1024;
constexpr size_t kMaxChunkSamples = kChunkBytes / 2;

// Fixed working buffers: memory for loading never grows with the length of a trace.
alignas(16) uint8_t g_raw[kChunkBytes];
double g_scaled[kMaxChunkSamples];

// A 16-bit sample has only 65,536 values: for long traces every scaled value is looked up in a table built once
// per (scale, factor, byte order) with the exact extended-precision formula.
struct Int16Table {
    double values[65536];
    double scale, factor;
    bool swapped;
    bool valid;
};
Int16Table g_int16Table;
constexpr uint32_t kTableThreshold = 16384;

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

// A scaled sample as it enters a block sum: 0.0 + value, which turns -0.0 into +0.0 and changes nothing else.
inline double Summand(double value) { return 0.0 + value; }

const double* Int16TableFor(const SampleRun& run) {
    Int16Table& table = g_int16Table;
    if (table.valid && table.swapped == run.swapIntegers && SameBits(table.scale, run.scale) &&
        SameBits(table.factor, run.factor))
        return table.values;
    if (run.pointCount < kTableThreshold) return nullptr;
    for (uint32_t word = 0; word < 65536; ++word) {
        const uint16_t stored = static_cast<uint16_t>(word);
        const uint16_t bits = run.swapIntegers ? __builtin_bswap16(stored) : stored;
        int16_t raw;
        std::memcpy(&raw, &bits, 2);
        table.values[word] = Summand(ScaleInt16(raw, run.scale, run.factor, 0.0));
    }
    table.scale = run.scale;
    table.factor = run.factor;
    table.swapped = run.swapIntegers;
    table.valid = true;
    return table.values;
}

// Looks up count stored 16-bit words. Four lookups go before their four stores: the output might overlap the
// table as far as the compiler knows, so a store before the next lookup would hold that lookup back.
void LookUp(const double* table, const uint8_t* raw, size_t count, double* out) {
    size_t k = 0;
    for (; k + 4 <= count; k += 4) {
        const double a = table[LoadLE<uint16_t>(raw, 2 * k)];
        const double b = table[LoadLE<uint16_t>(raw, 2 * k + 2)];
        const double c = table[LoadLE<uint16_t>(raw, 2 * k + 4)];
        const double d = table[LoadLE<uint16_t>(raw, 2 * k + 6)];
        out[k] = a;
        out[k + 1] = b;
        out[k + 2] = c;
        out[k + 3] = d;
    }
    for (; k < count; ++k) out[k] = table[LoadLE<uint16_t>(raw, 2 * k)];
}

// Converts count stored samples into their scaled summands.
template <SampleFormat Format>
void Convert(const uint8_t* raw, size_t count, const SampleRun& run, const double* table, double* out) {
    if constexpr (Format == SampleFormat::Int16) {
        if (table != nullptr) {
            LookUp(table, raw, count, out);
            return;
        }
        for (size_t k = 0; k < count; ++k) {
            uint16_t bits = LoadLE<uint16_t>(raw, 2 * k);
            if (run.swapIntegers) bits = __builtin_bswap16(bits);
            int16_t sample;
            std::memcpy(&sample, &bits, 2);
            out[k] = Summand(ScaleInt16(sample, run.scale, run.factor, 0.0));
        }
    } else if constexpr (Format == SampleFormat::Int32) {
        for (size_t k = 0; k < count; ++k) {
            uint32_t bits = LoadLE<uint32_t>(raw, 4 * k);
            if (run.swapIntegers) bits = __builtin_bswap32(bits);
            int32_t sample;
            std::memcpy(&sample, &bits, 4);
            out[k] = Summand(ScaleInt32(sample, run.scale, run.factor, 0.0));
        }
    } else if constexpr (Format == SampleFormat::Float32) {
        for (size_t k = 0; k < count; ++k)
            out[k] = Summand(ScaleSingle(LoadLE<float>(raw, 4 * k), run.scale, run.factor, 0.0));
    } else if constexpr (Format == SampleFormat::Float64) {
        for (size_t k = 0; k < count; ++k)
            out[k] = Summand(ScaleDouble(LoadLE<double>(raw, 8 * k), run.scale, run.factor, 0.0));
    }
}

// Collects scaled samples into blocks and writes each finished block.
template <bool Points>
class BlockWriter {
public:
    BlockWriter(uint32_t compression, const TimeAxis& axis, double* out)
        : compression_(compression == 0 ? 1 : compression), axis_(axis), out_(out) {}

    void add(const double* summands, size_t count) {
        if (compression_ == 1) {
            addSingles(summands, count);
            return;
        }
        size_t k = 0;
        // The block that an earlier run of samples began.
        for (; k < count && inBlock_ != 0; ++k) addOne(summands[k]);
        // Whole blocks, each summed in a register of its own so that one block need not wait for the last.
        while (count - k >= compression_) {
            double sum = 0.0;
            for (uint32_t j = 0; j < compression_; ++j) sum += summands[k + j];
            k += compression_;
            read_ += compression_;
            writeBlock(sum, compression_);
        }
        // The start of a block that the next run of samples ends.
        for (; k < count; ++k) addOne(summands[k]);
    }
    // Fast path for compression 1 values: the summands are the values.
    double* directOutput() { return out_ + written_; }
    void addedDirect(size_t count) {
        written_ += static_cast<uint32_t>(count);
        read_ += count;
    }
    bool direct() const { return !Points && compression_ == 1; }

    void finish() {
        if (inBlock_ > 0) finishBlock();
    }
    uint32_t written() const { return written_; }

private:
    void addOne(double summand) {
        sum_ += summand;
        ++inBlock_;
        ++read_;
        if (inBlock_ == compression_) finishBlock();
    }
    // Blocks of one sample: the value is the summand itself (0.0 + summand, divided by 1, changes no summand).
    void addSingles(const double* summands, size_t count) {
        if constexpr (Points) {
            double* out = out_ + 2 * size_t{written_};
            for (size_t k = 0; k < count; ++k) {
                out[2 * k] = static_cast<double>(static_cast<int64_t>(read_ + k)) * axis_.interval + axis_.start;
                out[2 * k + 1] = summands[k];
            }
        } else {
            std::memcpy(out_ + written_, summands, count * sizeof(double));
        }
        read_ += count;
        written_ += static_cast<uint32_t>(count);
    }
    void finishBlock() {
        writeBlock(sum_, inBlock_);
        sum_ = 0.0;
        inBlock_ = 0;
    }
    // Writes the block of `samples` samples that ends with the last sample read.
    void writeBlock(double sum, uint32_t samples) {
        const double value = sum / static_cast<double>(samples);
        if constexpr (Points) {
            const int64_t first = static_cast<int64_t>(read_) - static_cast<int64_t>(samples);
            out_[2 * size_t{written_}] = static_cast<double>(first) * axis_.interval + axis_.start;
            out_[2 * size_t{written_} + 1] = value;
        } else {
            out_[written_] = value;
        }
        ++written_;
    }

    uint32_t compression_;
    TimeAxis axis_;
    double* out_;
    double sum_ = 0.0;
    uint32_t inBlock_ = 0;
    uint64_t read_ = 0;
    uint32_t written_ = 0;
};

// Converts count stored samples and hands them to the writer.
template <SampleFormat Format, bool Points>
void Take(const uint8_t* raw, size_t count, const SampleRun& run, const double* table, BlockWriter<Points>& writer) {
    if (writer.direct()) {
        Convert<Format>(raw, count, run, table, writer.directOutput());
        writer.addedDirect(count);
    } else {
        Convert<Format>(raw, count, run, table, g_scaled);
        writer.add(g_scaled, count);
    }
}

// Interleave blocks that are small next to the working buffer, with other traces' bytes between them that are
// not many times more: several blocks are read with one read, gaps included, rather than one read per block.
bool ReadsSpans(const SampleRun& run, uint32_t width) {
    if (run.samplesPerBlock == 0 || run.blockMove < 0) return false;
    const uint64_t blockBytes = uint64_t{run.samplesPerBlock} * width;
    const uint64_t stride = blockBytes + static_cast<uint64_t>(run.blockMove);
    return 2 * stride <= kChunkBytes && stride <= 16 * blockBytes;
}

// Reads whole runs of interleave blocks. A sample counts only when all its bytes were read, so a data file that
// ends early stops the load at the same sample as reading block by block does.
template <bool Points, SampleFormat Format>
LoadResult LoadSpans(const SampleRun& run, BlockWriter<Points>& writer, const double* table) {
    constexpr uint32_t width = Format == SampleFormat::Int16 ? 2 : (Format == SampleFormat::Float64 ? 8 : 4);
    const uint64_t perBlock = run.samplesPerBlock;
    const uint64_t stride = perBlock * width + static_cast<uint64_t>(run.blockMove);
    const uint64_t blocksPerRead = kChunkBytes / stride;
    const uint64_t count = run.pointCount;
    uint64_t position = run.firstSample;
    uint64_t done = 0;
    while (done < count) {
        const uint64_t blocks = std::min(blocksPerRead, (count - done + perBlock - 1) / perBlock);
        const uint64_t lastSamples = std::min(perBlock, count - done - (blocks - 1) * perBlock);
        const size_t wanted = static_cast<size_t>((blocks - 1) * stride + lastSamples * width);
        const size_t got = ReadAt(run.fd, g_raw, wanted, position);
        for (uint64_t b = 0; b < blocks; ++b) {
            const uint64_t samples = std::min(perBlock, count - done);
            const uint64_t start = b * stride;
            const uint64_t present = got > start ? std::min<uint64_t>(samples, (got - start) / width) : 0;
            Take<Format>(g_raw + start, static_cast<size_t>(present), run, table, writer);
            done += present;
            if (present < samples) return {writer.written(), true};
        }
        position += blocks * stride;
    }
    writer.finish();
    return {writer.written(), false};
}

template <bool Points, SampleFormat Format>
LoadResult LoadFormat(const SampleRun& run, BlockWriter<Points>& writer) {
    constexpr uint32_t width = Format == SampleFormat::Int16 ? 2 : (Format == SampleFormat::Float64 ? 8 : 4);
    constexpr size_t chunkSamples = kChunkBytes / width;
    const double* table = Format == SampleFormat::Int16 ? Int16TableFor(run) : nullptr;
    if (ReadsSpans(run, width)) return LoadSpans<Points, Format>(run, writer, table);
    const uint64_t count = run.pointCount;
    int64_t position = static_cast<int64_t>(run.firstSample);
    uint64_t done = 0;
    while (done < count) {
        uint64_t left = count - done;
        if (run.samplesPerBlock != 0) left = std::min<uint64_t>(left, run.samplesPerBlock - done % run.samplesPerBlock);
        while (left > 0) {
            const size_t wanted = static_cast<size_t>(std::min<uint64_t>(left, chunkSamples));
            const size_t got = ReadAt(run.fd, g_raw, wanted * width, static_cast<uint64_t>(position)) / width;
            Take<Format>(g_raw, got, run, table, writer);
            position += static_cast<int64_t>(got * width);
            done += got;
            left -= got;
            if (got < wanted) return {writer.written(), true};
        }
        if (done < count && run.samplesPerBlock != 0 && done % run.samplesPerBlock == 0) {
            position += run.blockMove;
            if (position < 0) return {writer.written(), true};
        }
    }
    writer.finish();
    return {writer.written(), false};
}

// A format that stores nothing: every sample counts as 0.0 and nothing is read.
template <bool Points>
LoadResult LoadNothing(const SampleRun& run, BlockWriter<Points>& writer) {
    double zeros[256] = {};
    uint64_t left = run.pointCount;
    while (left > 0) {
        const size_t step = static_cast<size_t>(std::min<uint64_t>(left, 256));
        writer.add(zeros, step);
        left -= step;
    }
    writer.finish();
    return {writer.written(), false};
}

// Every stored format, or (for the Pulse program's data, which holds only 16-bit samples) 16-bit samples alone, so
// that a library compiles in only the conversions it uses.
template <bool Points, bool AllFormats>
LoadResult Load(const SampleRun& run, BlockWriter<Points>& writer) {
    if constexpr (!AllFormats) return LoadFormat<Points, SampleFormat::Int16>(run, writer);
    switch (run.format) {
        case SampleFormat::Int16: return LoadFormat<Points, SampleFormat::Int16>(run, writer);
        case SampleFormat::Int32: return LoadFormat<Points, SampleFormat::Int32>(run, writer);
        case SampleFormat::Float32: return LoadFormat<Points, SampleFormat::Float32>(run, writer);
        case SampleFormat::Float64: return LoadFormat<Points, SampleFormat::Float64>(run, writer);
        case SampleFormat::None: break;
    }
    return LoadNothing(run, writer);
}

template <bool AllFormats>
int32_t LoadIntoCursor(double** cursor, const SampleRun& run, uint32_t compression, const TimeAxis* axis) {
    LoadResult result;
    if (axis != nullptr) {
        BlockWriter<true> writer(compression, *axis, *cursor);
        result = Load<true, AllFormats>(run, writer);
    } else {
        BlockWriter<false> writer(compression, TimeAxis{}, *cursor);
        result = Load<false, AllFormats>(run, writer);
    }
    if (result.failed) SetHEKAError(code::DatRead, kStreamReadError);
    *cursor += size_t{result.written} * (axis ? 2 : 1);
    return static_cast<int32_t>(result.written);
}

}  // namespace

bool UsableCursor(double** cursor) {
    if (cursor != nullptr && *cursor != nullptr) return true;
    ReportAccessViolation();
    return false;
}

void ReportAccessViolation() { SetHEKAError(code::AccessViolation, kAccessViolation); }

bool FitsLoadCount(uint64_t values) {
    if (values <= static_cast<uint64_t>(INT32_MAX)) return true;
    ReportAccessViolation();
    return false;
}

int32_t LoadAtCursor(double** cursor, const SampleRun& run, uint32_t compression, const TimeAxis* axis) {
    return LoadIntoCursor<true>(cursor, run, compression, axis);
}

int32_t LoadInt16AtCursor(double** cursor, const SampleRun& run, uint32_t compression, const TimeAxis* axis) {
    return LoadIntoCursor<false>(cursor, run, compression, axis);
}

}  // namespace heka

// How a load turns stored samples into values: the conversion of stored samples into summands (the exact kernels,
// the table of every 16-bit sample's summand, or the formula), and the writer that collects summands into the
// blocks of a compression and writes them as values or points.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "ExactScale.h"
#include "SampleLoop.h"

namespace heka {

// The table of every 16-bit sample's summand for the run's scale, factor and byte order, built in the workspace
// when it does not hold it yet; null for runs too short to pay for building it.
const double* Int16TableFor(Workspace::Int16Table& table, const SampleRun& run);
// Looks up count stored 16-bit words in the table.
void LookUp(const double* table, const uint8_t* raw, size_t count, double* out);

// How one load turns stored samples into summands. With factor 1, the fast exact kernel of the widest path this
// machine runs writes into the caller's memory (with streaming stores when the run's output is far larger than
// the caches). Into the workspace's buffer (for blocks and points) 16-bit samples of long runs are looked up in the
// table, which costs less than the kernel while its values stay in the caches; otherwise the kernel, or the
// formula sample by sample.
template <SampleFormat Format>
struct Converter {
    ScaleKernel kernel;
    ScaleKernel outputKernel;
    RunsKernel runsKernel;
    const double* table;
    const SampleRun& run;
    ScaleFormula<Extended> formula;  // the run's, for the samples that neither a kernel nor the table serves

    // Runs of count samples, each `stride` bytes after the one before, into consecutive summands in the caller's
    // memory.
    void runs(const uint8_t* raw, size_t count, size_t stride, size_t runs, double* out) const {
        if (runsKernel != nullptr) {
            runsKernel(raw, count, stride, runs, run.scale, out);
            return;
        }
        for (size_t r = 0; r < runs; ++r) (*this)(raw + r * stride, count, out + r * count, true);
    }

    // Into the workspace's buffer (output false) or the caller's memory.
    void operator()(const uint8_t* raw, size_t count, double* out, bool output) const {
        if (output && outputKernel != nullptr) {
            outputKernel(raw, count, run.scale, out);
            return;
        }
        if constexpr (Format == SampleFormat::Int16) {
            if (table != nullptr) {
                LookUp(table, raw, count, out);
                return;
            }
        }
        if (kernel != nullptr) {
            kernel(raw, count, run.scale, out);
            return;
        }
        for (size_t k = 0; k < count; ++k) out[k] = StoredSummand<Format>(raw, k, run.swapIntegers, formula);
    }
};

template <SampleFormat Format>
Converter<Format> ConverterFor(Workspace& workspace, const SampleRun& run, bool direct, bool largeOutput) {
    const ScaleLevel level = BestScaleLevel();
    Converter<Format> converter{nullptr, nullptr, nullptr,
                                nullptr, run,     ScaleFormula<Extended>(run.scale, run.factor, 0.0)};
    if (run.factor == 1.0 && level != ScaleLevel::Portable && VectorScaleServes(run.scale)) {
        converter.kernel = ScaleKernelFor<Format>(run.swapIntegers, level);
        converter.outputKernel = ScaleKernelFor<Format>(run.swapIntegers, level, largeOutput);
        converter.runsKernel = RunsKernelFor<Format>(run.swapIntegers, level, largeOutput);
    }
    if constexpr (Format == SampleFormat::Int16)
        if (!direct || converter.kernel == nullptr) converter.table = Int16TableFor(workspace.int16, run);
    return converter;
}

// Collects scaled samples into blocks and writes each finished block.
template <bool Points>
class BlockWriter {
public:
    BlockWriter(uint32_t compression, const TimeAxis& axis, double* out, PointsKernel points = nullptr)
        : compression_(compression == 0 ? 1 : compression), axis_(axis), out_(out), read_(axis.firstIndex),
          points_(points) {}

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
            points_(summands, count, read_, axis_.interval, axis_.start, out_ + 2 * size_t{written_});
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
            out_[2 * size_t{written_}] = PointTime(static_cast<uint64_t>(first), axis_.interval, axis_.start);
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
    uint64_t read_;
    uint32_t written_ = 0;
    PointsKernel points_;
};

}  // namespace heka

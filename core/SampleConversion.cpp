#include "SampleConversion.h"

#include <cstring>

#include "ByteOrder.h"

namespace heka {

namespace {

// A 16-bit sample has only 65,536 values: for long runs every scaled value can be looked up in a table built once
// per (scale, factor, byte order) with the exact extended-precision formula.
constexpr uint32_t kTableThreshold = 16384;

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof(double)) == 0; }

}  // namespace

const double* Int16TableFor(Workspace::Int16Table& table, const SampleRun& run) {
    if (table.valid && table.swapped == run.swapIntegers && SameBits(table.scale, run.scale) &&
        SameBits(table.factor, run.factor))
        return table.values;
    if (run.pointCount - run.skip < kTableThreshold) return nullptr;
    const ScaleFormula<Extended> formula(run.scale, run.factor, 0.0);
    for (uint32_t word = 0; word < 65536; ++word) {
        uint8_t stored[2];
        StoreLE<uint16_t>(stored, 0, static_cast<uint16_t>(word));
        table.values[word] = StoredSummand<SampleFormat::Int16>(stored, 0, run.swapIntegers, formula);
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

}  // namespace heka

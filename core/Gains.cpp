#include "Gains.h"

namespace heka {

namespace {

struct GainEntry {
    uint16_t code;
    float gain;
    float range;
};

// Low byte of the code: group 0..2; high byte: step 0..5. Gains follow 1-2-5; range = 1e-8 / gain.
constexpr GainEntry kGainTable[18] = {
    {0x0000, 0.005f, 2e-6f},   {0x0100, 0.01f, 1e-6f},    {0x0200, 0.02f, 5e-7f},   {0x0300, 0.05f, 2e-7f},
    {0x0400, 0.1f, 1e-7f},     {0x0500, 0.2f, 5e-8f},     {0x0001, 0.5f, 2e-8f},    {0x0101, 1.0f, 1e-8f},
    {0x0201, 2.0f, 5e-9f},     {0x0301, 5.0f, 2e-9f},     {0x0401, 10.0f, 1e-9f},   {0x0501, 20.0f, 5e-10f},
    {0x0002, 50.0f, 2e-10f},   {0x0102, 100.0f, 1e-10f},  {0x0202, 200.0f, 5e-11f}, {0x0302, 500.0f, 2e-11f},
    {0x0402, 1000.0f, 1e-11f}, {0x0502, 2000.0f, 5e-12f},
};

const GainEntry* FindGainEntry(uint32_t code) {
    const uint16_t key = static_cast<uint16_t>(code & 0xFFFFu);
    for (const GainEntry& entry : kGainTable)
        if (entry.code == key) return &entry;
    return nullptr;
}

}  // namespace

// A code that is in no entry has no gain or range: 0 is returned.

float FindGainValue(uint32_t code) {
    const GainEntry* entry = FindGainEntry(code);
    return entry ? entry->gain : 0.0f;
}

float FindRangeValue(uint32_t code) {
    const GainEntry* entry = FindGainEntry(code);
    return entry ? entry->range : 0.0f;
}

}  // namespace heka

// Bounded access to a loaded pulse tree, for both formats: above the sweep the two trees have the same shape (a
// group list with its count; groups holding SeriesCount and SeriesList; series holding SweepsCount and Sweeps),
// and every count is bounded by the list actually held, so that no index can lead outside a list.
#pragma once

#include <cstdint>
#include <type_traits>

#include "GrowableArray.h"

namespace heka {

template <class List>
using ElementOf = std::remove_pointer_t<List>;

template <class Tree>
inline auto GroupAt(const Tree& tree, uint32_t index) -> const ElementOf<decltype(tree.groups)>* {
    return index < HeldCount(tree.groupCount, tree.groups) ? &tree.groups[index] : nullptr;
}

template <class Group>
inline uint32_t SeriesCountOf(const Group* group) {
    return group ? HeldCount(group->SeriesCount, group->SeriesList) : 0;
}

template <class Group>
inline auto SeriesAt(const Group* group, uint32_t index) -> const ElementOf<decltype(group->SeriesList)>* {
    return index < SeriesCountOf(group) ? &group->SeriesList[index] : nullptr;
}

template <class Series>
inline uint32_t SweepCountOf(const Series* series) {
    return series ? HeldCount(series->SweepsCount, series->Sweeps) : 0;
}

template <class Series>
inline auto SweepAt(const Series* series, uint32_t index) -> const ElementOf<decltype(series->Sweeps)>* {
    return index < SweepCountOf(series) ? &series->Sweeps[index] : nullptr;
}

template <class Series>
inline auto FirstSweep(const Series* series) {
    return SweepAt(series, 0);
}

// The samples that one trace of every sweep of a series holds: the sum of pointsOf(sweep), the sweep's PointCount
// for that trace. A negative PointCount adds nothing: the loaders read no sample for it, and a negative term would
// make the sum smaller than what they write for the other sweeps, so that a buffer of that length would overflow.
// The loaders check this total before they write; the length exports report it as a wrapping 32-bit sum.
// ahead(sweep), when given, is called with the sweep a few places after the one counted, so that the records that
// pointsOf reads can be fetched from memory in time (they are apart from the sweep list).
inline constexpr uint32_t kSweepsAhead = 64;
struct NothingAhead {
    template <class Sweep>
    void operator()(const Sweep&) const {}
};

// What a sweep whose trace holds `points` samples (its PointCount as stored) adds to such a total.
inline uint32_t CountedPoints(int32_t points) { return points > 0 ? static_cast<uint32_t>(points) : 0; }

template <class Series, class PointsOf, class Ahead = NothingAhead>
inline uint64_t SeriesPointTotal(const Series* series, PointsOf&& pointsOf, Ahead&& ahead = {}) {
    uint64_t total = 0;
    const uint32_t sweeps = SweepCountOf(series);
    for (uint32_t k = 0; k < sweeps; ++k) {
        if (k + kSweepsAhead < sweeps) ahead(series->Sweeps[k + kSweepsAhead]);
        total += CountedPoints(pointsOf(series->Sweeps[k]));
    }
    return total;
}

// The same over every series of a group.
template <class Group, class PointsOf>
inline uint64_t GroupPointTotal(const Group* group, PointsOf&& pointsOf) {
    uint64_t total = 0;
    const uint32_t count = SeriesCountOf(group);
    for (uint32_t k = 0; k < count; ++k) total += SeriesPointTotal(&group->SeriesList[k], pointsOf);
    return total;
}

// A total as the length exports report it: the low 32 bits, as a signed count.
inline int32_t WrappedLength(uint64_t total) { return static_cast<int32_t>(static_cast<uint32_t>(total)); }

}  // namespace heka

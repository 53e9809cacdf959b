#include "search/StableSort.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace StableSort {

namespace {

// Stable LSD radix sort of `order` by 64-bit keys, ascending; skips digits all keys share.
void radixSortByKey(std::vector<uint32_t> &order, const std::vector<uint64_t> &keyOf)
{
    const size_t n = order.size();
    std::vector<std::pair<uint64_t, uint32_t>> a(n), b(n);
    for (size_t i = 0; i < n; ++i)
        a[i] = {keyOf[order[i]], order[i]};
    const int bits = 11;
    const uint64_t mask = (uint64_t(1) << bits) - 1;
    std::vector<uint32_t> counts(1u << bits);
    for (int shift = 0; shift < 64; shift += bits) {
        std::fill(counts.begin(), counts.end(), 0u);
        for (size_t i = 0; i < n; ++i)
            ++counts[(a[i].first >> shift) & mask];
        if (counts[(a[0].first >> shift) & mask] == n)
            continue;
        uint32_t sum = 0;
        for (uint32_t &c : counts) {
            const uint32_t v = c;
            c = sum;
            sum += v;
        }
        for (size_t i = 0; i < n; ++i)
            b[counts[(a[i].first >> shift) & mask]++] = a[i];
        a.swap(b);
    }
    for (size_t i = 0; i < n; ++i)
        order[i] = a[i].second;
}

// Keys whose ascending order is descending score / descending date.
uint64_t descendingScoreKey(double score)
{
    if (score == 0)
        score = 0; // folds -0 into +0
    uint64_t bits = std::bit_cast<uint64_t>(score);
    bits = (bits & 0x8000000000000000ull) ? ~bits : (bits | 0x8000000000000000ull);
    return ~bits;
}

uint64_t descendingDateKey(int64_t created)
{
    return ~(uint64_t(created) ^ 0x8000000000000000ull);
}

} // namespace

std::vector<uint32_t> toleranceOrder(const std::vector<double> &scores, const std::vector<int64_t> &created,
                                     double tolerance)
{
    const size_t n = scores.size();
    std::vector<uint32_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = uint32_t(i);
    if (n < 2)
        return order;

    // First a strict order: score descending, then date descending, then input position.
    if (n < 2048) {
        std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
            if (scores[x] != scores[y])
                return scores[x] > scores[y];
            return created[x] > created[y];
        });
    } else {
        std::vector<uint64_t> key(n);
        bool datesSorted = true;
        for (size_t i = 1; i < n && datesSorted; ++i)
            datesSorted = created[i - 1] >= created[i];
        if (!datesSorted) {
            for (size_t i = 0; i < n; ++i)
                key[i] = descendingDateKey(created[i]);
            radixSortByKey(order, key);
        }
        for (size_t i = 0; i < n; ++i)
            key[i] = descendingScoreKey(scores[i]);
        radixSortByKey(order, key);
    }

    // Then runs of neighbours less than the tolerance apart, whose scores count as equal, are reordered.
    size_t begin = 0;
    while (begin < n) {
        size_t end = begin + 1;
        bool distinct = false;
        while (end < n && std::fabs(scores[order[end - 1]] - scores[order[end]]) < tolerance) {
            distinct = distinct || scores[order[end - 1]] != scores[order[end]];
            ++end;
        }
        if (distinct) {
            auto first = order.begin() + ptrdiff_t(begin);
            auto last = order.begin() + ptrdiff_t(end);
            if (std::fabs(scores[order[begin]] - scores[order[end - 1]]) < tolerance) {
                // Every pair of the run is near-equal: date descending, then input position.
                std::sort(first, last, [&](uint32_t x, uint32_t y) {
                    if (created[x] != created[y])
                        return created[x] > created[y];
                    return x < y;
                });
            } else {
                // A chain: near-equality is not transitive here, so merge-sort it from input order.
                std::vector<uint32_t> run(first, last);
                std::sort(run.begin(), run.end());
                mergeSort(run, [&](uint32_t x, uint32_t y) {
                    if (std::fabs(scores[x] - scores[y]) < tolerance)
                        return created[x] > created[y];
                    return scores[x] > scores[y];
                });
                std::copy(run.begin(), run.end(), first);
            }
        }
        begin = end;
    }
    return order;
}

} // namespace StableSort

#include "search/StableSort.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <optional>

namespace StableSort {

namespace {

// The sort's working arrays, kept by each thread between rankings: a search ranks every keystroke, and
// arrays this large would otherwise be fresh pages from the kernel each time, which cost more than the sort.
struct RadixScratch
{
    std::vector<uint64_t> key;
    std::vector<uint32_t> counts;
    std::vector<std::pair<uint64_t, uint32_t>> a, b;
    // For few distinct keys: a table of the keys met, and per position the key's number.
    std::vector<uint64_t> tableKey;
    std::vector<uint32_t> tableNumber;
    std::vector<uint16_t> numberOf;
    std::vector<uint64_t> distinct;
    std::vector<uint32_t> start;
};

RadixScratch &radixScratch()
{
    thread_local RadixScratch scratch;
    return scratch;
}

// Positions 0..n-1 stably sorted by 64-bit keys, ascending: an LSD radix sort whose digit counts are
// taken in one pass, skipping the digits all keys share.
std::vector<uint32_t> radixOrder(const std::vector<uint64_t> &keyOf)
{
    const size_t n = keyOf.size();
    constexpr int bits = 11;
    constexpr int digits = (64 + bits - 1) / bits;
    constexpr uint64_t mask = (uint64_t(1) << bits) - 1;
    RadixScratch &scratch = radixScratch();
    std::vector<uint32_t> &counts = scratch.counts;
    counts.assign(size_t(digits) << bits, 0);
    for (size_t i = 0; i < n; ++i) {
        const uint64_t k = keyOf[i];
        for (int d = 0; d < digits; ++d)
            ++counts[(size_t(d) << bits) + ((k >> (d * bits)) & mask)];
    }
    std::vector<std::pair<uint64_t, uint32_t>> &a = scratch.a;
    std::vector<std::pair<uint64_t, uint32_t>> &b = scratch.b;
    a.resize(n);
    b.resize(n);
    for (size_t i = 0; i < n; ++i)
        a[i] = {keyOf[i], uint32_t(i)};
    for (int d = 0; d < digits; ++d) {
        uint32_t *count = counts.data() + (size_t(d) << bits);
        const int shift = d * bits;
        if (count[(a[0].first >> shift) & mask] == n)
            continue;
        uint32_t sum = 0;
        for (size_t c = 0; c <= mask; ++c) {
            const uint32_t v = count[c];
            count[c] = sum;
            sum += v;
        }
        for (size_t i = 0; i < n; ++i)
            b[count[(a[i].first >> shift) & mask]++] = a[i];
        a.swap(b);
    }
    std::vector<uint32_t> order(n);
    for (size_t i = 0; i < n; ++i)
        order[i] = a[i].second;
    return order;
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

// One run of equal scores in a ranking's order.
struct Run
{
    uint32_t end;         // one past the run's last place in the order
    bool datesDescending; // the run's dates, in input order, never rise
};

// Positions in the order of their keys, and the runs of one key in that order.
struct KeyRuns
{
    std::vector<uint32_t> order;
    std::vector<Run> runs;
};

// The same order as radixOrder when the keys take at most 1,024 values, as a ranking's scores do (sums of
// a few weights): the values are numbered through a hash table, ordered once, and each position placed by
// a counting pass, which also tells whether each run's dates already descend. None when there are more
// values.
template <typename KeyOf>
std::optional<KeyRuns> fewKeysOrder(size_t n, KeyOf keyOf, const std::vector<int64_t> &created)
{
    constexpr int tableBits = 12;
    constexpr size_t tableSize = size_t(1) << tableBits;
    constexpr size_t maxDistinct = 1024;
    constexpr uint32_t empty = UINT32_MAX;
    RadixScratch &scratch = radixScratch();
    scratch.tableKey.resize(tableSize);
    scratch.tableNumber.assign(tableSize, empty);
    scratch.numberOf.resize(n);
    scratch.distinct.clear();
    std::vector<uint32_t> &counts = scratch.counts;
    counts.clear();
    for (size_t i = 0; i < n; ++i) {
        const uint64_t k = keyOf(i);
        size_t at = size_t((k * 0x9E3779B97F4A7C15ull) >> (64 - tableBits));
        while (scratch.tableNumber[at] != empty && scratch.tableKey[at] != k)
            at = (at + 1) & (tableSize - 1);
        if (scratch.tableNumber[at] == empty) {
            if (scratch.distinct.size() == maxDistinct)
                return std::nullopt;
            scratch.tableKey[at] = k;
            scratch.tableNumber[at] = uint32_t(scratch.distinct.size());
            scratch.distinct.push_back(k);
            counts.push_back(0);
        }
        const uint32_t number = scratch.tableNumber[at];
        scratch.numberOf[i] = uint16_t(number);
        ++counts[number];
    }
    // Where each value's positions begin, the values taken in ascending order.
    std::vector<uint32_t> numbers(scratch.distinct.size());
    for (uint32_t v = 0; v < numbers.size(); ++v)
        numbers[v] = v;
    std::sort(numbers.begin(), numbers.end(),
              [&](uint32_t x, uint32_t y) { return scratch.distinct[x] < scratch.distinct[y]; });
    scratch.start.resize(numbers.size());
    uint32_t sum = 0;
    for (uint32_t v : numbers) {
        scratch.start[v] = sum;
        sum += counts[v];
    }
    KeyRuns result;
    result.order.resize(n);
    std::vector<int64_t> last(numbers.size(), INT64_MAX);
    std::vector<uint8_t> descending(numbers.size(), 1);
    for (size_t i = 0; i < n; ++i) {
        const uint16_t v = scratch.numberOf[i];
        result.order[scratch.start[v]++] = uint32_t(i);
        descending[v] &= uint8_t(created[i] <= last[v]);
        last[v] = created[i];
    }
    result.runs.reserve(numbers.size());
    for (uint32_t v : numbers)
        result.runs.push_back({scratch.start[v], descending[v] != 0});
    return result;
}

} // namespace

std::vector<uint32_t> toleranceOrder(const std::vector<double> &scores, const std::vector<int64_t> &created,
                                     double tolerance)
{
    const size_t n = scores.size();
    // The input order, where the sort starts from it.
    std::vector<uint32_t> order;
    const auto inInputOrder = [&] {
        order.resize(n);
        for (size_t i = 0; i < n; ++i)
            order[i] = uint32_t(i);
    };
    if (n < 2) {
        inInputOrder();
        return order;
    }

    // Runs of neighbours less than the tolerance apart, whose scores count as equal, are reordered.
    const auto reorderNear = [&](size_t begin, size_t end) {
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
    };

    // First a strict order: score descending, then date descending, then input position. It is made of runs
    // of one score each.
    std::vector<Run> runs;
    const auto runsWhere = [&](auto same) {
        for (size_t begin = 0, end = 1; begin < n; begin = end++) {
            bool datesDescending = true;
            for (; end < n && same(order[begin], order[end]); ++end)
                datesDescending = datesDescending && created[order[end - 1]] >= created[order[end]];
            runs.push_back({uint32_t(end), datesDescending});
        }
    };
    if (n < 2048) {
        inInputOrder();
        std::stable_sort(order.begin(), order.end(), [&](uint32_t x, uint32_t y) {
            if (scores[x] != scores[y])
                return scores[x] > scores[y];
            return created[x] > created[y];
        });
        runsWhere([&](uint32_t x, uint32_t y) { return scores[x] == scores[y]; });
    } else {
        // By score alone (stable, so equal scores keep input order); then each run of equal scores whose
        // dates are not already newest first is put in date order.
        if (auto few = fewKeysOrder(n, [&](size_t i) { return descendingScoreKey(scores[i]); }, created)) {
            order = std::move(few->order);
            runs = std::move(few->runs);
        } else {
            std::vector<uint64_t> &key = radixScratch().key;
            key.resize(n);
            for (size_t i = 0; i < n; ++i)
                key[i] = descendingScoreKey(scores[i]);
            order = radixOrder(key);
            runsWhere([&](uint32_t x, uint32_t y) { return key[x] == key[y]; });
        }
        for (size_t r = 0, begin = 0; r < runs.size(); begin = runs[r++].end)
            if (!runs[r].datesDescending)
                std::stable_sort(order.begin() + ptrdiff_t(begin), order.begin() + ptrdiff_t(runs[r].end),
                                 [&](uint32_t x, uint32_t y) { return created[x] > created[y]; });
    }

    // Then runs of neighbours less than the tolerance apart, whose scores count as equal, are reordered. The
    // places of one score are such neighbours (when its score is finite), so these are runs of several scores,
    // each less than the tolerance from the next: the scores are compared per run, not per place.
    const auto startOf = [&](size_t r) -> size_t { return r ? runs[r - 1].end : 0; };
    const auto scoreOf = [&](size_t r) { return scores[order[startOf(r)]]; };
    for (size_t r = 0, last = 0; r < runs.size(); r = ++last) {
        while (last + 1 < runs.size() && std::fabs(scoreOf(last) - scoreOf(last + 1)) < tolerance)
            ++last;
        if (last > r)
            reorderNear(startOf(r), runs[last].end);
    }
    return order;
}

} // namespace StableSort

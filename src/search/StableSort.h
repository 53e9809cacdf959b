#pragma once
#include <cmath>
#include <cstdint>
#include <vector>

// Sorting for rankings whose comparisons are not strict weak orders (scores that differ by less than a
// tolerance count as equal, and then the newer memory comes first). A merge sort that only ever asks
// "does b go before a?" stays well defined and terminates for any comparison.
namespace StableSort {

// Stable top-down merge sort: an element of the right half is taken first only when
// goesBefore(right, left) holds.
template <typename T, typename GoesBefore>
void mergeSort(std::vector<T> &values, GoesBefore goesBefore)
{
    const size_t n = values.size();
    if (n < 2)
        return;
    std::vector<T> buffer(values);
    // Bottom-up passes over runs of doubling width; each merge is stable.
    std::vector<T> *from = &values;
    std::vector<T> *to = &buffer;
    for (size_t width = 1; width < n; width *= 2) {
        for (size_t left = 0; left < n; left += 2 * width) {
            const size_t mid = std::min(left + width, n);
            const size_t right = std::min(left + 2 * width, n);
            size_t i = left, j = mid, k = left;
            while (i < mid && j < right) {
                if (goesBefore((*from)[j], (*from)[i]))
                    (*to)[k++] = (*from)[j++];
                else
                    (*to)[k++] = (*from)[i++];
            }
            while (i < mid)
                (*to)[k++] = (*from)[i++];
            while (j < right)
                (*to)[k++] = (*from)[j++];
        }
        std::swap(from, to);
    }
    if (from != &values)
        values.swap(buffer);
}

// The ranking order of the search stages for n entries given in input order: higher score first; scores
// less than `tolerance` apart count as equal and then the later `created` comes first; entries the
// comparison does not separate keep their input order. Returns the input positions in ranked order.
// Where the comparison is consistent on the input (no chain of near-equal scores spanning the tolerance)
// the result is the unique stable order; a group of scores chained by near-equality is ordered by the
// merge sort above in input order.
std::vector<uint32_t> toleranceOrder(const std::vector<double> &scores, const std::vector<int64_t> &created,
                                     double tolerance = 0.0001);

} // namespace StableSort

#pragma once
#include "values/VeskItem.h"

#include <QUuid>
#include <QVector>
#include <algorithm>
#include <optional>
#include <utility>

// What a part needs of each memory of the store's list, taken a slice at a time (GUI thread) so that no turn of
// the event loop reads every memory, from a list that may change between slices: memories added or deleted before
// the slices' boundary move it, and it is found again near where it was; when it is gone the walk starts over.
// Memories added, changed or deleted meanwhile reach the part by its own way.
template <typename T>
class ListSlices
{
public:
    // Takes up to `count` more memories of `items` through `take` (none passes a memory over); answers whether
    // every memory is in.
    template <typename Take>
    bool gather(const QVector<VeskItem> &items, qsizetype count, Take &&take)
    {
        if (m_next > 0) {
            constexpr qsizetype reach = 64;
            const qsizetype was = m_next - 1;
            qsizetype found = -1;
            for (qsizetype step = 0; step <= reach && found < 0; ++step) {
                if (was + step < items.size() && items.at(was + step).id == m_boundary)
                    found = was + step;
                else if (step > 0 && was - step >= 0 && was - step < items.size()
                         && items.at(was - step).id == m_boundary)
                    found = was - step;
            }
            if (found < 0)
                m_taken.clear();
            m_next = found + 1;
        }
        if (m_next == 0)
            m_taken.reserve(items.size());
        const qsizetype end = std::min(items.size(), m_next + std::max<qsizetype>(count, 1));
        for (qsizetype i = m_next; i < end; ++i)
            if (std::optional<T> taken = take(items.at(i)))
                m_taken.append(std::move(*taken));
        m_next = end;
        if (end > 0)
            m_boundary = items.at(end - 1).id;
        return end == items.size();
    }
    // What was taken, in list order; the next gathering starts from the top.
    QVector<T> take()
    {
        m_next = 0;
        m_boundary = {};
        return std::exchange(m_taken, {});
    }

private:
    QVector<T> m_taken;
    qsizetype m_next = 0;
    QUuid m_boundary;
};

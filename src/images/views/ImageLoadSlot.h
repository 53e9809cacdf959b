#pragma once
#include <QFuture>
#include <QObject>
#include <functional>

namespace images {

// The answer of the current load of a view; an answer for an earlier load arrives too late and is
// dropped, as is every answer once the view is gone.
class ImageLoadSlot
{
public:
    template <typename T>
    void start(QObject *view, QFuture<T> answer, std::function<void(const T &)> show)
    {
        const quint64 generation = ++m_generation;
        answer.then(view, [this, generation, show = std::move(show)](const T &value) {
            if (generation == m_generation)
                show(value);
        });
    }
    quint64 generation() const { return m_generation; }

private:
    quint64 m_generation = 0;
};

} // namespace images

#pragma once
#include "platform/models/SentenceEmbedder.h"

#include <QHash>
#include <QMutex>
#include <QStringList>
#include <memory>

// A sentence embedder that answers from a table (texts it does not know give none) and remembers what
// it was asked.
class TableEmbedder final : public SentenceEmbedder
{
public:
    explicit TableEmbedder(QString model = QStringLiteral("fake-sentences-1"), int dimensions = 2)
        : m_model(std::move(model)), m_dimensions(dimensions)
    {
    }
    QString modelIdentifier() const override { return m_model; }
    bool isAvailable() const override { return true; }
    int dimensions() const override { return m_dimensions; }
    std::optional<std::vector<double>> vector(const QString &text) const override
    {
        QMutexLocker lock(&m_mutex);
        m_asked << text;
        const auto found = m_table.constFind(text);
        if (found == m_table.cend())
            return std::nullopt;
        return *found;
    }

    void answer(const QString &text, std::vector<double> vector)
    {
        QMutexLocker lock(&m_mutex);
        m_table.insert(text, std::move(vector));
    }
    QStringList asked() const
    {
        QMutexLocker lock(&m_mutex);
        return m_asked;
    }
    void forget()
    {
        QMutexLocker lock(&m_mutex);
        m_asked.clear();
    }

private:
    QString m_model;
    int m_dimensions;
    mutable QMutex m_mutex;
    mutable QStringList m_asked;
    QHash<QString, std::vector<double>> m_table;
};

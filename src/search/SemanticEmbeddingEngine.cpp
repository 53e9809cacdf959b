/*
 * Turns texts into sentence vectors through the embedder, on the calling thread or on one of two
 * serial queues. vector and vectors share the first queue, backfillVectors has the second, and all
 * three go through embedOn, which calls vectorNow per text and posts the answers to the guard's
 * thread. Both queues are made at first use.
 */
#include "search/SemanticEmbeddingEngine.h"

#include "platform/SentenceEmbedder.h"
#include "search/VeskSearchText.h"

#include <QMetaObject>
#include <QRegularExpression>

SemanticEmbeddingEngine::SemanticEmbeddingEngine(std::shared_ptr<const SentenceEmbedder> embedder)
    : m_embedder(std::move(embedder))
{
}

SemanticEmbeddingEngine::~SemanticEmbeddingEngine() = default;

Async::SerialExecutor &SemanticEmbeddingEngine::executor()
{
    // Made without a lock, so first calls must not come from two threads at once.
    if (!m_executor)
        m_executor = std::make_unique<Async::SerialExecutor>(Pool::SentenceVectors);
    return *m_executor;
}

bool SemanticEmbeddingEngine::isAvailable() const
{
    return m_embedder && m_embedder->isAvailable();
}

QString SemanticEmbeddingEngine::modelIdentifier() const
{
    return isAvailable() ? m_embedder->modelIdentifier() : QStringLiteral("none");
}

int SemanticEmbeddingEngine::dimensions() const
{
    return isAvailable() ? m_embedder->dimensions() : 0;
}

std::optional<QString> SemanticEmbeddingEngine::preparedText(const QString &text)
{
    static const QRegularExpression whitespaceRuns(QStringLiteral("\\s+"),
                                                   QRegularExpression::UseUnicodePropertiesOption);
    QString collapsed = text;
    // Whitespace is collapsed and trimmed before the cut, so it does not use up the limit: "  a
    // \n\n b " becomes "a b", three characters.
    collapsed.replace(whitespaceRuns, QStringLiteral(" "));
    collapsed = VeskSearchText::trimmedWhitespace(collapsed);
    if (collapsed.isEmpty())
        return std::nullopt;
    return VeskSearchText::graphemePrefix(collapsed, characterLimit).toString();
}

SemanticEmbeddingEngine::Vector SemanticEmbeddingEngine::vectorNow(const QString &text) const
{
    if (!isAvailable())
        return std::nullopt;
    const std::optional<QString> prepared = preparedText(text);
    if (!prepared)
        return std::nullopt;
    const std::optional<std::vector<double>> values = m_embedder->vector(*prepared);
    // An empty answer from the embedder counts as none, so a vector that is present has at least
    // one value.
    if (!values || values->empty())
        return std::nullopt;
    return QVector<double>(values->begin(), values->end());
}

void SemanticEmbeddingEngine::vector(const QString &text, QObject *guard, std::function<void(Vector)> done)
{
    // One text gives one answer, even if that is none, so first() has an element to take.
    vectors({text}, guard, [done = std::move(done)](QVector<Vector> answers) { done(std::move(answers.first())); });
}

void SemanticEmbeddingEngine::vectors(const QStringList &texts, QObject *guard,
                                      std::function<void(QVector<Vector>)> done)
{
    embedOn(executor(), texts, guard, std::move(done));
}

void SemanticEmbeddingEngine::backfillVectors(const QStringList &texts, QObject *guard,
                                              std::function<void(QVector<Vector>)> done)
{
    // Order holds within a queue, not between the two: a later query may be answered before an
    // earlier backfill.
    if (!m_backfill)
        m_backfill = std::make_unique<Async::SerialExecutor>(Pool::SentenceVectorBackfill);
    embedOn(*m_backfill, texts, guard, std::move(done));
}

void SemanticEmbeddingEngine::embedOn(Async::SerialExecutor &executor, const QStringList &texts, QObject *guard,
                                      std::function<void(QVector<Vector>)> done)
{
    QPointer<QObject> weak(guard);
    // The job uses `this`, so the engine must outlive the jobs queued on it.
    executor.submit([this, texts, weak, done = std::move(done)]() mutable {
        QVector<Vector> results;
        results.reserve(texts.size());
        // A text that cannot be embedded still takes its place as none, so answer i belongs to
        // text i.
        for (const QString &text : texts)
            results.append(vectorNow(text));
        QObject *target = weak.data();
        if (!target)
            return 0;
        QMetaObject::invokeMethod(
            target,
            [weak, done = std::move(done), results = std::move(results)]() mutable {
                if (weak)
                    done(std::move(results));
            },
            Qt::QueuedConnection);
        return 0;
    });
}

void SemanticEmbeddingEngine::waitForDone()
{
    // Waits for the embedding, not for the `done` callbacks: those are queued on the guard's
    // thread and need its event loop to run. A queue that was never used has nothing to wait for.
    if (m_executor)
        m_executor->waitForDone();
    if (m_backfill)
        m_backfill->waitForDone();
}

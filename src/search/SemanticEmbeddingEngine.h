#pragma once
#include "platform/Async.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

class SentenceEmbedder;

// The one sentence embedding of the process, serialised: texts are embedded one at a time on a thread of
// its own, so neither the GUI thread nor the shared pool waits for it. Without an embedder every answer
// is none.
class SemanticEmbeddingEngine
{
public:
    using Vector = std::optional<QVector<double>>;

    explicit SemanticEmbeddingEngine(std::shared_ptr<const SentenceEmbedder> embedder);
    ~SemanticEmbeddingEngine();

    bool isAvailable() const;
    // Written beside each stored vector; "none" without an embedder.
    QString modelIdentifier() const;
    // Length of its vectors; 0 without an embedder.
    int dimensions() const;

    // The text as it is embedded: whitespace runs become one space, the ends are trimmed and the first
    // 12000 user-perceived characters kept; none when nothing is left.
    static std::optional<QString> preparedText(const QString &text);
    static constexpr int characterLimit = 12000;

    // Embeds on the calling thread.
    Vector vectorNow(const QString &text) const;
    // Embeds on the engine's thread after everything queued before, then hands the answer to `done` on
    // `guard`'s thread; nothing is handed once `guard` is gone.
    void vector(const QString &text, QObject *guard, std::function<void(Vector)> done);
    // The same for several texts, embedded one after another in one job; their answers come back
    // together, in the order of `texts`.
    void vectors(const QStringList &texts, QObject *guard, std::function<void(QVector<Vector>)> done);
    // The same on a thread of its own that yields to the window, in order, for memories that lack a vector: a
    // search's query and a new memory's vector never wait behind a long backfill.
    void backfillVectors(const QStringList &texts, QObject *guard, std::function<void(QVector<Vector>)> done);
    // Blocks until everything queued so far, backfill included, has been embedded (tests, shutdown).
    void waitForDone();
    // The engine's thread, for work that must wait for the model anyway; waitForDone() covers it.
    Async::SerialExecutor &executor();

private:
    void embedOn(Async::SerialExecutor &executor, const QStringList &texts, QObject *guard,
                 std::function<void(QVector<Vector>)> done);

    std::shared_ptr<const SentenceEmbedder> m_embedder;
    std::unique_ptr<Async::SerialExecutor> m_executor;
    std::unique_ptr<Async::SerialExecutor> m_backfill;
};

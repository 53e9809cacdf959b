#pragma once
#include "../search/AnalysisFakes.h"
#include "people/FaceCaches.h"
#include "platform/Clock.h"
#include "platform/UserDefaults.h"
#include "search/SelectionHistory.h"
#include "search/SemanticEmbeddingEngine.h"
#include "store/BringBackReminders.h"
#include "search/ManualTags.h"
#include "store/SearchStages.h"
#include "support/TestEnvironment.h"

#include <QCoreApplication>
#include <QSemaphore>

// The search stages over a few memories, with the parts they read, a manual clock and an embedder that
// waits at a gate, without a store.
struct Stages
{
    ManualClock clock;
    QObject context;
    UserDefaults defaults{TestEnvironment::configHome() + QStringLiteral("/stages.ini")};
    SelectionHistory usage{defaults};
    ManualTags tags{defaults};
    BringBackReminders bringBack{clock, defaults, &context, [] {}, [] {}};
    FaceCaches faces{[] {}};
    std::shared_ptr<TableEmbedder> embedder = std::make_shared<TableEmbedder>();
    SemanticEmbeddingEngine engine{embedder};
    QVector<VeskItem> items;
    QVector<QUuid> itemIDs;
    QStringList steps;
    QSemaphore gate;
    SearchStages stages{{items, itemIDs, clock, usage, tags, bringBack, faces, engine,
                         [this](const QString &step) { steps << step; }}};

    Stages()
    {
        for (const QString &title : {QStringLiteral("cat on the roof"), QStringLiteral("dog in the garden"),
                                     QStringLiteral("catalogue of seeds")}) {
            VeskItem item;
            item.id = QUuid::createUuid();
            item.title = title;
            item.text = title;
            item.createdAt = clock.now().addSecs(-3600 * items.size());
            items.append(item);
            itemIDs.append(item.id);
        }
        embedder->answer(QStringLiteral("cat"), {1, 0});
        embedder->answer(QStringLiteral("dog"), {0, 1});
    }
    ~Stages()
    {
        gate.release(100);
        engine.waitForDone();
    }
    // Lets the engine answer every text asked so far and hands its answers over.
    void releaseEngine(int texts = 1)
    {
        gate.release(texts);
        engine.waitForDone();
        QCoreApplication::processEvents();
    }
};

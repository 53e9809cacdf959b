#pragma once
#include "people/FaceCaches.h"
#include "search/ManualTags.h"
#include "search/SelectionHistory.h"
#include "store/BringBackReminders.h"

#include <QString>
#include <QVector>
#include <functional>
#include <memory>
#include <utility>

class Clock;
class QObject;
class StorePart;
class UserDefaults;

// The parts the store keeps itself, and the list of every part the store reaches (its own and those its
// coordinators keep) in the order they were added, which deleting and clearing follow.
class StoreParts
{
public:
    StoreParts(Clock &clock, UserDefaults &defaults, QObject *context, std::function<void()> bringBackChanged,
               std::function<void()> bringBackDue, std::function<void()> faceDataRevisionChanged);
    ~StoreParts();
    StoreParts(const StoreParts &) = delete;
    StoreParts &operator=(const StoreParts &) = delete;

    // Adds a part at the end of the list.
    void add(const QString &name, StorePart &part);
    // Adds the parts kept here, after those added so far.
    void addOwn();
    // The parts are reached in the order they were added.
    const QVector<std::pair<QString, StorePart *>> &all() const { return m_all; }

    SelectionHistory usage;
    ManualTags tags;
    BringBackReminders bringBack;
    FaceCaches faces;

private:
    QVector<std::pair<QString, StorePart *>> m_all;
};

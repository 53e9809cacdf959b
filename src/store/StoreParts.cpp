/*
 * Builds four parts from the store's clock, defaults and callbacks, and lists them by name behind
 * those added earlier.
 */
#include "store/StoreParts.h"


StoreParts::StoreParts(Clock &clock, UserDefaults &defaults, QObject *context, std::function<void()> bringBackChanged,
                       std::function<void()> bringBackDue, std::function<void()> faceDataRevisionChanged)
    : usage(defaults),
      tags(defaults),
      bringBack(clock, defaults, context, std::move(bringBackChanged), std::move(bringBackDue)),
      faces(std::move(faceDataRevisionChanged))
{
}

StoreParts::~StoreParts() = default;

void StoreParts::add(const QString &name, StorePart &part)
{
    // Only the address is kept, so the part must outlive the list; adding one twice lists it
    // twice.
    m_all.append({name, &part});
}

void StoreParts::addOwn()
{
    // These members' addresses stay valid because the class cannot be copied.
    add(QStringLiteral("usageSignals"), usage);
    add(QStringLiteral("manualTags"), tags);
    add(QStringLiteral("bringBack"), bringBack);
    add(QStringLiteral("faceCaches"), faces);
}

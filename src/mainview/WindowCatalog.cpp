/*
 * Keeps the fixed table of the application's windows and finds a row in it by comparing
 * identifiers one after another.
 */
#include "mainview/WindowCatalog.h"

namespace WindowCatalog {

const QList<WindowSpec> &all()
{
    // Built on the first call and shared by later ones, so the returned reference stays good while
    // the program runs.
    static const QList<WindowSpec> specs = {
        {WindowIDs::main, QString(), WindowKind::main, QSize(1400, 820), QSize(340, 245), true},
        {WindowIDs::original, QStringLiteral("Original"), WindowKind::valueGroup, QSize(950, 730), QSize(), true},
        {WindowIDs::newMemory, QStringLiteral("New Memory"), WindowKind::single, QSize(860, 620), QSize(), true},
        {WindowIDs::receipts, QStringLiteral("Receipts"), WindowKind::single, QSize(990, 680), QSize(), false},
        {WindowIDs::about, QStringLiteral("About NOLVARIS"), WindowKind::single, QSize(680, 690), QSize(560, 580), true},
    };
    return specs;
}

std::optional<WindowSpec> windowSpec(const QString &identifier)
{
    // The match leaves as a copy, so a caller can change its spec without touching the table.
    for (const WindowSpec &candidate : all()) {
        if (candidate.identifier == identifier)
            return candidate;
    }
    return std::nullopt;
}

} // namespace WindowCatalog

#pragma once
#include <QList>
#include <QSize>
#include <QString>
#include <optional>

// The application's windows: identifier, title, default and minimum content size, and whether a
// second request brings the open window forward instead of opening another.
namespace WindowIDs {
inline const QString main;                                          // the main window has none
inline const QString original = QStringLiteral("nolvaris-original-preview");
inline const QString newMemory = QStringLiteral("nolvaris-new-memory");
inline const QString receipts = QStringLiteral("vesk-purchases");
inline const QString about = QStringLiteral("vesk-about");
} // namespace WindowIDs

enum class WindowKind {
    main,        // several may be open
    valueGroup,  // one window per value it was opened with
    single,      // at most one; opening it again raises it
};

struct WindowSpec
{
    QString identifier;
    QString title; // empty: no title of its own
    WindowKind kind = WindowKind::single;
    QSize defaultContentSize;
    QSize minimumContentSize; // empty: the content decides
    bool carriesChrome = true; // the painted titlebar and border
};

namespace WindowCatalog {
// Every window in declaration order: main, Original, New Memory, Receipts, About.
const QList<WindowSpec> &all();
// The window with `identifier` (empty text for the main window); none for an unknown identifier.
std::optional<WindowSpec> windowSpec(const QString &identifier);
} // namespace WindowCatalog

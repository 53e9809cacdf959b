#pragma once
#include <QString>

// A menu reads '&' as the mark of a shortcut letter; a title shown as it stands has each one doubled.
inline QString menuText(QString title)
{
    return title.replace(QLatin1Char('&'), QLatin1String("&&"));
}

// The title a menu entry shows.
inline QString shownMenuText(QString text)
{
    return text.replace(QLatin1String("&&"), QLatin1String("&"));
}

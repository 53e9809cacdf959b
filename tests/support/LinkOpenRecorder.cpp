/*
 * Routes the given URL schemes to `open` from construction to destruction, so QDesktopServices
 * hands their addresses to this object.
 */
#include "support/LinkOpenRecorder.h"

LinkOpenRecorder::LinkOpenRecorder(const QStringList &schemes) : m_schemes(schemes)
{
    for (const QString &scheme : schemes)
        QDesktopServices::setUrlHandler(scheme, this, "open");
}

LinkOpenRecorder::~LinkOpenRecorder()
{
    for (const QString &scheme : m_schemes)
        QDesktopServices::unsetUrlHandler(scheme);
}

void LinkOpenRecorder::open(const QUrl &url)
{
    opened.append(url);
}

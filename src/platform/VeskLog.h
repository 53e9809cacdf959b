#pragma once
#include <QString>
#include <functional>

// One line per event, exactly as composed. Standard error by default; tests install a capturing sink.
void VeskLog(const QString &line);

using VeskLogSink = std::function<void(const QString &line)>;
// Installs a sink (empty restores standard error). Returns the previous sink.
VeskLogSink setVeskLogSink(VeskLogSink sink);

// Outside text (a name or title another device wrote) made safe for one log line: line breaks, tabs
// and every other control or separator character become visible escapes, so the text cannot start a
// line of its own.
QString escapedForLog(const QString &text);

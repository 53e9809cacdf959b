#pragma once
#include "platform/DescribedError.h"

#include <QString>

// Why a moment could not be exported; `description()` is what the user sees.
class VeskVideoMomentExportError : public DescribedError
{
public:
    enum class Case {
        couldNotCreateExporter,
        noSupportedOutputType,
        loadFailed,   // the source could not be read; the detail is the reason
        exportFailed, // writing the clip failed; the detail is the reason
    };
    explicit VeskVideoMomentExportError(Case which, QString detail = {});
    Case which() const { return m_case; }

private:
    static QString describeCase(Case which, const QString &detail);
    Case m_case;
    QString m_detail;
};

// The part of a video a moment covers, in seconds.
struct VeskMomentWindow
{
    double start = 0;
    double length = 0;
};

namespace VeskVideoMomentExporter {

// The window centred on `centre`, clipped to a video of `duration` seconds; at least 0.1 s long.
VeskMomentWindow momentWindow(double duration, double centre, double secondsBefore, double secondsAfter);

// Copies the window around `centre` out of the movie at `sourcePath` without re-encoding, into
// "Vesk-Moment-<UUID>.mov" (or ".mp4" when the streams fit only that container) in `folder`
// (the temporary folder when empty), and answers the new file's path. Blocking; any thread.
// Throws VeskVideoMomentExportError.
QString exportMomentNow(const QString &sourcePath, double centre, double secondsBefore, double secondsAfter,
                        const QString &folder = QString());

// The length of the media file at `path` in seconds; not a number when it is unknown or unreadable.
double mediaDuration(const QString &path);

} // namespace VeskVideoMomentExporter

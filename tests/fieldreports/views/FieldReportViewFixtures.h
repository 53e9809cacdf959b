/*
 * Builds stored reports for the view tests and sends keys and clicks to their widgets. A report is
 * put on disk and also returned as a value, so a test can alter its fields before handing it to a
 * view. Input events are delivered directly, so their handlers have run when a helper returns.
 */
#pragma once
#include "fieldreports/FieldReportFixtures.h"
#include "values/NolvarisReceivedFieldReport.h"

#include <QApplication>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>

namespace FieldReportViewFixtures {

// A received report in the local store, with one stored file per attachment; names ending in
// ".png" hold a real picture.
inline NolvarisReceivedFieldReport storedReport(const QStringList &storedNames, const QString &title = "Site A")
{
    // The report lies in a folder named after its id in upper case, and each call makes a new id,
    // so two reports in one test don't share files.
    const QString localRoot = TestEnvironment::dataHome() + "/Vesk/FieldReports";
    NolvarisReceivedFieldReport report;
    report.id = QUuid::createUuid();
    report.title = title;
    report.clientProject = "Acme";
    report.location = "North yard";
    report.reportDate = QDateTime(QDate(2026, 3, 5), QTime(14, 7), Qt::UTC);
    report.notes = "Crack in the east wall.\nSecond line.";
    const QString folder = localRoot + "/" + FieldReportFixtures::upper(report.id);
    report.folderURL = QUrl::fromLocalFile(folder);
    for (const QString &name : storedNames) {
        // The original name differs from the stored one, so "a.txt" shows as "Original a.txt" and
        // a test can tell which of the two a view uses.
        report.attachments.append({QUuid::createUuid(), "Original " + name, name, report.reportDate});
        const QString path = folder + "/Attachments/" + name;
        // QImage::save doesn't create folders, so the path is made first.
        QDir().mkpath(QFileInfo(path).absolutePath());
        if (name.endsWith(".png")) {
            QImage picture(300, 120, QImage::Format_RGB32);
            picture.fill(Qt::darkCyan);
            picture.save(path, "PNG");
        } else {
            FieldReportFixtures::writeFile(path, "bytes of " + name.toUtf8());
        }
    }
    FieldReportFixtures::writeFile(folder + "/manifest.json",
                                   FieldReportFixtures::json(FieldReportFixtures::manifest(report.id, title)));
    return report;
}

// Types the text key by key into the widget, as the user does.
inline void typeInto(QWidget *target, const QString &text)
{
    for (const QChar c : text) {
        // The character travels as the event's text with key code 0, so this enters text but can't
        // stand for keys such as Return.
        QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
        QApplication::sendEvent(target, &release);
    }
}

inline void clickAt(QWidget *target, const QPointF &point)
{
    for (const QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        // The last button argument is the state after the event: left is held after the press and
        // nothing after the release. The point is in the target's own coordinates.
        QMouseEvent event(type, point, target->mapToGlobal(point), Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &event);
    }
}

} // namespace FieldReportViewFixtures

#pragma once
#include "phone/VeskPhotoNoteManifest.h"
#include "values/VeskItem.h"

#include <QImage>
#include <QWidget>

class QVBoxLayout;

// The content of a photo note received from the phone: its text, then the photos its package lists,
// each with its name and "Open Photo". The list and the pictures are read on the pool, scaled to
// the pane, every time the view is built. Main thread only.
class VeskPhotoNotePreview : public QWidget
{
    Q_OBJECT
public:
    using Manifest = VeskPhotoNoteManifest;

    VeskPhotoNotePreview(const VeskItem &item, double displayScale, QWidget *parent = nullptr);

    const VeskItem &item() const { return m_item; }
    bool photosLoaded() const { return m_loaded; }
    // The photo entries are still being made, a few per turn.
    bool buildingEntries() const { return m_buildingEntries; }
    // The photo files the package lists (those that are no pictures included).
    const QStringList &photoURLs() const { return m_photoURLs; }
    // The entries shown: the photos that read as pictures.
    int shownPhotoCount() const;

Q_SIGNALS:
    // The photos are read and every entry is shown.
    void photosLoadFinished();

protected:
    void changeEvent(QEvent *event) override;

private:
    struct Photo
    {
        QString path;
        QImage image; // null for a file that is no picture
    };
    void rebuild();
    void addEntry(const Photo &photo);
    void entriesBuilt();

    VeskItem m_item;
    double m_displayScale;
    bool m_loaded = false;
    // Counts the builds: entries still pending for an earlier one are dropped.
    quint64 m_buildGeneration = 0;
    bool m_buildingEntries = false;
    bool m_announceWhenBuilt = false;
    QStringList m_photoURLs;
    QVector<Photo> m_photos;
    QVBoxLayout *m_column = nullptr;
};

#pragma once
#include <QDesktopServices>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QUrl>

// Stands in for the user's default applications: records every address handed over.
class LinkOpenRecorder : public QObject
{
    Q_OBJECT
public:
    explicit LinkOpenRecorder(const QStringList &schemes);
    ~LinkOpenRecorder() override;

    QList<QUrl> opened;

public Q_SLOTS:
    void open(const QUrl &url);

private:
    QStringList m_schemes;
};

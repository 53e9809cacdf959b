#pragma once
#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVector>
#include <optional>

class MainViewState;
class QMimeData;
class VeskStore;

// One dropped item and what it offers.
struct DropProvider
{
    std::optional<QByteArray> fileURLData; // a local file's URL, encoded
    std::optional<QByteArray> htmlData;    // HTML, the bytes as dropped
    std::optional<QByteArray> urlData;     // any other URL, encoded
    std::optional<QString> text;           // plain text
};

// The kind a dropped item is taken as; the first that fits, in this order.
enum class DropKind { file, html, link, text };

// Anything dropped on the main window becomes a memory. The drop is sorted item by item, each
// item's capture is queued to the GUI thread (so the drop is answered, and the compact drop
// zone's pending token is set, before the first capture runs), and a drop on the compact drop
// zone asks for the zone's success state when a new memory arrives within 20 s.
class DropIntake : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 pendingDropMs = 20000;

    DropIntake(VeskStore &store, MainViewState &state, QObject *parent = nullptr);

    // The dropped items of a drop: one per URL, the drop's HTML and text going with the first;
    // one item holding HTML and text when there is no URL.
    static QVector<DropProvider> providers(const QMimeData &mime);
    static std::optional<DropKind> kindOf(const DropProvider &provider);
    // Whether the drop holds anything this window takes.
    static bool accepts(const QMimeData &mime);

    // Answers whether at least one item was taken; captures run afterwards.
    bool performDrop(const QVector<DropProvider> &providers);

    // What each kind's load delivers; each does nothing with a missing or unreadable value.
    void receiveDroppedFileURL(const std::optional<QByteArray> &data);
    void receiveDroppedHTML(const std::optional<QByteArray> &data);
    void receiveDroppedURL(const std::optional<QByteArray> &data);
    void receiveDroppedText(const std::optional<QString> &text);

private:
    VeskStore &m_store;
    MainViewState &m_state;
};

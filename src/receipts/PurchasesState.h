#pragma once
#include "platform/Clock.h"
#include "platform/LocalizedText.h"
#include "receipts/ReceiptAmounts.h"
#include "receipts/VeskReceipt.h"
#include "receipts/VeskReceiptExporter.h"
#include "receipts/VeskReceiptRecognizer.h"
#include "receipts/VeskReceiptStore.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>
#include <QVector>
#include <functional>
#include <memory>
#include <optional>

// What the Receipts window's actions work with.
struct PurchasesServices
{
    QString libraryFolder;  // the library folder when empty
    Clock *clock = nullptr; // Clock::system()
    // Proposes nothing when empty; runs on the global thread pool.
    std::function<VeskReceiptRecognizer::Result(const QString &path)> recognize;
    // Opens and migrates the receipts store, throwing as VeskReceiptStore's constructor does; that constructor
    // when empty.
    std::function<std::unique_ptr<VeskReceiptStore>(const QString &libraryFolder, Clock &clock)> openStore;
};

// The Receipts window's state and every action it takes, free of widgets. The actions share one receipts store,
// opened by the first of them and again by the next one after an open failed or its file was moved; all of it
// runs on the GUI thread except the recognizer.
class PurchasesState : public QObject
{
    Q_OBJECT
public:
    using Recognize = std::function<VeskReceiptRecognizer::Result(const QString &path)>;
    using Services = PurchasesServices;

    explicit PurchasesState(Services services = {}, QObject *parent = nullptr);
    ~PurchasesState() override;

    // Where imported originals are copied: <library>/Ferrold/Originals.
    QString originalsFolder() const;

    const QVector<VeskReceipt> &receipts() const { return m_receipts; }
    const std::optional<QString> &loadError() const { return m_loadError; }
    const QSet<QUuid> &recognizingIDs() const { return m_recognizingIDs; }
    const std::optional<VeskReceipt> &editingReceipt() const { return m_editingReceipt; }
    void setEditingReceipt(const std::optional<VeskReceipt> &receipt);
    const QStringList &customCategories() const { return m_customCategories; }

    const QString &receiptSearch() const { return m_receiptSearch; }
    void setReceiptSearch(const QString &text);
    const QString &classificationFilter() const { return m_classificationFilter; }
    void setClassificationFilter(const QString &raw);
    const QString &typeFilter() const { return m_typeFilter; }
    void setTypeFilter(const QString &raw);
    bool reviewOnly() const { return m_reviewOnly; }
    void setReviewOnly(bool on);

    // How the last export ended, for the kind of its alert.
    enum class ExportOutcome { ready, needsAttention, failed };
    ExportOutcome exportOutcome() const { return m_exportOutcome; }
    const QString &exportResultTitle() const { return m_exportResultTitle; }
    const QString &exportResultMessage() const { return m_exportResultMessage; }
    const std::optional<QString> &exportedFolderURL() const { return m_exportedFolderURL; }

    // Actions.
    void loadReceipts();
    // False when the store refused; the editor then stays open.
    bool saveReceipt(const VeskReceipt &receipt, const std::optional<QString> &newCategory);
    bool removeReceipt(const QUuid &id);
    // The file chooser's answer: the chosen files in order, or the error it reported.
    void handleImporterResult(const QStringList &paths, const std::optional<QString> &error = std::nullopt);
    void addFromLibrary(const QStringList &paths);
    void importReceipt(const QString &path);
    void startRecognition(const QUuid &id, const QString &filePath);
    void applyRecognition(const VeskReceiptRecognizer::Result &result, const QUuid &id,
                          const QDateTime &expectedModifiedAt);
    // Exports every stored record into a new package inside `folder` and sets the result's title, message and
    // folder for the alert.
    void exportAccountantPackage(const QString &folder);

    // Derived on every redraw.
    QVector<VeskReceipt> filteredReceipts() const;
    // The positions in receipts() of the listed receipts, in order.
    QVector<qsizetype> filteredRows() const;
    // Purchases minus refunds of the classification, over every loaded receipt; exact in 128 bits.
    ReceiptAmounts::WideCents total(VeskReceipt::Classification classification) const;
    // The loaded receipts with review issues, their originals looked at when they were loaded.
    int reviewCount() const;
    bool hasActiveFilters() const;
    void clearFilters();

    static QString readyMessage(const VeskReceiptExporter::ExportResult &result);
    static QString attentionMessage(const VeskReceiptExporter::ExportResult &result);

Q_SIGNALS:
    // Any field changed; the window redraws.
    void changed();
    // An export ended; the window shows the result alert.
    void exportFinished();

private:
    // The receipts store, opened when none is open or its database file is no longer at its path; throws what
    // opening threw and leaves none open.
    VeskReceiptStore &store();
    void finishRecognition(const QUuid &id);
    // What one walk over the receipts looks up once.
    struct FilterPass
    {
        explicit FilterPass(const QString &trimmedSearch);
        LocalizedText::StandardSearch search;
        QVector<QString> typeTitles;
        QVector<QString> classificationTitles;
        QVector<QString> typeRaws;
        QVector<QString> classificationRaws;
    };
    bool matches(qsizetype row, const FilterPass &pass) const;

    Services m_services;
    std::unique_ptr<VeskReceiptStore> m_store;
    QVector<VeskReceipt> m_receipts;
    // Whether each loaded receipt has review issues: the originals folder is read once per load, not on every
    // keystroke.
    QVector<bool> m_reviewIssues;
    std::optional<QString> m_loadError;
    QSet<QUuid> m_recognizingIDs;
    std::optional<VeskReceipt> m_editingReceipt;
    QStringList m_customCategories;
    QString m_receiptSearch;
    QString m_classificationFilter = QStringLiteral("all");
    QString m_typeFilter = QStringLiteral("all");
    bool m_reviewOnly = false;
    ExportOutcome m_exportOutcome = ExportOutcome::ready;
    QString m_exportResultTitle;
    QString m_exportResultMessage;
    std::optional<QString> m_exportedFolderURL;
};

#pragma once
#include "people/PeopleSheet.h"
#include "people/VeskPeopleRecords.h"

#include <QColor>
#include <QDialog>
#include <QHash>
#include <QPixmap>
#include <QPointer>
#include <QString>
#include <QUuid>
#include <QVector>
#include <optional>

class QBoxLayout;
class QLabel;
class QScrollArea;
class QVBoxLayout;
class VeskStore;

struct NolvarisTheme;

namespace people {
class CardStack;
class FaceGrid;
class FaceThumbnail;
// The scheme colour a text or line of the sheet takes, again whenever the appearance changes.
enum class Tone { primary, secondary, tertiary, separator };
inline constexpr const char *toneProperty = "sheetTone";
QColor toneColour(const NolvarisTheme &theme, int tone);
} // namespace people

// The People sheet: counts, the known people with their suggestions and merge offers, the faces
// still waiting for a name, and the naming, rename and merge prompts. It keeps no people data: every
// change of the store's face data brings it up to date in place, keeping its scroll position. Face
// crops not made yet arrive in the background; a placeholder square stands in until then.
class VeskFaceClusterInspector : public QDialog
{
    Q_OBJECT
public:
    explicit VeskFaceClusterInspector(VeskStore &store, QWidget *parent = nullptr);
    ~VeskFaceClusterInspector() override;

    // The prompts' state: each prompt shows while its id is set, and every way out of it clears the
    // id and empties the text.
    const std::optional<QUuid> &namingFaceID() const { return m_namingFaceID; }
    const QString &newPersonName() const { return m_newPersonName; }
    const std::optional<QUuid> &renamingPoolID() const { return m_renamingPoolID; }
    const QString &renamePersonName() const { return m_renamePersonName; }
    const std::optional<QUuid> &pendingRenameMergeSourceID() const { return m_pendingRenameMergeSourceID; }
    const std::optional<QUuid> &pendingRenameMergeTargetID() const { return m_pendingRenameMergeTargetID; }
    const QString &pendingRenameMergeName() const { return m_pendingRenameMergeName; }

    // "Name…" of an unassigned face: opens the naming prompt with an empty name.
    void beginNaming(const QUuid &faceID);
    // "Rename…" of a pool row: opens the rename prompt with the pool's name.
    void beginRenaming(const VeskPersonPoolSummary &pool);
    // The prompts' actions.
    void addPerson();
    void applyRename();
    void confirmRenameMerge();
    // The naming or rename prompt or the merge confirmation while one shows.
    QDialog *openPrompt() const { return m_prompt; }

    // Brings the sheet up to the store's state now, every card made, rather than in later turns of the event loop.
    void rebuildNow();
    // Cards still to be made in later turns.
    bool isBuildingCards() const { return m_cardsPending; }
    // A face's crop scaled to a square of `pixels`, made once per sheet; null while the store has none.
    QPixmap scaledCrop(const QUuid &faceID, int pixels);

    // The rows the cards are made of. A merge button shows only with an offer and a target; a pool
    // without a representative face shows no thumbnail.
    QWidget *poolRow(const VeskPersonPoolSummary &pool, bool offersMerge,
                     const std::optional<VeskPersonPoolSummary> &mergeTarget, QWidget *parent);
    // `suggestions` is never empty; the list holds the header and the first `rows` of them.
    QWidget *suggestionList(const VeskPersonPoolSummary &pool, const QVector<VeskFaceSuggestion> &suggestions,
                            qsizetype rows, QWidget *parent);
    QWidget *suggestionRow(const VeskFaceSuggestion &suggestion, QWidget *parent);

protected:
    void changeEvent(QEvent *event) override;

private:
    struct CardData
    {
        VeskPersonPoolSummary pool;
        PeopleSheet::MergeOffer offer;
        QVector<VeskFaceSuggestion> suggestions;
        bool operator==(const CardData &) const = default;
    };
    struct Card
    {
        CardData data;
        QPointer<QWidget> widget;
        bool stale = false; // the widget shows older data
    };

    // The longest a turn of the event loop spends making cards and their rows; at least one is made
    // each turn. Layout and painting follow in the same turn.
    static constexpr qint64 cardTurnMs = 4;
    void scheduleRebuild();
    // Without a budget every card is made at once.
    void rebuild(std::optional<qint64> budgetMs);
    void buildCards(std::optional<qint64> budgetMs);
    void discardCard(QWidget *card);
    void applyTones();

    QWidget *countTile(int value, const QString &label, QLabel **valueLabel);
    QWidget *knownPeopleSection();
    // The card with the first `rows` suggestions.
    QWidget *poolCard(const CardData &data, qsizetype rows);
    QWidget *unassignedFacesSection();
    QWidget *unassignedFaceCell(const QUuid &faceID);
    people::FaceThumbnail *faceThumbnail(const QUuid &faceID, int size, QWidget *parent);
    QLabel *label(const QString &text, const QFont &font, people::Tone tone, QWidget *parent) const;

    void facesArrived(const QVector<QUuid> &faceIDs);
    void askForMissingCrops();

    void showNamingPrompt();
    void showRenamePrompt();
    void showMergeConfirmation();
    QDialog *namePrompt(const QString &objectName, const QString &title, const QString &message, QString *text,
                        const QString &confirmTitle, void (VeskFaceClusterInspector::*confirm)());
    void closePrompt();
    void clearNaming();
    void clearRenaming();
    void clearRenameMerge();

    VeskStore &m_store;

    std::optional<QUuid> m_namingFaceID;
    QString m_newPersonName;
    std::optional<QUuid> m_renamingPoolID;
    QString m_renamePersonName;
    std::optional<QUuid> m_pendingRenameMergeSourceID;
    std::optional<QUuid> m_pendingRenameMergeTargetID;
    QString m_pendingRenameMergeName;
    QPointer<QDialog> m_prompt;

    bool m_rebuildQueued = false;
    QScrollArea *m_scroll = nullptr;
    QVBoxLayout *m_content = nullptr;
    QWidget *m_counts = nullptr;
    QLabel *m_countValues[4] = {};
    QWidget *m_knownPeople = nullptr;
    people::CardStack *m_cardsLayout = nullptr;
    QLabel *m_noPeople = nullptr;
    QWidget *m_unassigned = nullptr;
    QLabel *m_unassignedCount = nullptr;
    QLabel *m_allAssigned = nullptr;
    people::FaceGrid *m_grid = nullptr;
    QHash<QUuid, Card> m_cards;
    QVector<QUuid> m_cardOrder;
    bool m_cardsPending = false;
    bool m_cardTurnQueued = false;
    QHash<QUuid, QPointer<QWidget>> m_cells;
    QMultiHash<QUuid, QPointer<people::FaceThumbnail>> m_thumbnails;
    QHash<QPair<QUuid, int>, QPixmap> m_scaledCrops;
};

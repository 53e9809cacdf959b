#pragma once
#include "receipts/PurchasesState.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class AccountantPackagePreview;
class NolvarisButton;
class NolvarisPoolReceiptPicker;
class PurchaseEditor;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QMessageBox;
class QStackedLayout;
class VeskStore;

namespace ReceiptViews {
class ReceiptListModel;
} // namespace ReceiptViews
namespace PaletteWidgets {
class SummaryCard;
class UnavailableView;
} // namespace PaletteWidgets

// The Receipts window: header with its commands, summary cards, search and filters, and the receipts list. It
// draws `PurchasesState` and presents the editor, the library picker, the package preview, the file chooser, the
// folder chooser and the export result.
class VeskPurchasesView : public QWidget
{
    Q_OBJECT
public:
    // The files the user chose to import (none when cancelled), and the folder for an export.
    using ChooseFiles = std::function<QStringList(QWidget *parent)>;
    using ChooseFolder = std::function<std::optional<QString>(QWidget *parent)>;

    explicit VeskPurchasesView(VeskStore *store, PurchasesState::Services services = {}, QWidget *parent = nullptr);
    ~VeskPurchasesView() override;

    PurchasesState &state() { return m_state; }
    void setChoosers(ChooseFiles files, ChooseFolder folder);

    // Presentations, as the header's commands and a row's click start them.
    void showReceiptImporter();
    void showPoolReceiptPicker();
    void showAccountantPreview();
    void editReceipt(VeskReceipt receipt);
    void continueToExport();
    void exportAccountantPackage();
    void showInFinder(const QString &path);

    // What is shown, for checks.
    PurchaseEditor *editor() const;
    NolvarisPoolReceiptPicker *picker() const;
    AccountantPackagePreview *accountantPreview() const;
    QMessageBox *exportResultAlert() const;
    QWidget *listArea() const;
    QListView *list() const { return m_list; }
    QString cardValue(int card) const;
    QString cardTitle(int card) const;
    NolvarisButton *prepareButton() const { return m_prepare; }
    NolvarisButton *clearFiltersButton() const { return m_clearFilters; }
    QLineEdit *searchField() const { return m_search; }
    QComboBox *classificationPicker() const { return m_classification; }
    QComboBox *typePicker() const { return m_type; }
    QCheckBox *reviewOnlyBox() const { return m_reviewOnly; }
    QMenu *importMenu() const { return m_importMenu; }
    QLabel *errorLine() const { return m_error; }
    PaletteWidgets::UnavailableView *emptyView() const { return m_empty; }

protected:
    void showEvent(QShowEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void redraw();
    void styleList();
    QWidget *makeHeader();
    QWidget *makeCards();
    QWidget *makeFilters();

    PurchasesState m_state;
    QPointer<VeskStore> m_store;
    ChooseFiles m_chooseFiles;
    ChooseFolder m_chooseFolder;
    bool m_loadedOnce = false;

    NolvarisButton *m_import = nullptr;
    QMenu *m_importMenu = nullptr;
    NolvarisButton *m_prepare = nullptr;
    PaletteWidgets::SummaryCard *m_cards[3] = {};
    QLineEdit *m_search = nullptr;
    QComboBox *m_classification = nullptr;
    QComboBox *m_type = nullptr;
    QCheckBox *m_reviewOnly = nullptr;
    NolvarisButton *m_clearFilters = nullptr;
    QStackedLayout *m_listStack = nullptr;
    QLabel *m_error = nullptr;
    PaletteWidgets::UnavailableView *m_empty = nullptr;
    PaletteWidgets::UnavailableView *m_noMatch = nullptr;
    QListView *m_list = nullptr;
    ReceiptViews::ReceiptListModel *m_model = nullptr;

    QPointer<PurchaseEditor> m_editor;
    QPointer<NolvarisPoolReceiptPicker> m_picker;
    QPointer<AccountantPackagePreview> m_preview;
    QPointer<QMessageBox> m_alert;
};

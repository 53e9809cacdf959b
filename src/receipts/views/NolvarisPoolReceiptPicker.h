#pragma once
#include "values/VeskItem.h"

#include <QDialog>
#include <QSet>
#include <QUuid>
#include <functional>

class NolvarisButton;
class QLabel;
class QLineEdit;
class QListWidget;
class QStackedLayout;

namespace PaletteWidgets {
class UnavailableView;
}

// The sheet that chooses library memories whose stored file is a picture or a PDF, and hands their files back.
class NolvarisPoolReceiptPicker : public QDialog
{
    Q_OBJECT
public:
    NolvarisPoolReceiptPicker(QVector<VeskItem> items, std::function<void(const QStringList &files)> onSelect,
                              QWidget *parent = nullptr);

    // The library's memories as they are now; the list follows at once.
    void setItems(QVector<VeskItem> items);

    const QSet<QUuid> &selectedIDs() const { return m_selectedIDs; }
    QLineEdit *searchField() const { return m_query; }
    QListWidget *list() const { return m_list; }
    NolvarisButton *addButton() const { return m_add; }
    QString footerText() const;
    // The content shown: the list, or the empty state's title.
    QString contentTitle() const;

    void addToReceipts();

private:
    void redraw();

    QVector<VeskItem> m_items;
    // Looked up again on every redraw, so that a memory whose file went drops out.
    QVector<VeskItem> m_candidates;
    std::function<void(const QStringList &)> m_onSelect;
    QSet<QUuid> m_selectedIDs;
    bool m_redrawing = false;

    QLineEdit *m_query = nullptr;
    QStackedLayout *m_content = nullptr;
    PaletteWidgets::UnavailableView *m_none = nullptr;
    PaletteWidgets::UnavailableView *m_noResults = nullptr;
    QListWidget *m_list = nullptr;
    QLabel *m_footer = nullptr;
    NolvarisButton *m_add = nullptr;
};

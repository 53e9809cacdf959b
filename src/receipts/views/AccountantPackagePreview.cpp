/*
 * Builds a fixed-size dialog that sums up an export before it starts and passes the user's answer
 * on through two callbacks. The constructor stacks header, counts, package contents, assurance and
 * buttons, then fixes the size once the texts are in place. The Cancel button and reject() lead to
 * the cancel callback, the other button and the Return key to the continue callback. Nothing here
 * closes the dialog, so whoever supplies the callbacks has to. Both are called without a check and
 * must not be empty, as calling an empty std::function throws.
 */
#include "receipts/views/AccountantPackagePreview.h"

#include "ui/Appearance.h"
#include "ui/NolvarisButton.h"
#include "ui/PaletteWidgets.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// A plain, unshaded line is drawn in the foreground colour, so the Mid role makes it follow the
// palette. The parent owns it.
QFrame *previewDivider(QWidget *parent)
{
    auto *line = new QFrame(parent);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Plain);
    line->setForegroundRole(QPalette::Mid);
    return line;
}

} // namespace

AccountantPackagePreview::AccountantPackagePreview(qint64 receiptCount, qint64 reviewCount,
                                                   std::function<void()> onCancel, std::function<void()> onContinue,
                                                   QWidget *parent)
    : QDialog(parent), m_onCancel(std::move(onCancel)), m_onContinue(std::move(onContinue))
{
    setWindowTitle(QStringLiteral("Prepare for Accountant"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(28, 28, 28, 28);
    column->setSpacing(20);

    auto *header = new QHBoxLayout();
    header->setSpacing(12);
    auto *badge = new PaletteWidgets::SymbolView(QStringLiteral("folder.badge.gearshape"), 34, QPalette::Highlight,
                                                 this);
    badge->setAccent(true);
    header->addWidget(badge, 0, Qt::AlignVCenter);
    auto *titles = new QVBoxLayout();
    titles->setSpacing(5);
    auto *title = new QLabel(QStringLiteral("Prepare for Accountant"), this);
    title->setFont(NolvarisFonts::ui(25, QFont::DemiBold));
    titles->addWidget(title);
    titles->addWidget(PaletteWidgets::secondaryLabel(
        QStringLiteral("Everything your accountant needs, organized in one folder."), NolvarisFonts::ui(13), this));
    header->addLayout(titles, 1);
    column->addLayout(header);

    auto *counts = new QHBoxLayout();
    counts->setSpacing(16);
    const QFont countFont = NolvarisFonts::ui(12, QFont::Medium);
    auto *receipts = new PaletteWidgets::SymbolLabel(receiptCountText(receiptCount), QStringLiteral("receipt"),
                                                     countFont, QPalette::PlaceholderText, this);
    auto *reviews = new PaletteWidgets::SymbolLabel(reviewCountText(reviewCount),
                                                    QStringLiteral("exclamationmark.circle"), countFont,
                                                    QPalette::PlaceholderText, this);
    // Keeps the labels inside the two counters so that countsText() reads back what is on screen.
    m_receiptCount = receipts->text();
    m_reviewCount = reviews->text();
    counts->addWidget(receipts);
    counts->addWidget(reviews);
    counts->addStretch(1);
    column->addLayout(counts);
    column->addWidget(previewDivider(this));

    // The rows appear in this order. Titles and details are decoded as UTF-8 because the first
    // detail holds a long dash; the symbol names are plain ASCII, so Latin-1 is enough for them.
    const struct
    {
        const char *symbol;
        const char *title;
        const char *detail;
    } parts[] = {
        {"tablecells", "Transaction spreadsheet",
         "Receipts-Transactions.csv — a complete chronological ledger for spreadsheet apps."},
        {"doc.text", "Accountant report and summary", "A readable PDF report and a text summary with spending totals."},
        {"checklist", "Items to review", "Receipts-To-Review.csv highlights missing or uncertain information."},
        {"folder", "Original receipts", "Copies of available original documents, matched to their records."},
    };
    for (const auto &part : parts) {
        auto *row = new QHBoxLayout();
        row->setSpacing(14);
        auto *symbol = new PaletteWidgets::SymbolView(QString::fromLatin1(part.symbol), 21, QPalette::PlaceholderText,
                                                      this);
        // One fixed box for the symbols makes the texts of all rows start at the same x, however
        // wide a symbol is.
        symbol->setFixedSize(28, 24);
        row->addWidget(symbol, 0, Qt::AlignTop);
        auto *texts = new QVBoxLayout();
        texts->setSpacing(4);
        auto *partTitle = new QLabel(QString::fromUtf8(part.title), this);
        partTitle->setFont(NolvarisFonts::ui(13, QFont::DemiBold));
        texts->addWidget(partTitle);
        QLabel *detail = PaletteWidgets::secondaryLabel(QString::fromUtf8(part.detail), NolvarisFonts::ui(12), this);
        // Wrapping makes the row's height depend on its width, which is why the dialog's height is
        // measured for a given width at the end.
        detail->setWordWrap(true);
        texts->addWidget(detail);
        row->addLayout(texts, 1);
        column->addLayout(row);
    }
    column->addWidget(previewDivider(this));

    auto *assurance = new PaletteWidgets::SymbolLabel(
        QStringLiteral("Your saved receipts remain unchanged. All records are included, even when the list is filtered."),
        QStringLiteral("checkmark.shield"), NolvarisFonts::ui(12), QPalette::PlaceholderText, this);
    assurance->text()->setWordWrap(true);
    column->addWidget(assurance);

    auto *buttons = new QHBoxLayout();
    buttons->addStretch(1);
    m_cancel = new NolvarisButton(QStringLiteral("Cancel"), QString(), NolvarisButton::Style::bordered,
                                  NolvarisButton::Size::regular, this);
    m_continue = new NolvarisButton(QStringLiteral("Choose Save Location"), QString(), NolvarisButton::Style::prominent,
                                    NolvarisButton::Size::regular, this);
    // The buttons call the callbacks directly and not accept() or reject() of QDialog, so no
    // result code is set and finished() is not emitted.
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { m_onCancel(); });
    connect(m_continue, &QAbstractButton::clicked, this, [this] { m_onContinue(); });
    buttons->addWidget(m_cancel);
    buttons->addWidget(m_continue);
    column->addLayout(buttons);
    // 610 wide, and as high as the wrapped texts need at that width.
    const int height = column->hasHeightForWidth() ? column->totalHeightForWidth(610) : column->totalSizeHint().height();
    // Has to come after the last row is added, since the height is measured from the finished
    // layout. The size does not follow texts changed later.
    setFixedSize(610, height);
}

// Exactly 1 takes the singular; 0 and the rest take the plural. Digits are not grouped: 1234 gives
// "1234 receipt records".
QString AccountantPackagePreview::receiptCountText(qint64 count)
{
    return QString::asprintf("%lld", static_cast<long long>(count)) + QStringLiteral(" receipt ")
           + (count == 1 ? QStringLiteral("record") : QStringLiteral("records"));
}

QString AccountantPackagePreview::reviewCountText(qint64 count)
{
    return QString::asprintf("%lld", static_cast<long long>(count)) + QLatin1Char(' ')
           + (count == 1 ? QStringLiteral("record") : QStringLiteral("records")) + QStringLiteral(" to review");
}

// With 12 receipts and 1 to review this gives "12 receipt records | 1 record to review".
QString AccountantPackagePreview::countsText() const
{
    return m_receiptCount->text() + QStringLiteral(" | ") + m_reviewCount->text();
}

// QDialog calls this for Escape and when a visible window is closed. The base method is not
// called, so the dialog stays up, and the close is ignored, unless the callback hides it.
void AccountantPackagePreview::reject()
{
    m_onCancel();
}

// Return and the keypad's Enter are taken before QDialog can use them to click a default button.
// Other keys go to the base class, which turns Escape into reject().
void AccountantPackagePreview::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        m_onContinue();
        return;
    }
    QDialog::keyPressEvent(event);
}

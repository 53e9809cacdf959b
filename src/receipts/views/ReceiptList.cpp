/*
 * Supplies the receipt list's rows and draws them. The model holds a receipt vector plus a vector
 * of positions into it, so the listed rows can be a subset or a reordering without moving
 * receipts. The static text helpers turn a receipt into its display strings, and both the
 * accessible text and the painter use them, so what is read aloud matches what is drawn. The
 * delegate fetches the receipt itself from the model rather than through roles, and lays the row
 * out from the right edge inwards.
 */
#include "receipts/views/ReceiptList.h"

#include "ui/Appearance.h"
#include "ui/Artwork.h"
#include "platform/LocalizedText.h"
#include "receipts/ReceiptAmounts.h"

#include <QPainter>
#include <QPainterPath>

namespace ReceiptViews {

// Each value in `rows` must be a valid index into `receipts`, because `receiptAt` looks one up
// through the other without checking.
void ReceiptListModel::setReceipts(QVector<VeskReceipt> receipts, QVector<qsizetype> rows, QSet<QUuid> recognizing)
{
    // The three members are swapped inside one reset, so a view can't query new positions against
    // old receipts. A reset also makes views discard their persistent indexes.
    beginResetModel();
    m_receipts = std::move(receipts);
    m_rows = std::move(rows);
    m_recognizing = std::move(recognizing);
    endResetModel();
}

int ReceiptListModel::rowCount(const QModelIndex &parent) const
{
    // A flat list has no children, so a valid parent reports zero rows.
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant ReceiptListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rows.size())
        return {};
    const VeskReceipt &receipt = receiptAt(index.row());
    // Progress is looked up by receipt id, not by row, so it stays with the receipt whatever
    // position it is listed at.
    const bool recognizing = m_recognizing.contains(receipt.id);
    switch (role) {
    case Qt::DisplayRole: return firstLine(receipt);
    case Qt::ToolTipRole: return QStringLiteral("Edit receipt details");
    case Qt::AccessibleTextRole: {
        // Spoken in reading order: name, date or progress, classification lines, review mark, then
        // amount. The review mark is only a symbol on screen, so it needs words here.
        QStringList parts = {firstLine(receipt), secondLine(receipt, recognizing)};
        parts << trailingLines(receipt);
        if (receipt.needsReview)
            parts << QStringLiteral("Needs review");
        parts << amountText(receipt);
        return parts.join(QStringLiteral(", "));
    }
    case RecognizingRole: return recognizing;
    default: return {};
    }
}

QString ReceiptListModel::firstLine(const VeskReceipt &receipt)
{
    // The note stands in only when no merchant is recorded, and the fixed text only when the note
    // is empty too.
    if (receipt.merchant)
        return *receipt.merchant;
    if (!receipt.note.isEmpty())
        return receipt.note;
    return QStringLiteral("Receipt awaiting details");
}

QString ReceiptListModel::secondLine(const VeskReceipt &receipt, bool recognizing)
{
    // Progress takes precedence over a known date while the receipt is being read.
    if (recognizing)
        return QStringLiteral("Reading receipt…");
    if (receipt.purchaseDate)
        return LocalizedText::abbreviatedDate(*receipt.purchaseDate);
    return QStringLiteral("Date unavailable");
}

QStringList ReceiptListModel::trailingLines(const VeskReceipt &receipt)
{
    // The classification is added unconditionally, so the list is never empty and `paint` can
    // treat entry 0 as the main line. A purchase without a category gives one line; another
    // receipt type with a category gives three.
    QStringList lines = {VeskReceipt::title(receipt.classification)};
    if (receipt.receiptType != VeskReceipt::ReceiptType::purchase)
        lines << VeskReceipt::title(receipt.receiptType);
    if (receipt.category && !receipt.category->isEmpty())
        lines << *receipt.category;
    return lines;
}

QString ReceiptListModel::amountText(const VeskReceipt &receipt)
{
    // Tests whether a total is present, not its value, so a recorded total of zero is still
    // formatted as money.
    return receipt.totalCents ? ReceiptAmounts::moneyText(*receipt.totalCents) : QStringLiteral("Amount unavailable");
}

QSize ReceiptRowDelegate::sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const
{
    return {400, rowHeight};
}

void ReceiptRowDelegate::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The index must come straight from a `ReceiptListModel`. With a proxy model in between the
    // cast yields null and the row stays blank; returning here, before `save`, keeps the painter's
    // state stack balanced.
    const auto *model = qobject_cast<const ReceiptListModel *>(index.model());
    if (!model)
        return;
    const VeskReceipt &receipt = model->receiptAt(index.row());
    const bool recognizing = index.data(ReceiptListModel::RecognizingRole).toBool();
    const QWidget *view = option.widget;
    const NolvarisTheme theme = NolvarisTheme::of(view);

    painter->save();
    painter->setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
    const QRectF cell = QRectF(option.rect).adjusted(6, 1, -6, -1);
    if (option.state & QStyle::State_MouseOver) {
        painter->setPen(Qt::NoPen);
        painter->setBrush(NolvarisTheme::withOpacity(theme.primary, 0.05));
        painter->drawRoundedRect(cell, 7, 7);
    }
    // The separator is drawn between rows only, so the last row has none.
    if (index.row() + 1 < model->rowCount()) {
        painter->setPen(QPen(NolvarisTheme::withOpacity(theme.separator, 0.5), 0.6));
        painter->drawLine(QPointF(cell.left() + 10, cell.bottom() + 0.5), QPointF(cell.right() - 10, cell.bottom() + 0.5));
    }

    const QRectF content = cell.adjusted(12, 6, -12, -6);
    const QFont body = NolvarisFonts::ui(13);
    const QFont bold = NolvarisFonts::ui(13, QFont::DemiBold);
    const QFont caption = NolvarisFonts::ui(11);
    const QFontMetricsF bodyMetrics(body);
    const QFontMetricsF captionMetrics(caption);

    // Trailing edge first: the amount, then the review mark, then the classification column.
    double right = content.right();
    // The amount column has a fixed width, which keeps amounts aligned down the list. In a row 400
    // wide starting at 0, the content spans 18 to 382, the amount box starts at 257 and `right`
    // moves to 241.
    const QRectF amountBox(right - amountWidth, content.top(), amountWidth, content.height());
    painter->setFont(body);
    painter->setPen(receipt.totalCents ? theme.primary : theme.secondary);
    painter->drawText(amountBox, Qt::AlignRight | Qt::AlignVCenter, ReceiptListModel::amountText(receipt));
    right = amountBox.left() - 16;
    if (receipt.needsReview) {
        const double side = 16;
        painter->drawPixmap(QPointF(right - side, content.center().y() - side / 2),
                            Artwork::symbol(QStringLiteral("exclamationmark.circle"), side, theme.primary,
                                            painter->device()->devicePixelRatioF()));
        // Leaves room for the symbol and a gap: in the same row the mark covers 225 to 241 and
        // `right` drops to 209. Without a mark that space goes to the text.
        right -= side + 16;
    }
    const QStringList trailing = ReceiptListModel::trailingLines(receipt);
    // One body line plus a caption line and a 3 pixel gap for each further entry, so the whole
    // block can be centred vertically.
    double trailingHeight = bodyMetrics.height() + (trailing.size() - 1) * (captionMetrics.height() + 3);
    double y = content.center().y() - trailingHeight / 2;
    double trailingWidth = 0;
    painter->setPen(theme.secondary);
    for (int i = 0; i < trailing.size(); ++i) {
        const QFont &font = i == 0 ? body : caption;
        const double height = i == 0 ? bodyMetrics.height() : captionMetrics.height();
        painter->setFont(font);
        // The widest line is measured while drawing, because the leading column may only use what
        // remains to its left.
        trailingWidth = std::max(trailingWidth, QFontMetricsF(font).horizontalAdvance(trailing[i]));
        painter->drawText(QRectF(content.left(), y, right - content.left(), height), Qt::AlignRight | Qt::AlignVCenter,
                          trailing[i]);
        y += height + 3;
    }

    // Leading column: name, then date or progress.
    const double leadingRight = right - trailingWidth - 16;
    const double leadingHeight = bodyMetrics.height() + 4 + captionMetrics.height();
    y = content.center().y() - leadingHeight / 2;
    const QRectF first(content.left(), y, leadingRight - content.left(), bodyMetrics.height());
    painter->setFont(bold);
    painter->setPen(theme.primary);
    // The name is shortened with an ellipsis at the width left over, so a long merchant or note
    // can't run into the classification column.
    painter->drawText(first, Qt::AlignLeft | Qt::AlignVCenter,
                      QFontMetricsF(bold).elidedText(ReceiptListModel::firstLine(receipt), Qt::ElideRight, first.width()));
    painter->setFont(caption);
    painter->setPen(theme.secondary);
    painter->drawText(QRectF(content.left(), first.bottom() + 4, first.width(), captionMetrics.height()),
                      Qt::AlignLeft | Qt::AlignVCenter, ReceiptListModel::secondLine(receipt, recognizing));
    painter->restore();
}

} // namespace ReceiptViews

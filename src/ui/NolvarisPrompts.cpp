/*
 * Builds the prompts' widgets and alert icons, but shows none of them and runs no action for a
 * confirmed choice. namePrompt wires a text field to the caller's string and to the confirm
 * button, while confirmation adds its two buttons to what messageBox returns. Colours are read
 * from the theme when a prompt or icon is built and stay as they were then.
 */
#include "ui/NolvarisPrompts.h"

#include "ui/Appearance.h"
#include "ui/Artwork.h"
#include "ui/NolvarisButton.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QIconEngine>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// Draws an alert's symbol at any size the alert asks for.
class AlertIconEngine final : public QIconEngine
{
public:
    AlertIconEngine(QString symbol, QColor tint) : m_symbol(std::move(symbol)), m_tint(std::move(tint)) {}

    void paint(QPainter *painter, const QRect &rect, QIcon::Mode mode, QIcon::State) override
    {
        // A painter without a device counts as one pixel to the point.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QColor tint = m_tint;
        if (mode == QIcon::Disabled)
            tint.setAlphaF(tint.alphaF() * 0.4f);
        painter->save();
        painter->setRenderHints(QPainter::Antialiasing | QPainter::SmoothPixmapTransform);
        const QRectF square(rect);
        painter->setPen(Qt::NoPen);
        painter->setBrush(NolvarisTheme::withOpacity(tint, 0.14));
        painter->drawRoundedRect(square, square.width() * 0.26, square.height() * 0.26);
        // The symbol takes 62 % of the square: at 40 points it is asked for at 24.8, leaving 7.6
        // on either side.
        const double side = square.width() * 0.62;
        const QPixmap symbol = Artwork::symbol(m_symbol, side, tint, ratio);
        // The pixmap's size is in device pixels, so it is divided by the ratio before centring: 50
        // pixels at ratio 2 cover 25 points.
        const QSizeF drawn = QSizeF(symbol.size()) / ratio;
        painter->drawPixmap(QRectF(square.center() - QPointF(drawn.width() / 2, drawn.height() / 2), drawn), symbol,
                            QRectF(symbol.rect()));
        painter->restore();
    }

    QPixmap pixmap(const QSize &size, QIcon::Mode mode, QIcon::State state) override
    {
        return scaledPixmap(size, mode, state, 1.0);
    }

    QPixmap scaledPixmap(const QSize &size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // The size is taken as points here: 40 by 40 at scale 2 makes an 80 by 80 pixel image. The
        // ratio has to be set before the painter opens, so that the painting below can keep to the
        // 40 by 40 rectangle.
        QPixmap pixmap(size * scale);
        pixmap.setDevicePixelRatio(scale);
        // A new pixmap's content is undefined, and the rounded corners leave part of it unpainted.
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        paint(&painter, QRect(QPoint(0, 0), size), mode, state);
        return pixmap;
    }

    // QIcon clones its engine when a shared icon is changed; the copy has its own symbol name and
    // tint.
    QIconEngine *clone() const override { return new AlertIconEngine(m_symbol, m_tint); }

private:
    QString m_symbol;
    QColor m_tint;
};

} // namespace

namespace NolvarisPrompts {

std::optional<QMessageBox::Icon> alertKind(QStyle::StandardPixmap pixmap)
{
    switch (pixmap) {
    case QStyle::SP_MessageBoxInformation:
        return QMessageBox::Information;
    case QStyle::SP_MessageBoxWarning:
        return QMessageBox::Warning;
    case QStyle::SP_MessageBoxCritical:
        return QMessageBox::Critical;
    case QStyle::SP_MessageBoxQuestion:
        return QMessageBox::Question;
    default:
        // Distinct from NoIcon, so a caller can tell a pixmap that is no alert's from an alert
        // without a symbol.
        return std::nullopt;
    }
}

QIcon alertIcon(QMessageBox::Icon kind, const QWidget *widget)
{
    // Without a widget the application palette decides: a window colour with a lightness below
    // 128, on a scale of 0 to 255, counts as dark.
    const NolvarisTheme theme = widget ? NolvarisTheme::of(widget)
                                       : NolvarisTheme::forScheme(QGuiApplication::palette().color(QPalette::Window).lightness() < 128);
    switch (kind) {
    case QMessageBox::Information:
        return QIcon(new AlertIconEngine(QStringLiteral("info.circle"), theme.accent));
    case QMessageBox::Question:
        return QIcon(new AlertIconEngine(QStringLiteral("questionmark.circle"), theme.accent));
    case QMessageBox::Warning:
        return QIcon(new AlertIconEngine(QStringLiteral("exclamationmark.triangle"),
                                         theme.dark ? QColor(255, 179, 64) : QColor(214, 128, 0)));
    case QMessageBox::Critical:
        return QIcon(new AlertIconEngine(QStringLiteral("exclamationmark.circle"), theme.destructive));
    case QMessageBox::NoIcon:
        break;
    }
    return {};
}

QLabel *label(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *result = new QLabel(text, parent);
    // Titles and messages may hold names typed by the user; as plain text, "<b>" shows as those
    // three characters instead of turning into markup.
    result->setTextFormat(Qt::PlainText);
    result->setFont(font);
    NolvarisTheme::setTextColour(result, colour);
    return result;
}

// The caller's string must outlive the dialog, since the field writes to it through the pointer as
// long as the dialog exists. The confirm button is returned unconnected: clicking it closes
// nothing until the caller attaches a handler.
NamePrompt namePrompt(QWidget *parent, const QString &objectName, const QString &title, const QString &message,
                      const QString &fieldLabel, QString *text, const QString &confirmTitle,
                      const std::function<bool(const QString &)> &accepts)
{
    const NolvarisTheme theme = NolvarisTheme::of(parent);
    auto *dialog = new QDialog(parent);
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(title);
    auto *column = new QVBoxLayout(dialog);
    column->setContentsMargins(22, 20, 22, 18);
    column->setSpacing(10);
    QLabel *titleLabel = label(title, NolvarisFonts::ui(15, QFont::Bold), theme.primary, dialog);
    column->addWidget(titleLabel);
    QLabel *messageLabel = label(message, NolvarisFonts::ui(13), theme.secondary, dialog);
    messageLabel->setWordWrap(true);
    messageLabel->setMinimumWidth(340);
    column->addWidget(messageLabel);
    auto *field = new QLineEdit(*text, dialog);
    field->setObjectName(QStringLiteral("PromptField"));
    field->setPlaceholderText(fieldLabel);
    field->setAccessibleName(fieldLabel);
    field->setMinimumHeight(30);
    // With the starting text selected, the first key typed replaces it.
    field->selectAll();
    column->addSpacing(2);
    column->addWidget(field);
    column->addSpacing(6);
    auto *buttons = new QHBoxLayout();
    buttons->setSpacing(10);
    buttons->addStretch(1);
    auto *cancel = new NolvarisButton(QCoreApplication::translate("NolvarisPrompts", "Cancel"), QString(),
                                      NolvarisButton::Style::bordered, NolvarisButton::Size::regular, dialog);
    cancel->setObjectName(QStringLiteral("PromptCancelButton"));
    auto *confirm = new NolvarisButton(confirmTitle, QString(), NolvarisButton::Style::prominent,
                                       NolvarisButton::Size::regular, dialog);
    confirm->setObjectName(QStringLiteral("PromptConfirmButton"));
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);

    // Copies the pointers and the predicate, because it runs long after this function has
    // returned. The caller's string receives text that is refused as well, and "Cancel" does not
    // put the earlier text back.
    const auto follow = [confirm, text, accepts](const QString &typed) {
        *text = typed;
        confirm->setEnabled(accepts(typed));
    };
    // The field was filled before the connection below existed, so the starting text is checked by
    // hand; otherwise an empty name would leave the confirm button enabled until the first edit.
    follow(*text);
    QObject::connect(field, &QLineEdit::textChanged, dialog, follow);
    QObject::connect(cancel, &QAbstractButton::clicked, dialog, &QDialog::reject);
    // QDialog's own handling of Return looks for a default QPushButton, which a NolvarisButton is
    // not. Going through click() runs the same handler as the mouse does.
    QObject::connect(field, &QLineEdit::returnPressed, dialog, [confirm] {
        if (confirm->isEnabled())
            confirm->click();
    });
    return {dialog, titleLabel, messageLabel, field, confirm};
}

QMessageBox *messageBox(QMessageBox::Icon icon, const QString &title, const QString &message, int messageWidth,
                        QWidget *parent)
{
    auto *box = new QMessageBox(icon, title, title, QMessageBox::NoButton, parent);
    box->setTextFormat(Qt::PlainText);
    // Has to come before the label is looked up further down: QMessageBox creates that label only
    // once it is given a text. With an empty message there is none, and the width is left alone.
    box->setInformativeText(message);
    // The title stands out above a message that wraps at a readable width.
    if (auto *titleLabel = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        // The label is found by the object name Qt gives it; if the lookup fails, the title just
        // keeps its normal weight.
        QFont font = titleLabel->font();
        font.setBold(true);
        titleLabel->setFont(font);
    }
    // A minimum width rather than a style sheet, which would take back the palettes given to the buttons (the red
    // of a destructive choice).
    if (auto *messageLabel = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_informativelabel")))
        messageLabel->setMinimumWidth(messageWidth);
    return box;
}

bool keepsSheetOpenOnEscape(QKeyEvent *event)
{
    if (!event->matches(QKeySequence::Cancel))
        return false;
    // Accepting the event stops it from travelling on to the parent. A key handler that gets true
    // back must also return without calling its base class, or the dialog would still reject.
    event->accept();
    return true;
}

void markDestructive(QPushButton *button)
{
    // Changes a copy of the button's own palette, so its other colours stay. No colour group is
    // named, so the red applies to the disabled state too.
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, NolvarisTheme::of(button).destructive);
    button->setPalette(palette);
}

QMessageBox *confirmation(const QString &title, const QString &message, const QString &confirmTitle,
                          QMessageBox::ButtonRole role, QWidget *parent, QPushButton **confirmButton)
{
    QMessageBox *box = messageBox(QMessageBox::Warning, title, message, 360, parent);
    *confirmButton = box->addButton(confirmTitle, role);
    // As the default button, Cancel is what Return triggers. Its reject role also lets QMessageBox
    // use it for Escape, as long as the other button's role is not a reject role too.
    box->setDefaultButton(box->addButton(QCoreApplication::translate("NolvarisPrompts", "Cancel"),
                                         QMessageBox::RejectRole));
    return box;
}

} // namespace NolvarisPrompts

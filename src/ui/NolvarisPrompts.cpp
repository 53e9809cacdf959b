#include "ui/NolvarisPrompts.h"

#include "ui/Appearance.h"
#include "ui/NolvarisButton.h"

#include <QCoreApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace NolvarisPrompts {

QLabel *label(const QString &text, const QFont &font, const QColor &colour, QWidget *parent)
{
    auto *result = new QLabel(text, parent);
    result->setTextFormat(Qt::PlainText);
    result->setFont(font);
    NolvarisTheme::setTextColour(result, colour);
    return result;
}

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

    const auto follow = [confirm, text, accepts](const QString &typed) {
        *text = typed;
        confirm->setEnabled(accepts(typed));
    };
    follow(*text);
    QObject::connect(field, &QLineEdit::textChanged, dialog, follow);
    QObject::connect(cancel, &QAbstractButton::clicked, dialog, &QDialog::reject);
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
    box->setInformativeText(message);
    // The title stands out above a message that wraps at a readable width.
    if (auto *titleLabel = box->findChild<QLabel *>(QStringLiteral("qt_msgbox_label"))) {
        QFont font = titleLabel->font();
        font.setBold(true);
        titleLabel->setFont(font);
    }
    box->setStyleSheet(QStringLiteral("QLabel#qt_msgbox_informativelabel { min-width: %1px; }").arg(messageWidth));
    return box;
}

bool keepsSheetOpenOnEscape(QKeyEvent *event)
{
    if (!event->matches(QKeySequence::Cancel))
        return false;
    event->accept();
    return true;
}

void markDestructive(QPushButton *button)
{
    QPalette palette = button->palette();
    palette.setColor(QPalette::ButtonText, NolvarisTheme::of(button).destructive);
    button->setPalette(palette);
}

QMessageBox *confirmation(const QString &title, const QString &message, const QString &confirmTitle,
                          QMessageBox::ButtonRole role, QWidget *parent, QPushButton **confirmButton)
{
    QMessageBox *box = messageBox(QMessageBox::Warning, title, message, 360, parent);
    *confirmButton = box->addButton(confirmTitle, role);
    box->setDefaultButton(box->addButton(QCoreApplication::translate("NolvarisPrompts", "Cancel"),
                                         QMessageBox::RejectRole));
    return box;
}

} // namespace NolvarisPrompts

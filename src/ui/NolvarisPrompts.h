#pragma once
#include <QIcon>
#include <QMessageBox>
#include <QString>
#include <QStyle>
#include <functional>
#include <optional>

class NolvarisButton;
class QColor;
class QDialog;
class QFont;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

// The look shared by the application's small prompts. Callers decide what the buttons do, show
// the prompt and clear their own state on the way out.
namespace NolvarisPrompts {

// A plain-text label in `font` and `colour`.
QLabel *label(const QString &text, const QFont &font, const QColor &colour, QWidget *parent);

struct NamePrompt
{
    QDialog *dialog = nullptr;
    QLabel *title = nullptr;
    QLabel *message = nullptr;
    QLineEdit *field = nullptr;
    NolvarisButton *confirmButton = nullptr;
};

// A dialog with a bold title, a wrapping message, one text field bound to `text`, "Cancel" (which
// rejects) and `confirmTitle`, disabled while `accepts` refuses the text; Return clicks it when enabled.
NamePrompt namePrompt(QWidget *parent, const QString &objectName, const QString &title, const QString &message,
                      const QString &fieldLabel, QString *text, const QString &confirmTitle,
                      const std::function<bool(const QString &)> &accepts);

// The side of an alert's symbol, in points.
constexpr int alertIconSize = 40;
// The alert kind whose symbol the style's standard pixmap stands for; none for any other pixmap.
std::optional<QMessageBox::Icon> alertKind(QStyle::StandardPixmap pixmap);
// The program's own symbol for an alert of `kind`, in the scheme of `widget`'s window: a notice "info.circle"
// and a question "questionmark.circle" in the accent colour, a warning "exclamationmark.triangle" in amber, a
// failure "exclamationmark.circle" in red, each on a soft square of its colour. Empty for NoIcon.
QIcon alertIcon(QMessageBox::Icon kind, const QWidget *widget);

// A message box with `title` in bold above `message`, which wraps at `messageWidth` pixels at least.
QMessageBox *messageBox(QMessageBox::Icon icon, const QString &title, const QString &message, int messageWidth,
                        QWidget *parent);

// Makes a dialog's button that removes something read in red, as every destructive choice does.
void markDestructive(QPushButton *button);

// Escape closes no sheet that holds the user's work, which it would drop: only "Cancel" does.
// Answers whether the key was Escape, which is then taken and does nothing.
bool keepsSheetOpenOnEscape(QKeyEvent *event);

// A warning with `confirmTitle` in `role` and "Cancel" as the default button.
QMessageBox *confirmation(const QString &title, const QString &message, const QString &confirmTitle,
                          QMessageBox::ButtonRole role, QWidget *parent, QPushButton **confirmButton);

} // namespace NolvarisPrompts

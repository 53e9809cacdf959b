#include "backup/views/VeskArchiveCommands.h"

#include "ui/NolvarisWindow.h"
#include "backup/BackupErrors.h"
#include "platform/Async.h"
#include "platform/DescribedError.h"
#include "platform/DomainError.h"
#include "platform/FileSystemError.h"
#include "store/VeskStore.h"
#include "ui/Shell.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>

namespace {

// The panel's explanation, below its controls.
void addPanelMessage(QFileDialog &dialog, const QString &message)
{
    auto *grid = qobject_cast<QGridLayout *>(dialog.layout());
    if (!grid)
        return;
    auto *label = new QLabel(message, &dialog);
    label->setWordWrap(true);
    grid->addWidget(label, grid->rowCount(), 0, 1, grid->columnCount());
}

std::optional<QString> chooseExportTargetWithPanel(QWidget *parent, const QString &proposedName)
{
    QFileDialog dialog(parent, QStringLiteral("Export Complete Archive"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setDirectory(QDir::homePath());
    dialog.selectFile(proposedName);
    addPanelMessage(dialog, QStringLiteral("Choose a new folder for your independently readable archive."));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

std::optional<QString> chooseArchiveWithPanel(QWidget *parent)
{
    QFileDialog dialog(parent, QStringLiteral("Restore from Archive"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setDirectory(QDir::homePath());
    addPanelMessage(dialog, QStringLiteral("Select a NOLVARIS Complete Archive folder. Its contents will replace the "
                                           "current collection when NOLVARIS next opens."));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    return dialog.selectedFiles().first();
}

// Long texts and paths read in a few wide lines rather than a narrow column.
void widenArchiveAlert(QMessageBox &alert)
{
    alert.setStyleSheet(QStringLiteral("QLabel#qt_msgbox_informativelabel { min-width: 420px; }"));
}

QAbstractButton *execAlert(QMessageBox &alert)
{
    alert.exec();
    return alert.clickedButton();
}

// An application-modal alert with the given buttons, the first the default.
std::unique_ptr<QMessageBox> makeArchiveAlert(QWidget *parent, QMessageBox::Icon icon, const QString &title,
                                              const QString &text)
{
    auto alert = std::make_unique<QMessageBox>(icon, title, title, QMessageBox::NoButton, parent);
    alert->setWindowModality(Qt::ApplicationModal);
    alert->setInformativeText(text);
    widenArchiveAlert(*alert);
    return alert;
}

} // namespace

VeskArchiveCommands::VeskArchiveCommands(VeskStore *store, QObject *parent)
    : QObject(parent), m_store(store), m_locations(VeskCompleteArchive::Locations::standard())
{
    m_exportAction = new QAction(QStringLiteral("Export Complete Archive\u2026"), this);
    m_exportAction->setObjectName(QStringLiteral("ExportCompleteArchiveAction"));
    connect(m_exportAction, &QAction::triggered, this, [this] { presentExportPanel(); });
    m_restoreAction = new QAction(QStringLiteral("Restore from Archive\u2026"), this);
    m_restoreAction->setObjectName(QStringLiteral("RestoreFromArchiveAction"));
    connect(m_restoreAction, &QAction::triggered, this, [this] { restoreFromArchive(); });
    setDialogs({});
}

VeskArchiveCommands::~VeskArchiveCommands() = default;

void VeskArchiveCommands::setDialogs(Dialogs dialogs)
{
    if (!dialogs.chooseExportTarget)
        dialogs.chooseExportTarget = chooseExportTargetWithPanel;
    if (!dialogs.chooseArchive)
        dialogs.chooseArchive = chooseArchiveWithPanel;
    if (!dialogs.runAlert)
        dialogs.runAlert = execAlert;
    if (!dialogs.quit)
        dialogs.quit = [] { QMetaObject::invokeMethod(qApp, &QCoreApplication::quit, Qt::QueuedConnection); };
    m_dialogs = std::move(dialogs);
}

QWidget *VeskArchiveCommands::parentWindow() const
{
    return m_parentWindow ? m_parentWindow() : QApplication::activeWindow();
}

QAbstractButton *VeskArchiveCommands::runAlert(QMessageBox &alert)
{
    return m_dialogs.runAlert(alert);
}

void VeskArchiveCommands::presentExportPanel()
{
    const std::optional<QString> target = m_dialogs.chooseExportTarget(
        parentWindow(), VeskCompleteArchive::proposedArchiveName(QDate::currentDate()));
    if (!target || target->isEmpty())
        return;
    const QVector<VeskItem> items = m_store ? m_store->items() : QVector<VeskItem>();
    const QVector<VeskGroup> groups = m_store ? m_store->groups() : QVector<VeskGroup>();
    const QString destination = *target;
    // On a lowered thread: the window stays ahead of the copying.
    Async::run(
        Pool::SharedLowered, this,
        [items, groups, destination, locations = m_locations]() -> std::optional<QString> {
            std::optional<QString> message;
            try {
                VeskCompleteArchive::exportArchive(items, groups, destination, QStringLiteral("Vesk"), locations);
            } catch (const std::exception &error) {
                message = VeskCompleteArchive::shownDescription(error);
            }
            return message;
        },
        [this, destination](const std::optional<QString> &message) {
            showExportResult(message, destination);
            Q_EMIT exportFinished();
        });
}

void VeskArchiveCommands::showExportResult(const std::optional<QString> &errorMessage, const QString &destination)
{
    const auto alert =
        errorMessage ? makeArchiveAlert(parentWindow(), QMessageBox::Warning, QStringLiteral("Archive Not Completed"),
                                        *errorMessage)
                     : makeArchiveAlert(parentWindow(), QMessageBox::Information,
                                        QStringLiteral("Archive Exported and Verified"),
                                        QStringLiteral("Your independent archive is saved at:\n")
                                            + QDir::cleanPath(QDir(destination).absolutePath()));
    alert->setDefaultButton(alert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
    runAlert(*alert);
}

void VeskArchiveCommands::showRestoreFailure(const QString &message)
{
    const auto alert =
        makeArchiveAlert(parentWindow(), QMessageBox::Warning, QStringLiteral("Archive Cannot Be Restored"), message);
    alert->setDefaultButton(alert->addButton(QStringLiteral("OK"), QMessageBox::AcceptRole));
    runAlert(*alert);
}

void VeskArchiveCommands::restoreFromArchive()
{
    const std::optional<QString> archive = m_dialogs.chooseArchive(parentWindow());
    if (!archive || archive->isEmpty())
        return;
    qint64 count = 0;
    try {
        count = VeskCompleteArchive::validateArchive(*archive);
    } catch (const std::exception &error) {
        showRestoreFailure(VeskCompleteArchive::shownDescription(error));
        return;
    }

    const auto confirm = makeArchiveAlert(
        parentWindow(), QMessageBox::Warning, QStringLiteral("Restore NOLVARIS Collection?"),
        QStringLiteral("This archive contains ") + QString::number(count)
            + QStringLiteral(" memories. Restoring replaces your current collection, People and Pets associations, "
                             "and Receipts records with the archived copies. NOLVARIS will preserve a safety copy of "
                             "your current data. The restore happens when you reopen the application."));
    QPushButton *restore = confirm->addButton(QStringLiteral("Restore on Next Launch"), QMessageBox::AcceptRole);
    confirm->addButton(QStringLiteral("Cancel"), QMessageBox::RejectRole);
    confirm->setDefaultButton(restore);
    if (runAlert(*confirm) != restore)
        return;

    try {
        VeskCompleteArchive::stageRestore(*archive, m_locations);
    } catch (const std::exception &error) {
        showRestoreFailure(VeskCompleteArchive::shownDescription(error));
        return;
    }

    const auto ready = makeArchiveAlert(parentWindow(), QMessageBox::NoIcon, QStringLiteral("Archive Ready to Restore"),
                                        QStringLiteral("The archive has been verified and prepared. NOLVARIS will now "
                                                       "close. Reopen it to restore your collection."));
    // The default alert style carries the application's icon.
    ready->setIconPixmap(QApplication::windowIcon().pixmap(64, 64));
    ready->setDefaultButton(ready->addButton(QStringLiteral("Close NOLVARIS"), QMessageBox::AcceptRole));
    runAlert(*ready);
    m_dialogs.quit();
}

QWidget *startupNoticeWindow(Shell *app)
{
    if (app && app->mainWindow() && app->mainWindow()->isVisible())
        return app->mainWindow();
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        const Qt::WindowType type = widget->windowType();
        if (widget->isVisible() && type != Qt::Tool && type != Qt::Popup && type != Qt::ToolTip && type != Qt::Dialog
            && type != Qt::SplashScreen)
            return widget;
    }
    return nullptr;
}

QMessageBox *showStartupNoticeSheet(QWidget *window, const VeskCompleteArchive::StartupNotice &notice)
{
    auto *alert = new QMessageBox(notice.isError ? QMessageBox::Warning : QMessageBox::Information, notice.title,
                                  notice.title, QMessageBox::NoButton, window);
    alert->setObjectName(QStringLiteral("StartupNotice"));
    alert->setInformativeText(notice.message);
    widenArchiveAlert(*alert);
    alert->setDefaultButton(
        alert->addButton(notice.isError ? QStringLiteral("OK") : QStringLiteral("Continue"), QMessageBox::AcceptRole));
    alert->setAttribute(Qt::WA_DeleteOnClose);
    // A sheet: it holds only the window it belongs to.
    alert->setWindowModality(Qt::WindowModal);
    alert->open();
    return alert;
}

void setupBackup(Shell &app)
{
    auto *commands = new VeskArchiveCommands(app.store(), &app);
    QPointer<Shell> shell(&app);
    commands->setParentWindow([shell]() -> QWidget * {
        if (QWidget *active = QApplication::activeWindow())
            return active;
        return shell ? shell->mainWindow() : nullptr;
    });
    app.setArchiveCommands(commands->actions());
    VeskCompleteArchive::setStartupNoticePresenter([shell](const VeskCompleteArchive::StartupNotice &notice) {
        QWidget *window = startupNoticeWindow(shell);
        if (!window)
            return false;
        showStartupNoticeSheet(window, notice);
        return true;
    });
}

#pragma once
#include <QLineEdit>
#include <QToolButton>
#include <QWidget>

class MainViewState;
class MainWindowActions;
class NolvarisButton;
class QLabel;

// The header's search field: the store's search text, typed and shown, with Return taking the
// first result and a clear button while there is text.
class SearchField : public QWidget
{
    Q_OBJECT
public:
    static constexpr int fieldHeight = 36;
    static constexpr int minimumWidth = 220;
    static constexpr int maximumWidth = 480;

    SearchField(MainViewState &state, QWidget *parent = nullptr);
    void setActions(MainWindowActions *actions);
    QLineEdit *editor() const { return m_editor; }
    QToolButton *clearButton() const { return m_clear; }
    // Gives the field the keyboard, or takes it away.
    void setFocused(bool focused);

protected:
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void showStoreText();
    void refreshSymbols();

    MainViewState &m_state;
    MainWindowActions *m_actions = nullptr;
    QLabel *m_symbol = nullptr;
    QLineEdit *m_editor = nullptr;
    QToolButton *m_clear = nullptr;
};

// A header menu's button: a symbol and a small chevron in a rounded, outlined box 44 by 34.
class HeaderMenuButton : public QToolButton
{
    Q_OBJECT
public:
    HeaderMenuButton(const QString &symbol, QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
};

// The header row above the browser, 68 points high: wordmark, search field, the groups and library
// menus with the New Note button, and the appearance menu.
class HeaderBar : public QWidget
{
    Q_OBJECT
public:
    explicit HeaderBar(MainViewState &state, QWidget *parent = nullptr);
    static constexpr int barHeight = 68;

    // The actions the menus and the search field call; none while the window has no library.
    void setActions(MainWindowActions *actions);
    SearchField *searchField() const { return m_search; }
    QToolButton *manageGroupsButton() const { return m_groups; }
    QToolButton *libraryActionsButton() const { return m_library; }
    QToolButton *appearanceButton() const { return m_appearance; }
    NolvarisButton *newNoteButton() const { return m_newNote; }
    // "moon.fill" for exactly "dark", else "sun.max"; and the menu's tooltip.
    static QString appearanceSymbol(const QString &mode);
    static QString appearanceToolTip(const QString &mode);
    // The background and bottom line are light for exactly "light", dark for any other value.
    static bool usesLightColours(const QString &mode) { return mode == QLatin1String("light"); }

Q_SIGNALS:
    void newNoteRequested();

protected:
    void paintEvent(QPaintEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void refresh();
    MainViewState &m_state;
    MainWindowActions *m_actions = nullptr;
    QLabel *m_wordmark = nullptr;
    SearchField *m_search = nullptr;
    HeaderMenuButton *m_groups = nullptr;
    HeaderMenuButton *m_library = nullptr;
    NolvarisButton *m_newNote = nullptr;
    QToolButton *m_appearance = nullptr;
};

#pragma once
#include <QTextDocument>
#include <QWidget>

class NolvarisButton;
class QLineEdit;
class VeskRichTextController;
class VeskRichTextEditor;
class VeskRichTextToolbar;
class VeskStore;

// The content of the New Memory window: an optional name and a formatted note, saved as one text
// memory with its RTF. The drafts live as long as the content; saving or cancelling closes the
// window without clearing them.
class NolvarisNewMemoryWindow : public QWidget
{
    Q_OBJECT
public:
    explicit NolvarisNewMemoryWindow(VeskStore &store, QWidget *parent = nullptr);
    ~NolvarisNewMemoryWindow() override;

    void cancel();
    void save();

    QLineEdit *nameField() const { return m_draftTitle; }
    QTextDocument &draftRichText() { return m_draftRichText; }
    VeskRichTextController *richTextController() const { return m_richTextController; }
    VeskRichTextEditor *editor() const { return m_editor; }
    VeskRichTextToolbar *toolbar() const { return m_toolbar; }
    NolvarisButton *cancelButton() const { return m_cancel; }
    NolvarisButton *rememberButton() const { return m_remember; }

Q_SIGNALS:
    // The window "nolvaris-new-memory" should close.
    void dismissRequested();

private:
    void updateRememberButton();

    VeskStore &m_store;
    QTextDocument m_draftRichText;
    VeskRichTextController *m_richTextController = nullptr;
    QLineEdit *m_draftTitle = nullptr;
    VeskRichTextToolbar *m_toolbar = nullptr;
    VeskRichTextEditor *m_editor = nullptr;
    NolvarisButton *m_cancel = nullptr;
    NolvarisButton *m_remember = nullptr;
};

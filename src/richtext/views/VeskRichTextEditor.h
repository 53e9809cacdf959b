#pragma once
#include "richtext/views/RichTextEditing.h"

#include <QPointer>
#include <QTextEdit>
#include <QWidget>

class QTextBlock;
class QTextDocument;
class VeskRichTextController;

// The text view of the editor: Return continues checkbox and radio lists, typed quotes and double
// hyphens become typographic ones, and pasted pictures are left out.
class RichTextEditView : public QTextEdit
{
    Q_OBJECT
public:
    explicit RichTextEditView(QWidget *parent = nullptr);

    // The controller whose bold, italic and underline commands Ctrl + B, Ctrl + I and Ctrl + U run.
    void setFormattingController(VeskRichTextController *controller) { m_controller = controller; }

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    bool canInsertFromMimeData(const QMimeData *source) const override;
    void insertFromMimeData(const QMimeData *source) override;

private:
    bool runFormattingKey(QKeyEvent *event);
    bool continueListOnReturn();
    bool substituteTypography(const QString &typed, bool replacing);
    QTextCharFormat newTextFormat(int start, int end, bool breaksLines) const;
    void takeNewTextFormat();
    void editKeyPress(QKeyEvent *event);
    void insertPasted(const QMimeData *source);

    // Where the last typed key left the caret, and the undo steps then: typing on from there
    // joins the same undo step, as one run of typing undoes at once.
    int m_typingEnd = -1;
    int m_typingSteps = -1;
    QPointer<VeskRichTextController> m_controller;
};

// The editable rich-text area: a scrolling text view on the owner's text, which stays the one
// attributed text both sides see. After every change the display styling is applied again (label
// colour, underline colours, links, markers) as part of the same undo step, and the controller's
// flags follow the selection and the text. Main thread only.
class VeskRichTextEditor : public QWidget
{
    Q_OBJECT
public:
    VeskRichTextEditor(QTextDocument *attributedText, VeskRichTextController *controller, QWidget *parent = nullptr);

    RichTextEditView *textView() const { return m_textView; }
    VeskRichTextController *controller() const { return m_controller; }

    // Replaces the shown text from outside; the caret stays where the selection started, or at the
    // end of a shorter text.
    void setAttributedText(const QTextDocument &text);

Q_SIGNALS:
    // After every change, once the display styling is applied.
    void attributedTextChanged();

private:
    void noteChange(int position, int removed, int added);
    void redetectTypedLinks(const QTextBlock &first, const QTextBlock &last);
    void restyle();
    void textDidChange();
    void queueRefresh();

    RichTextEditView *m_textView = nullptr;
    QPointer<VeskRichTextController> m_controller;
    bool m_restyling = false;
    int m_changedFrom = -1; // the span edited since the last restyle
    int m_changedTo = -1;
    VeskRichTextSupport::LinkLooks *m_linkLooks = nullptr;
};

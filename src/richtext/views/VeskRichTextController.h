#pragma once
#include "richtext/RichTextLists.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTextCharFormat>
#include <functional>
#include <optional>
#include <utility>

class QTextEdit;

// The formatting state and the formatting commands of one rich-text editor. The editor attaches
// its text view; the toolbar shows the flags and calls the commands. Without a text view every
// command does nothing. Main thread only.
class VeskRichTextController : public QObject
{
    Q_OBJECT
public:
    // Font-trait masks of the trait commands.
    static constexpr int italicTrait = 1;
    static constexpr int boldTrait = 2;

    struct State
    {
        bool isBold = false;
        bool isItalic = false;
        bool isUnderline = false;
        bool isHeading = false;
        bool isBody = true;
        qreal currentPointSize = 15.0;
        bool isBulletedList = false;
        bool isNumberedList = false;
        bool isChecklist = false;
        bool isRadioList = false;
        bool isLeftAligned = true;
        bool isCenterAligned = false;
        bool isRightAligned = false;
        bool isLink = false;
    };

    explicit VeskRichTextController(QObject *parent = nullptr);

    QTextEdit *textView() const { return m_textView; }
    void setTextView(QTextEdit *textView) { m_textView = textView; }

    const State &state() const { return m_state; }
    bool isBold() const { return m_state.isBold; }
    bool isItalic() const { return m_state.isItalic; }
    bool isUnderline() const { return m_state.isUnderline; }
    bool isHeading() const { return m_state.isHeading; }
    bool isBody() const { return m_state.isBody; }
    qreal currentPointSize() const { return m_state.currentPointSize; }
    bool isBulletedList() const { return m_state.isBulletedList; }
    bool isNumberedList() const { return m_state.isNumberedList; }
    bool isChecklist() const { return m_state.isChecklist; }
    bool isRadioList() const { return m_state.isRadioList; }
    bool isLeftAligned() const { return m_state.isLeftAligned; }
    bool isCenterAligned() const { return m_state.isCenterAligned; }
    bool isRightAligned() const { return m_state.isRightAligned; }
    bool isLink() const { return m_state.isLink; }

    void toggleFontTrait(int traitMask);
    void toggleUnderline();
    void setPointSize(qreal size);
    void applyHeading();
    void applyBody();
    // Left, centre or right.
    void setAlignment(Qt::Alignment alignment);
    void promptForLink();
    void toggleList(VeskRichTextListKind kind);
    void refreshState();

    // The whole paragraphs the selection touches, each with its line break: [start, end).
    static std::pair<int, int> selectedParagraphRange(const QTextEdit *textView);
    // The paragraph at the selection start, with its line break.
    static QString currentParagraphText(const QTextEdit *textView);

    // The address dialog and the alert sound of the link command; tests put stand-ins here. The
    // prompt gets the prefill and answers the field's text, or none when cancelled.
    using LinkPrompt = std::function<std::optional<QString>(const QString &prefill)>;
    void setLinkPrompt(LinkPrompt prompt) { m_linkPrompt = std::move(prompt); }
    void setBeep(std::function<void()> beep) { m_beep = std::move(beep); }

Q_SIGNALS:
    // Some published flag changed.
    void stateChanged();

private:
    void beep() const;
    QTextCharFormat typingAttributes() const;
    void setTypingAttributes(const QTextCharFormat &format);
    // Changes the font runs of the selected paragraphs, restyles the markers and refreshes.
    void reformatParagraphs(const std::function<void(QTextCharFormat &)> &change);

    QPointer<QTextEdit> m_textView;
    State m_state;
    LinkPrompt m_linkPrompt;
    std::function<void()> m_beep;
};

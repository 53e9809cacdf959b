#include "richtext/RtfWriter.h"

#include "richtext/RichTextAttributes.h"

#include <QHash>
#include <QSet>
#include <QTextBlock>
#include <QTextDocument>

#include <cmath>

namespace {

struct RunState
{
    int font = -1;
    int sizeHalfPoints = 0;
    int weight = 0; // 0: not given
    bool italic = false;
    int underline = QTextCharFormat::NoUnderline;
    bool strike = false;
    int shiftHalfPoints = 0;
    int verticalAlignment = QTextCharFormat::AlignNormal;

    bool operator==(const RunState &) const = default;
};

class Writer
{
public:
    explicit Writer(const QTextDocument &document) : m_document(document) {}

    QByteArray write()
    {
        collectFonts();
        m_out.reserve(qsizetype(m_document.characterCount()) * 2 + 256);
        m_out += "{\\rtf1\\ansi\\ansicpg1252\\uc1";
        if (!m_families.isEmpty()) {
            m_out += "\n{\\fonttbl";
            for (int i = 0; i < m_families.size(); ++i) {
                m_out += "{\\f" + QByteArray::number(i) + "\\fnil\\fcharset0 ";
                writeText(m_families[i], true);
                m_out += ";}";
            }
            m_out += '}';
        }
        m_out += '\n';
        m_pendingSpace = false;

        int alignment = -1;
        bool first = true;
        for (QTextBlock block = m_document.begin(); block.isValid(); block = block.next()) {
            if (!first) {
                control("\\par");
                m_out += '\n';
                m_pendingSpace = false;
            }
            first = false;
            const int blockAlignment = alignmentOf(block.blockFormat());
            if (blockAlignment != alignment) {
                control("\\pard");
                if (blockAlignment >= 0)
                    control(alignmentWord(blockAlignment));
                alignment = blockAlignment;
            }
            writeHidden(RichTextAttributes::hiddenTextAtStart(block.blockFormat()));
            writeBlock(block);
        }
        m_out += "}\n";
        return m_out;
    }

private:
    static int alignmentOf(const QTextBlockFormat &format)
    {
        if (!format.hasProperty(QTextFormat::BlockAlignment))
            return -1;
        const Qt::Alignment a = format.alignment() & Qt::AlignHorizontal_Mask;
        if (a & Qt::AlignJustify)
            return int(Qt::AlignJustify);
        if (a & Qt::AlignHCenter)
            return int(Qt::AlignHCenter);
        if (a & Qt::AlignRight)
            return int(Qt::AlignRight);
        return int(Qt::AlignLeft);
    }

    static const char *alignmentWord(int alignment)
    {
        switch (alignment) {
        case int(Qt::AlignJustify): return "\\qj";
        case int(Qt::AlignHCenter): return "\\qc";
        case int(Qt::AlignRight): return "\\qr";
        default: return "\\ql";
        }
    }

    // The family a run is shown in: its own, or the document's default.
    QString shownFamily(const QTextCharFormat &format) const
    {
        const QString family = RichTextAttributes::fontFamily(format);
        return family.isEmpty() ? m_document.defaultFont().family() : family;
    }

    // The size a run is shown at, in points: its own, or the one its document gives it.
    qreal shownSize(const QTextCharFormat &format) const
    {
        if (const qreal size = RichTextAttributes::shownPointSize(format); size > 0)
            return size;
        const QFont fallback = m_document.defaultFont();
        return fallback.pointSizeF() > 0 ? fallback.pointSizeF() : 12.0;
    }

    void collectFonts()
    {
        for (QTextBlock block = m_document.begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QString family = shownFamily(it.fragment().charFormat());
                if (!family.isEmpty() && !m_fontIndex.contains(family)) {
                    m_fontIndex.insert(family, int(m_families.size()));
                    m_families.append(family);
                }
            }
        }
    }

    RunState stateOf(const QTextCharFormat &format) const
    {
        // Every run names the font and size it is shown in: a run that names none is shown in the
        // document's default font, which a reader would not know.
        RunState s;
        const QString family = shownFamily(format);
        if (!family.isEmpty())
            s.font = m_fontIndex.value(family, -1);
        s.sizeHalfPoints = int(std::lround(std::clamp(shownSize(format), 0.5, 1638.0) * 2));
        if (format.hasProperty(QTextFormat::FontWeight)) {
            const int weight = format.fontWeight();
            s.weight = weight == QFont::Normal ? 0 : std::clamp(weight, 1, 1000);
        }
        s.italic = format.fontItalic();
        s.underline = format.underlineStyle();
        if (s.underline == QTextCharFormat::SpellCheckUnderline)
            s.underline = QTextCharFormat::NoUnderline;
        s.strike = format.fontStrikeOut();
        s.shiftHalfPoints = int(std::lround(std::clamp(RichTextAttributes::baselineOffsetPoints(format), -1638.0, 1638.0) * 2));
        s.verticalAlignment = format.verticalAlignment();
        if (s.verticalAlignment != QTextCharFormat::AlignSuperScript
            && s.verticalAlignment != QTextCharFormat::AlignSubScript)
            s.verticalAlignment = QTextCharFormat::AlignNormal;
        return s;
    }

    void control(const char *word)
    {
        m_out += word;
        m_pendingSpace = true;
    }

    void control(const char *word, int value)
    {
        m_out += word;
        m_out += QByteArray::number(value);
        m_pendingSpace = true;
    }

    static const char *underlineWord(int style)
    {
        switch (style) {
        case QTextCharFormat::DotLine: return "\\uld";
        case QTextCharFormat::DashUnderline: return "\\uldash";
        case QTextCharFormat::DashDotLine: return "\\uldashd";
        case QTextCharFormat::DashDotDotLine: return "\\uldashdd";
        case QTextCharFormat::WaveUnderline: return "\\ulwave";
        default: return "\\ul";
        }
    }

    // Bold is written as \b; a weight other than regular and bold also travels in a word that
    // other readers ignore. \b0 clears that word for our own reader.
    void writeWeight(int from, int to)
    {
        const bool wasBold = from >= QFont::DemiBold, isBold = to >= QFont::DemiBold;
        const bool fromOther = from != 0 && from != QFont::Bold, toOther = to != 0 && to != QFont::Bold;
        if (wasBold != isBold)
            control(isBold ? "\\b" : "\\b0");
        if (toOther)
            control("\\veskfw", to);
        else if (fromOther && !(wasBold && !isBold))
            control("\\veskfw0");
    }

    // Moves the current state to `target` with as few words as possible.
    void transition(const RunState &target)
    {
        RunState &s = m_state;
        if (s == target)
            return;
        // Only a document without any default family has runs that name no font; going back to
        // none resets everything, and the size and the rest are written again below.
        if (s.font >= 0 && target.font < 0) {
            control("\\plain");
            s = RunState{};
        }
        if (s.font != target.font)
            control("\\f", target.font);
        if (s.sizeHalfPoints != target.sizeHalfPoints)
            control("\\fs", target.sizeHalfPoints);
        if (s.weight != target.weight)
            writeWeight(s.weight, target.weight);
        if (s.italic != target.italic)
            control(target.italic ? "\\i" : "\\i0");
        if (s.underline != target.underline)
            control(target.underline == QTextCharFormat::NoUnderline ? "\\ulnone" : underlineWord(target.underline));
        if (s.strike != target.strike)
            control(target.strike ? "\\strike" : "\\strike0");
        if (s.shiftHalfPoints != target.shiftHalfPoints) {
            if (target.shiftHalfPoints >= 0)
                control("\\up", target.shiftHalfPoints);
            else
                control("\\dn", -target.shiftHalfPoints);
        }
        if (s.verticalAlignment != target.verticalAlignment) {
            control(target.verticalAlignment == QTextCharFormat::AlignSuperScript ? "\\super"
                    : target.verticalAlignment == QTextCharFormat::AlignSubScript ? "\\sub"
                                                                                   : "\\nosupersub");
        }
        s = target;
    }

    void rawChar(char c)
    {
        if (m_pendingSpace) {
            m_out += ' ';
            m_pendingSpace = false;
        }
        m_out += c;
    }

    // Writes text with RTF escapes; `inTable` leaves out the separators a table entry cannot hold.
    void writeText(const QString &text, bool inTable = false)
    {
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = text[i].unicode();
            if (c == u'\\' || c == u'{' || c == u'}') {
                m_out += '\\';
                m_out += char(c);
                m_pendingSpace = false;
            } else if (c == u';' && inTable) {
                m_out += "\\'3b";
                m_pendingSpace = false;
            } else if (c == u'\t') {
                control("\\tab");
            } else if (c == QChar::LineSeparator || c == u'\n' || c == u'\r') {
                control("\\line");
            } else if (c < 0x20 || c == 0xFFFC || c == 0xFDD0 || c == 0xFDD1 || c == 0x2029) {
                // control characters, object and frame markers carry no text
            } else if (c < 0x80) {
                rawChar(char(c));
            } else {
                m_out += "\\u";
                m_out += QByteArray::number(int(int16_t(c)));
                m_out += '?';
                m_pendingSpace = false;
            }
        }
    }

    // Hidden text in a group of its own, once per piece however many characters carry it.
    void writeHidden(const std::optional<RichTextAttributes::HiddenText> &hidden)
    {
        if (!hidden || hidden->text.isEmpty() || m_writtenHidden.contains(hidden->key))
            return;
        m_writtenHidden.insert(hidden->key);
        m_out += '{';
        m_pendingSpace = false;
        control("\\v");
        const QStringList paragraphs = hidden->text.split(u'\n');
        for (qsizetype i = 0; i < paragraphs.size(); ++i) {
            if (i > 0)
                control("\\par");
            writeText(paragraphs[i]);
        }
        m_out += '}';
        m_pendingSpace = false;
    }

    // Writes a stored link target inside a quoted field argument: quotes and backslashes are
    // escaped for the field first, then the whole is escaped as RTF text.
    void writeFieldArgument(const QString &target)
    {
        QString escaped;
        escaped.reserve(target.size() + 8);
        for (QChar c : target) {
            if (c == u'"' || c == u'\\')
                escaped += u'\\';
            escaped += c;
        }
        writeText(escaped);
    }

    void writeBlock(const QTextBlock &block)
    {
        QString linkOpen; // the target of the field being written
        RunState outerState;
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const QTextCharFormat format = fragment.charFormat();
            // Compared as stored, so two links that store alike are written as the one link they read back as.
            const QString target = RichTextAttributes::storedLinkTarget(RichTextAttributes::linkTarget(format));
            if (target != linkOpen) {
                if (!linkOpen.isEmpty()) {
                    m_out += "}}";
                    m_pendingSpace = false;
                    m_state = outerState; // the group restored the state outside the field
                }
                linkOpen = target;
                if (!target.isEmpty()) {
                    outerState = m_state;
                    m_out += "{\\field{\\*\\fldinst{HYPERLINK \"";
                    m_pendingSpace = false;
                    writeFieldArgument(target);
                    m_out += "\"}}{\\fldrslt";
                    m_pendingSpace = true;
                }
            }
            transition(stateOf(format));
            const std::optional<RichTextAttributes::HiddenText> hidden = RichTextAttributes::hiddenTextAfter(format);
            if (hidden && !m_writtenHidden.contains(hidden->key)) {
                const QString text = fragment.text();
                const bool pair = text.size() > 1 && text[0].isHighSurrogate() && text[1].isLowSurrogate();
                const qsizetype first = pair ? 2 : 1;
                writeText(text.left(first));
                writeHidden(hidden);
                writeText(text.mid(first));
            } else {
                writeText(fragment.text());
            }
        }
        if (!linkOpen.isEmpty()) {
            m_out += "}}";
            m_pendingSpace = false;
            m_state = outerState;
        }
    }

    const QTextDocument &m_document;
    QByteArray m_out;
    QStringList m_families;
    QHash<QString, int> m_fontIndex;
    RunState m_state;
    bool m_pendingSpace = false;
    QSet<QString> m_writtenHidden; // keys of the hidden text written so far
};

} // namespace

namespace RtfWriter {
QByteArray write(const QTextDocument &document)
{
    return Writer(document).write();
}
} // namespace RtfWriter

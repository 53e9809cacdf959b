/*
 * Turns RTF bytes into a QTextDocument in one forward pass, and extracts link targets from field
 * instructions. Bytes gather in m_pendingBytes until something else forces them to be decoded. The
 * decoded text then goes where the current group's destination says: into the pending run, a font
 * name, a field instruction or nowhere. A run enters the document when its format changes or its
 * paragraph ends. Formatting lives on a stack of groups, copied at an opening brace and dropped at
 * the closing one, so pending bytes must be flushed before the state they were read under changes.
 */
#include "richtext/RtfReader.h"

#include "values/HexDigits.h"
#include "richtext/RichTextAttributes.h"

#include <QColor>
#include <QStringDecoder>
#include <QTextBlock>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// What a control word makes the parser do. Words with the same effect share a value, so a new
// spelling needs only an entry in keywords().
enum class Kw : uint8_t {
    // destinations we read
    Fonttbl, Colortbl, Field, Fldinst, Fldrslt, ListText,
    // destinations we skip
    SkipDestination,
    // document
    Rtf, Ansi, Mac, Pc, Pca, Ansicpg, Deff, Uc, U, Bin,
    // font and colour tables
    F, Fcharset, Red, Green, Blue,
    // character formatting
    Plain, B, I, Ul, UlNone, UlDotted, UlDash, UlDashDot, UlDashDotDot, UlWave, Strike, Fs, Up, Dn,
    Super, Sub, NoSuperSub, Cf, Ulc, Weight, Hidden,
    // paragraphs
    Pard, Ql, Qc, Qr, Qj,
    // characters
    Par, Line, Tab, Emdash, Endash, Lquote, Rquote, Ldblquote, Rdblquote, Bullet, Emspace, Enspace,
    Qmspace, Zwj, Zwnj, Zwbo, Zwnbo, Cell, Row,
};

const std::unordered_map<std::string_view, Kw> &keywords()
{
    // The keys are views of string literals, which live as long as the table does.
    static const std::unordered_map<std::string_view, Kw> table = [] {
        std::unordered_map<std::string_view, Kw> t{
            {"fonttbl", Kw::Fonttbl}, {"colortbl", Kw::Colortbl}, {"field", Kw::Field},
            {"fldinst", Kw::Fldinst}, {"fldrslt", Kw::Fldrslt}, {"listtext", Kw::ListText},
            {"pntext", Kw::ListText},
            {"rtf", Kw::Rtf}, {"ansi", Kw::Ansi}, {"mac", Kw::Mac}, {"pc", Kw::Pc}, {"pca", Kw::Pca},
            {"ansicpg", Kw::Ansicpg}, {"deff", Kw::Deff}, {"uc", Kw::Uc}, {"u", Kw::U}, {"bin", Kw::Bin},
            {"f", Kw::F}, {"fcharset", Kw::Fcharset}, {"red", Kw::Red}, {"green", Kw::Green},
            {"blue", Kw::Blue},
            {"plain", Kw::Plain}, {"b", Kw::B}, {"i", Kw::I}, {"ul", Kw::Ul}, {"ulnone", Kw::UlNone},
            {"uldb", Kw::Ul}, {"ulth", Kw::Ul}, {"ulw", Kw::Ul}, {"uld", Kw::UlDotted},
            {"ulthd", Kw::UlDotted}, {"uldash", Kw::UlDash}, {"ulthdash", Kw::UlDash},
            {"ulldash", Kw::UlDash}, {"ulthldash", Kw::UlDash}, {"uldashd", Kw::UlDashDot},
            {"ulthdashd", Kw::UlDashDot}, {"uldashdd", Kw::UlDashDotDot}, {"ulthdashdd", Kw::UlDashDotDot},
            {"ulwave", Kw::UlWave}, {"ulhwave", Kw::UlWave}, {"ululdbwave", Kw::UlWave},
            {"strike", Kw::Strike}, {"striked", Kw::Strike}, {"fs", Kw::Fs}, {"up", Kw::Up},
            {"dn", Kw::Dn}, {"super", Kw::Super}, {"sub", Kw::Sub}, {"nosupersub", Kw::NoSuperSub},
            {"cf", Kw::Cf}, {"ulc", Kw::Ulc}, {"veskfw", Kw::Weight}, {"v", Kw::Hidden},
            {"pard", Kw::Pard}, {"ql", Kw::Ql}, {"qc", Kw::Qc}, {"qr", Kw::Qr}, {"qj", Kw::Qj},
            {"par", Kw::Par}, {"sect", Kw::Par}, {"page", Kw::Par}, {"line", Kw::Line},
            {"tab", Kw::Tab}, {"emdash", Kw::Emdash}, {"endash", Kw::Endash}, {"lquote", Kw::Lquote},
            {"rquote", Kw::Rquote}, {"ldblquote", Kw::Ldblquote}, {"rdblquote", Kw::Rdblquote},
            {"bullet", Kw::Bullet}, {"emspace", Kw::Emspace}, {"enspace", Kw::Enspace},
            {"qmspace", Kw::Qmspace}, {"zwj", Kw::Zwj}, {"zwnj", Kw::Zwnj}, {"zwbo", Kw::Zwbo},
            {"zwnbo", Kw::Zwnbo}, {"cell", Kw::Cell}, {"nestcell", Kw::Cell}, {"row", Kw::Row},
            {"nestrow", Kw::Row},
        };
        // Destinations whose content never becomes text of the note.
        for (std::string_view name :
             {"pict", "object", "objdata", "result", "stylesheet", "info", "header", "headerl", "headerr",
              "headerf", "footer", "footerl", "footerr", "footerf", "footnote", "annotation", "atnid",
              "atnauthor", "atrfstart", "atrfend", "shp", "shpinst", "shppict", "nonshppict", "shptxt",
              "shprslt", "sp", "pn", "pntxta", "pntxtb", "listtable", "listoverridetable", "revtbl",
              "rsidtbl", "xmlnstbl", "latentstyles", "themedata", "colorschememapping", "datastore",
              "generator", "pgdsctbl", "template", "docvar", "bkmkstart", "bkmkend", "xe", "tc", "txe",
              "rxe", "filetbl", "mmathPr", "expandedcolortbl", "keywords", "title", "subject", "author",
              "operator", "comment", "doccomm", "hlinkbase", "userprops", "wgrffmtfilter", "ftnsep",
              "ftnsepc", "aftnsep", "aftnsepc", "ftncn", "aftncn", "formfield", "datafield",
              "passwordhash", "htmltag", "mhtmltag", "falt", "panose", "fname", "fontemb", "fontfile",
              "blipuid", "do", "nesttableprops", "nonesttables", "listpicture", "listlevel", "tcl",
              "ud", "upr", "mmath", "oleclsid", "objclass", "objname"}) {
            // emplace leaves an existing entry alone, so a name that also stands in the list above
            // would keep its meaning there.
            t.emplace(name, Kw::SkipDestination);
        }
        return t;
    }();
    return table;
}

// The code page of an RTF character set number, or 0 for "the document's".
int codePageOfCharset(int charset)
{
    switch (charset) {
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 254: return 437;
    case 255: return 850;
    // Character sets not listed, 0 among them, leave the choice to the document's code page in
    // currentCodePage().
    default: return 0;
    }
}

const char *codePageName(int codePage)
{
    switch (codePage) {
    case 437: return "IBM437";
    case 850: return "IBM850";
    case 866: return "IBM866";
    case 874: return "windows-874";
    case 932: return "windows-31j";
    case 936: return "GBK";
    case 949: return "windows-949";
    case 950: return "Big5";
    case 1250: return "windows-1250";
    case 1251: return "windows-1251";
    case 1253: return "windows-1253";
    case 1254: return "windows-1254";
    case 1255: return "windows-1255";
    case 1256: return "windows-1256";
    case 1257: return "windows-1257";
    case 1258: return "windows-1258";
    case 10000: return "macintosh";
    case 65001: return "UTF-8";
    // 1252 has no name here because decode() handles it by itself. The \ansicpg branch turns every
    // page without a name into 1252, so \ansicpg1252 comes out right by that fallback.
    default: return nullptr;
    }
}

// Windows-1252, the code page of nearly every RTF document, decoded without a converter.
constexpr std::array<char16_t, 32> kCp1252High = {
    0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};

bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Font numbers beyond this many get no entry, and text that uses them names no family.
constexpr size_t kMaxFonts = 4096;
// Colours beyond this many are not kept, and text that refers to them gets no colour.
constexpr size_t kMaxColours = 4096;

// Characters that would break the document structure if inserted as text or that carry no
// text: control characters other than tab, paragraph separators, frame markers and object
// replacement characters.
bool isStructural(char16_t c)
{
    // The line separator 0x2028 is let through, since \line puts it into the text as a break
    // inside a paragraph.
    return (c < 0x20 && c != u'\t') || c == 0x2029 || c == 0xFDD0 || c == 0xFDD1 || c == 0xFFFC;
}

bool isCleanBodyText(const QString &text)
{
    for (QChar c : text) {
        const char16_t u = c.unicode();
        // Everything from 0x20 to 0x2028 passes on the range test alone, which settles nearly all
        // ordinary text without the call.
        if ((u < 0x20 || u >= 0x2029) && isStructural(u))
            return false;
    }
    return true;
}

QString cleanBodyText(QString text)
{
    text.removeIf([](QChar c) { return isStructural(c.unicode()); });
    return text;
}

// Where the text of a group goes: into the note, a font's name, the field's instruction, or
// nowhere. In a colour table only the control words and semicolons count.
enum class Dest : uint8_t { Body, FontTable, ColorTable, FieldInstruction, Ignore };

// RTF's default font size, 12 points, for text that names none.
constexpr int kDefaultSizeHalfPoints = 24;

// The character formatting in force. It is compared as a whole with the state of the pending run,
// and equal states continue that run. Sizes and shifts are whole half points, so the comparison is
// exact: 10.5 points is 21.
struct CharState
{
    // -1 until a font is chosen; charFormat() then names no family.
    int font = -1;
    int sizeHalfPoints = kDefaultSizeHalfPoints;
    int weight = 0;         // 0: not given
    int underline = QTextCharFormat::NoUnderline;
    int shiftHalfPoints = 0;
    int verticalAlignment = QTextCharFormat::AlignNormal;
    int foreground = 0; // colour table index; 0 is "automatic"
    int underlineColour = 0;
    bool bold = false;
    bool italic = false;
    bool strike = false;
    bool hidden = false;

    bool operator==(const CharState &) const = default;
};

// The state of one open brace. A nested group starts as a copy of the one around it, so
// formatting, link and destination are inherited, and popping the copy brings the outer values
// back.
struct Group
{
    CharState ch;
    QString href;
    int alignment = -1; // -1: not given
    int unicodeSkip = 1;
    Dest dest = Dest::Body;
    // An index stays good when m_stack grows and moves its groups, where a pointer would not.
    int fieldOwner = -1; // index of the enclosing field group
    QString fieldInstruction;
    // An instruction over the limit gives no link at all, not one with a target cut short.
    bool instructionTooLong = false;
    int fontEntry = -1; // the font table entry being read
};

struct FontEntry
{
    QString name;
    int codePage = 0;
    // Set by the semicolon that ends the entry; text after it no longer adds to the name.
    bool complete = false;
};

// Reads one document and is then used up, because m_p only moves forward. It keeps pointers into
// the bytes it is given, so these must outlive it.
class Parser
{
public:
    Parser(const QByteArray &data, const RtfReader::Limits &limits)
        : m_p(data.constData()), m_end(data.constData() + data.size()), m_limits(limits)
    {
    }

    std::unique_ptr<QTextDocument> run()
    {
        auto document = std::make_unique<QTextDocument>();
        // Building the text is no step the user could undo.
        document->setUndoRedoEnabled(false);
        m_cursor = QTextCursor(document.get());
        m_cursor.beginEditBlock(); // one edit: no layout work or change signals per run
        // looksLikeRtf() accepts the same leading characters. A space left here would count as
        // text outside the document group and end parse() at once.
        while (m_p < m_end && (*m_p == ' ' || *m_p == '\t' || *m_p == '\r' || *m_p == '\n'))
            ++m_p;
        parse();
        if (!m_stack.empty()) { // truncated: end with what was read
            flushText();
            flushRun();
            m_lastAlignment = top().alignment;
            m_stack.clear();
        }
        // Hidden text at the very end has no later character or break to trigger its placing.
        attachHidden();
        // No paragraph break follows the last paragraph, so its format is set here. The stack is
        // empty by now, and blockFormat() takes the alignment from m_lastAlignment.
        m_cursor.setBlockFormat(blockFormat());
        m_cursor.endEditBlock();
        // Lets go of the document before it is handed over.
        m_cursor = QTextCursor();
        document->setUndoRedoEnabled(true);
        document->setModified(false);
        return document;
    }

private:
    Group &top() { return m_stack.back(); }

    void parse()
    {
        while (m_p < m_end && !m_full) {
            const char c = *m_p++;
            switch (c) {
            case '{':
                flushText();
                // At the depth limit the nested group is passed over together with its closing
                // brace, so later braces still match the stack.
                if (int(m_stack.size()) >= m_limits.maxGroupDepth) {
                    skipGroupContent();
                } else {
                    m_stack.push_back(m_stack.empty() ? Group{} : top());
                    // A field inside another must not start with the outer one's instruction.
                    m_stack.back().fieldInstruction.clear();
                    m_stack.back().instructionTooLong = false;
                }
                m_ignorableNext = false;
                m_skipFallback = 0;
                break;
            case '}':
                flushText();
                popGroup();
                if (m_stack.empty())
                    return; // the document's own group is closed
                break;
            case '\\':
                controlSequence();
                if (m_stack.empty())
                    return; // a skipped destination took the document's own group
                break;
            case '\r':
            case '\n':
                // Line breaks in the RTF source are only layout. They do not flush the pending
                // bytes, so a character of two bytes may be split across lines.
                break;
            default:
                if (m_stack.empty())
                    return; // text outside the document group
                textByte(c);
                break;
            }
        }
    }

    void popGroup()
    {
        if (m_stack.empty())
            return;
        m_skipFallback = 0;
        // The replacement character belongs to the group being closed, so it must be added before
        // the pop.
        resolveHighSurrogate();
        // This is the document's own group. Its alignment is saved because run() formats the last
        // paragraph when no group is left to ask.
        if (m_stack.size() == 1) {
            flushRun();
            m_lastAlignment = top().alignment;
        }
        m_stack.pop_back();
    }

    // Skips the rest of the current group, including its closing brace, without reading it.
    void skipGroupContent()
    {
        // Counting braces instead of calling itself lets this pass any depth of nesting without
        // using stack.
        qint64 depth = 1;
        while (m_p < m_end) {
            const char c = *m_p++;
            if (c == '{') {
                ++depth;
            } else if (c == '}') {
                if (--depth == 0)
                    return;
            } else if (c == '\\' && m_p < m_end) {
                if (isLetter(*m_p)) {
                    std::string_view name;
                    qint64 value = 0;
                    bool hasValue = false;
                    // The word must be read whole, since the raw bytes after \bin may hold braces
                    // that are not structure.
                    readWord(name, value, hasValue);
                    if (name == "bin" && hasValue && value > 0)
                        skipBytes(value);
                } else {
                    // An escaped brace or backslash is stepped over, so it does not change the
                    // depth.
                    ++m_p;
                }
            }
        }
    }

    void skipBytes(qint64 count)
    {
        const qint64 left = m_end - m_p;
        // A count larger than what is left ends at m_end.
        m_p += std::min(count, left);
    }

    // Reads a control word's letters, its optional signed number and its delimiting space.
    void readWord(std::string_view &name, qint64 &value, bool &hasValue)
    {
        const char *start = m_p;
        while (m_p < m_end && isLetter(*m_p))
            ++m_p;
        // The name is cut at 32 characters, but every letter is consumed. All names in keywords()
        // are shorter, so a cut name matches none of them.
        name = std::string_view(start, size_t(std::min<qint64>(m_p - start, 32)));
        bool negative = false;
        // A minus sign belongs to the word only when a digit follows; in "\b-x" it is text.
        if (m_p < m_end && *m_p == '-' && m_p + 1 < m_end && isDigit(m_p[1])) {
            negative = true;
            ++m_p;
        }
        value = 0;
        hasValue = false;
        while (m_p < m_end && isDigit(*m_p)) {
            hasValue = true;
            // The value stops at INT_MAX while the remaining digits are still consumed, so they do
            // not turn up as text.
            if (value < INT_MAX)
                value = std::min<qint64>(value * 10 + (*m_p - '0'), INT_MAX);
            ++m_p;
        }
        if (negative)
            value = -value;
        // One space ends the word and is swallowed; a second one is text.
        if (m_p < m_end && *m_p == ' ')
            ++m_p;
    }

    void controlSequence()
    {
        if (m_p >= m_end)
            return;
        const char c = *m_p;
        if (!isLetter(c)) {
            ++m_p;
            controlSymbol(c);
            return;
        }
        std::string_view name;
        qint64 value = 0;
        bool hasValue = false;
        readWord(name, value, hasValue);
        if (m_stack.empty())
            return;
        const auto &table = keywords();
        const auto found = table.find(name);
        // \* applies to the next control word only, so it is taken and cleared here whatever that
        // word is.
        const bool ignorable = m_ignorableNext;
        m_ignorableNext = false;

        if (found != table.end() && found->second == Kw::U) {
            flushTextKeepingSurrogate();
            unicodeCharacter(value);
            return;
        }
        if (m_skipFallback > 0) {
            --m_skipFallback; // a control word in the fallback text counts as one character
            return;
        }
        // The bytes read so far belong to the state before this word, so they are decoded before
        // the word can change font, code page or destination.
        flushText();
        if (found == table.end()) {
            // An unknown word after \* names a destination that readers may skip, so its whole
            // group goes. popGroup() must follow, because skipGroupContent() has consumed the
            // closing brace. Without \* just the word is ignored and the text after it stays.
            if (ignorable) {
                skipGroupContent();
                popGroup();
            }
            return;
        }
        if (found->second == Kw::Uc) {
            top().unicodeSkip = int(std::clamp<qint64>(hasValue ? value : 1, 0, 16));
            return;
        }
        resolveHighSurrogate();
        keyword(found->second, value, hasValue, ignorable);
    }

    void controlSymbol(char c)
    {
        if (m_stack.empty())
            return;
        if (c == '\'') {
            int byte = -1;
            // A \'hh escape needs both hex digits; "\'e9" is the byte 14 * 16 + 9 = 233.
            if (m_end - m_p >= 2) {
                const int hi = hexDigitValue(uchar(m_p[0])), lo = hexDigitValue(uchar(m_p[1]));
                if (hi >= 0 && lo >= 0)
                    byte = hi * 16 + lo;
            }
            if (byte < 0) {
                // A broken escape swallows at most two bytes, never the structure after it.
                for (int i = 0; i < 2 && m_p < m_end && *m_p != '{' && *m_p != '}' && *m_p != '\\'; ++i)
                    ++m_p;
                return;
            }
            m_p += 2;
            // A whole \'hh escape counts as one fallback character.
            if (m_skipFallback > 0) {
                --m_skipFallback;
                return;
            }
            if (byte >= 0x20 || byte == '\t')
                appendByte(char(byte));
            return;
        }
        if (c == '*') {
            m_ignorableNext = true;
            return;
        }
        if (m_skipFallback > 0) {
            --m_skipFallback;
            return;
        }
        switch (c) {
        case '\\':
        case '{':
        case '}':
            // Added as a byte and not as a character, because it may be the second half of a pair:
            // in code page 932, \'83 followed by an escaped backslash is one character.
            appendByte(c);
            break;
        case '~':
            appendUnit(0x00A0);
            break;
        case '_':
            appendUnit(0x2011);
            break;
        case '\n':
        case '\r':
            // A backslash before a line break means \par. Before CR LF the CR makes the break and
            // parse() drops the LF, so only one paragraph ends.
            flushText();
            paragraphBreak();
            break;
        case '\t':
            appendUnit(u'\t');
            break;
        default: // \- optional hyphen, \| formula, \: index entry and the like
            break;
        }
    }

    // Carries out a known control word on the current group. controlSequence() has flushed the
    // pending text by then, so the change affects only what follows.
    void keyword(Kw kw, qint64 value, bool hasValue, bool ignorable)
    {
        // Both references point into m_stack, so a branch that calls popGroup() must not use them
        // afterwards.
        Group &g = top();
        CharState &ch = g.ch;
        // "\b" and "\b1" switch on, "\b0" switches off.
        const bool on = !hasValue || value != 0;
        const int param = int(std::clamp<qint64>(value, INT_MIN / 2, INT_MAX / 2));
        switch (kw) {
        case Kw::Fonttbl:
            g.dest = Dest::FontTable;
            g.fontEntry = -1;
            break;
        case Kw::Colortbl:
            g.dest = Dest::ColorTable;
            // -1 marks a component that was not given, which textByte() needs to tell the
            // automatic colour from black.
            m_colourRed = m_colourGreen = m_colourBlue = -1;
            break;
        case Kw::Field:
            g.fieldOwner = int(m_stack.size()) - 1;
            g.fieldInstruction.clear();
            g.instructionTooLong = false;
            // Text directly inside a field is neither instruction nor result, so it is dropped
            // until \fldrslt opens the body again. A field within a table or another ignored
            // destination leaves that as it is.
            if (g.dest == Dest::Body)
                g.dest = Dest::Ignore;
            break;
        case Kw::Fldinst:
            // An instruction outside a field, or one within a font or colour table, has nothing to
            // belong to, so its group is skipped.
            if (g.fieldOwner < 0 || g.dest == Dest::FontTable || g.dest == Dest::ColorTable) {
                skipGroupContent();
                popGroup();
            } else if (g.dest != Dest::FieldInstruction) {
                g.dest = Dest::FieldInstruction;
            }
            break;
        case Kw::Fldrslt:
            if (g.fieldOwner < 0) {
                skipGroupContent();
                popGroup();
            } else if (g.dest == Dest::Ignore || g.dest == Dest::Body) {
                // The owner is this group or one around it, so its index is valid while this group
                // is open. The instruction read so far decides the link, which therefore must
                // stand before the result.
                const Group &field = m_stack[size_t(g.fieldOwner)];
                if (!field.instructionTooLong) {
                    const QString target = RtfReader::hyperlinkTarget(field.fieldInstruction);
                    // The link is set on the result's own group, so nested groups inherit it and
                    // it ends with the closing brace. A field that gives no target keeps the link
                    // of the surrounding text.
                    if (!target.isEmpty())
                        g.href = target;
                }
                g.dest = Dest::Body;
            }
            break;
        case Kw::ListText:
            break; // its text is the visible marker of a list item
        case Kw::SkipDestination:
            skipGroupContent();
            popGroup();
            break;
        case Kw::Rtf:
        case Kw::Ansi:
            // This is only the starting point; an \ansicpg that follows replaces it.
            m_codePage = 1252;
            break;
        case Kw::Mac:
            m_codePage = 10000;
            break;
        case Kw::Pc:
            m_codePage = 437;
            break;
        case Kw::Pca:
            m_codePage = 850;
            break;
        case Kw::Ansicpg:
            m_codePage = codePageName(param) ? param : 1252;
            break;
        case Kw::Deff:
            m_defaultFont = param;
            // The open group takes the default font too, unless it has already chosen one.
            ch.font = ch.font < 0 ? param : ch.font;
            break;
        case Kw::F:
            if (g.dest == Dest::FontTable) {
                g.fontEntry = -1;
                // A full table still lets an entry it already has be opened again.
                if (m_fonts.count(param) || m_fonts.size() < kMaxFonts) {
                    g.fontEntry = param;
                    m_fonts[param]; // an entry, named by the text that follows
                }
            } else {
                ch.font = param;
            }
            break;
        case Kw::Fcharset:
            // The character set belongs to the entry opened by the last \f, so \f has to come
            // first.
            if (g.dest == Dest::FontTable && g.fontEntry >= 0)
                m_fonts[g.fontEntry].codePage = codePageOfCharset(param);
            break;
        case Kw::Red:
            m_colourRed = std::clamp(param, 0, 255);
            break;
        case Kw::Green:
            m_colourGreen = std::clamp(param, 0, 255);
            break;
        case Kw::Blue:
            m_colourBlue = std::clamp(param, 0, 255);
            break;
        case Kw::Plain:
            // Everything returns to its default, hidden text and underline included; only the font
            // comes from \deff.
            ch = CharState{};
            ch.font = m_defaultFont;
            break;
        case Kw::B:
            ch.bold = on;
            // charFormat() prefers an explicit weight to the bold flag, so a weight left here
            // would keep the text heavy after \b0.
            if (!on)
                ch.weight = 0;
            break;
        case Kw::Weight:
            ch.weight = std::clamp(param, 0, 1000);
            break;
        case Kw::I:
            ch.italic = on;
            break;
        case Kw::Ul:
            ch.underline = on ? QTextCharFormat::SingleUnderline : QTextCharFormat::NoUnderline;
            break;
        case Kw::UlNone:
            ch.underline = QTextCharFormat::NoUnderline;
            break;
        case Kw::UlDotted:
            ch.underline = on ? QTextCharFormat::DotLine : QTextCharFormat::NoUnderline;
            break;
        case Kw::UlDash:
            ch.underline = on ? QTextCharFormat::DashUnderline : QTextCharFormat::NoUnderline;
            break;
        case Kw::UlDashDot:
            ch.underline = on ? QTextCharFormat::DashDotLine : QTextCharFormat::NoUnderline;
            break;
        case Kw::UlDashDotDot:
            ch.underline = on ? QTextCharFormat::DashDotDotLine : QTextCharFormat::NoUnderline;
            break;
        case Kw::UlWave:
            ch.underline = on ? QTextCharFormat::WaveUnderline : QTextCharFormat::NoUnderline;
            break;
        case Kw::Strike:
            ch.strike = on;
            break;
        case Kw::Fs:
            // The value is in half points: \fs21 is 10.5 points. A missing, zero or negative size
            // falls back to 12 points, and the largest is 1638.
            ch.sizeHalfPoints = hasValue && param > 0 ? std::min(param, 3276) : kDefaultSizeHalfPoints;
            break;
        case Kw::Hidden:
            ch.hidden = on;
            break;
        case Kw::Up:
            // Without a number the shift is 6 half points, that is 3 points.
            ch.shiftHalfPoints = std::clamp(hasValue ? param : 6, 0, 3276);
            break;
        case Kw::Dn:
            ch.shiftHalfPoints = -std::clamp(hasValue ? param : 6, 0, 3276);
            break;
        case Kw::Super:
            ch.verticalAlignment = QTextCharFormat::AlignSuperScript;
            break;
        case Kw::Sub:
            ch.verticalAlignment = QTextCharFormat::AlignSubScript;
            break;
        case Kw::NoSuperSub:
            ch.verticalAlignment = QTextCharFormat::AlignNormal;
            break;
        case Kw::Cf:
            // A negative index is read as 0, the automatic colour.
            ch.foreground = std::max(param, 0);
            break;
        case Kw::Ulc:
            ch.underlineColour = std::max(param, 0);
            break;
        case Kw::Pard:
            // Only the alignment is reset; character formatting goes on across \pard.
            g.alignment = -1;
            break;
        case Kw::Ql:
            g.alignment = int(Qt::AlignLeft);
            break;
        case Kw::Qc:
            g.alignment = int(Qt::AlignHCenter);
            break;
        case Kw::Qr:
            g.alignment = int(Qt::AlignRight);
            break;
        case Kw::Qj:
            g.alignment = int(Qt::AlignJustify);
            break;
        case Kw::Par:
        case Kw::Row:
            // A table row becomes a paragraph with a tab after each cell: "a\cell b\cell\row"
            // reads as "a", tab, "b", tab.
            paragraphBreak();
            break;
        case Kw::Line:
            // A line separator breaks the line without starting a new paragraph, so alignment and
            // hidden text stay with the one paragraph.
            appendUnit(QChar::LineSeparator);
            break;
        case Kw::Tab:
        case Kw::Cell:
            appendUnit(u'\t');
            break;
        case Kw::Emdash: appendUnit(0x2014); break;
        case Kw::Endash: appendUnit(0x2013); break;
        case Kw::Lquote: appendUnit(0x2018); break;
        case Kw::Rquote: appendUnit(0x2019); break;
        case Kw::Ldblquote: appendUnit(0x201C); break;
        case Kw::Rdblquote: appendUnit(0x201D); break;
        case Kw::Bullet: appendUnit(0x2022); break;
        case Kw::Emspace: appendUnit(0x2003); break;
        case Kw::Enspace: appendUnit(0x2002); break;
        case Kw::Qmspace: appendUnit(0x2005); break;
        case Kw::Zwj: appendUnit(0x200D); break;
        case Kw::Zwnj: appendUnit(0x200C); break;
        case Kw::Zwbo: appendUnit(0x200B); break;
        case Kw::Zwnbo: appendUnit(0xFEFF); break;
        case Kw::Bin:
            // The bytes are raw data and may look like braces or control words, so they are passed
            // over unread.
            if (hasValue && value > 0)
                skipBytes(value);
            break;
        case Kw::U:
        case Kw::Uc:
            break; // handled before
        }
        (void)ignorable;
    }

    // ---- text ----

    void textByte(char c)
    {
        if (m_skipFallback > 0) {
            --m_skipFallback;
            return;
        }
        if (c == ';') {
            // A semicolon is a terminator only inside the two tables; anywhere else it falls
            // through and is text.
            const Dest dest = top().dest;
            if (dest == Dest::FontTable) {
                // The bytes of the name are still pending and must arrive before the entry is
                // closed, since appendString() adds nothing to a complete one.
                flushText();
                const int entry = top().fontEntry;
                if (entry >= 0 && m_fonts.count(entry))
                    m_fonts[entry].complete = true;
                return;
            }
            if (dest == Dest::ColorTable) {
                if (m_colours.size() >= kMaxColours)
                    return;
                // An entry with no components is the automatic colour. It is stored as an invalid
                // QColor to keep the numbering: "\colortbl;\red255;" makes red number 1, because
                // the first semicolon has already taken 0.
                if (m_colourRed < 0 && m_colourGreen < 0 && m_colourBlue < 0)
                    m_colours.push_back(QColor());
                else
                    m_colours.push_back(QColor(std::max(m_colourRed, 0), std::max(m_colourGreen, 0),
                                               std::max(m_colourBlue, 0)));
                m_colourRed = m_colourGreen = m_colourBlue = -1;
                return;
            }
        }
        if (c == '\t' || uchar(c) >= 0x20)
            appendByte(c);
    }

    int currentCodePage() const
    {
        // Within the font table the entry being read decides how its own name is decoded;
        // elsewhere the current font does. A font without a code page of its own leaves it to the
        // document.
        const Group &g = m_stack.back();
        int font = -1;
        if (g.dest == Dest::FontTable)
            font = g.fontEntry;
        else
            font = g.ch.font;
        if (font >= 0) {
            const auto it = m_fonts.find(font);
            if (it != m_fonts.end() && it->second.codePage != 0)
                return it->second.codePage;
        }
        return m_codePage;
    }

    void appendByte(char c)
    {
        // The code page is fixed with the first byte and holds for the whole batch. A waiting high
        // surrogate can no longer find its partner here, and it has to be placed ahead of these
        // bytes.
        if (m_pendingBytes.isEmpty()) {
            resolveHighSurrogate();
            m_pendingCodePage = currentCodePage();
        }
        m_pendingBytes.append(c);
    }

    QString decode(const QByteArray &bytes, int codePage)
    {
        if (codePage != 1252 && codePage != 0) {
            auto it = m_decoders.find(codePage);
            if (it == m_decoders.end()) {
                const char *name = codePageName(codePage);
                // A decoder that could not be made is stored as well, so a failed name is looked
                // up only once and the page is then read as 1252.
                it = m_decoders.emplace(codePage, name ? QStringDecoder(name) : QStringDecoder()).first;
            }
            if (it->second.isValid()) {
                // Each batch stands alone; half a character left over from the last one must not
                // run into this one.
                it->second.resetState();
                QString text = it->second.decode(bytes);
                // Some converters stand the control character SUB in for a byte they cannot map.
                text.replace(QChar(0x1A), QChar(0xFFFD));
                return text;
            }
        }
        // One byte gives exactly one character. Bytes 0x80 to 0x9F go through the table, 0x80
        // taking its first entry; all others equal their Unicode value, so 0xE9 is U+00E9.
        QString text(bytes.size(), Qt::Uninitialized);
        QChar *out = text.data();
        for (char byte : bytes) {
            const uchar b = uchar(byte);
            *out++ = QChar(b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : char16_t(b));
        }
        return text;
    }

    void flushTextKeepingSurrogate()
    {
        if (m_pendingBytes.isEmpty())
            return;
        const QString text = decode(m_pendingBytes, m_pendingCodePage);
        m_pendingBytes.clear();
        appendString(text);
    }

    // Passes on all text still held back, for callers about to change state or to add something
    // that must come after it.
    void flushText()
    {
        flushTextKeepingSurrogate();
        resolveHighSurrogate();
    }

    void unicodeCharacter(qint64 value)
    {
        if (value < 0)
            value += 65536;
        if (value >= 0 && value <= 0xFFFF) {
            const char16_t unit = char16_t(value);
            if (QChar::isHighSurrogate(unit)) {
                // A second high surrogate in a row shows that the first has no partner.
                resolveHighSurrogate();
                m_highSurrogate = unit;
            } else if (QChar::isLowSurrogate(unit)) {
                if (m_highSurrogate) {
                    const QChar pair[2] = {QChar(m_highSurrogate), QChar(unit)};
                    m_highSurrogate = 0;
                    appendString(QString(pair, 2));
                } else {
                    // A low surrogate with nothing before it cannot stand alone and becomes the
                    // replacement character.
                    appendString(QString(QChar(0xFFFD)));
                }
            } else {
                resolveHighSurrogate();
                if (unit >= 0x20 || unit == u'\t')
                    appendString(QString(QChar(unit)));
            }
        }
        // Set even when the value was out of range or a control character, as the fallback was
        // written all the same.
        m_skipFallback = top().unicodeSkip;
    }

    void resolveHighSurrogate()
    {
        // The partner did not come, so U+FFFD takes the place of the half that did.
        if (m_highSurrogate) {
            m_highSurrogate = 0;
            appendString(QString(QChar(0xFFFD)));
        }
    }

    void appendUnit(char16_t unit)
    {
        // Bytes read earlier come first, or the character would overtake them.
        flushText();
        appendString(QString(QChar(unit)));
    }

    void appendString(const QString &text)
    {
        if (m_stack.empty() || text.isEmpty())
            return;
        Group &g = top();
        switch (g.dest) {
        case Dest::Body:
            if (!isCleanBodyText(text)) {
                // This calls itself once at most: the cleaned text passes the test, or is empty
                // and returns at the top.
                appendString(cleanBodyText(text));
                return;
            }
            if (g.ch.hidden) {
                // Hidden text has a limit of its own and does not count towards maxCharacters. A
                // piece that does not fit is dropped whole.
                if (m_hidden.size() + text.size() <= m_limits.maxHiddenText)
                    m_hidden += text;
                return;
            }
            if (m_full)
                return;
            // Hidden text waiting here follows the last visible character, so it must be attached
            // before new text becomes the last.
            attachHidden();
            // The piece that reaches the limit is still kept whole: with a limit of 10 and 8
            // characters read, a piece of 5 gives 13.
            countCharacters(text.size());
            // A run has one format and one link, so a change in either writes the old run before
            // the new text starts another.
            if (!m_run.isEmpty() && (m_runState != g.ch || m_runHref != g.href))
                flushRun();
            if (m_run.isEmpty()) {
                m_runState = g.ch;
                m_runHref = g.href;
            }
            m_run += text;
            break;
        case Dest::FontTable:
            if (g.fontEntry >= 0) {
                FontEntry &font = m_fonts[g.fontEntry];
                // Text after the closing semicolon, or a piece that would make the name too long,
                // is left out.
                if (!font.complete && font.name.size() + text.size() <= m_limits.maxFontName)
                    font.name += text;
            }
            break;
        case Dest::FieldInstruction:
            if (g.fieldOwner >= 0 && size_t(g.fieldOwner) < m_stack.size()) {
                Group &field = m_stack[size_t(g.fieldOwner)];
                if (field.fieldInstruction.size() + text.size() > m_limits.maxFieldInstruction)
                    field.instructionTooLong = true;
                else
                    field.fieldInstruction += text;
            }
            break;
        case Dest::ColorTable:
        case Dest::Ignore:
            break;
        }
    }

    QTextCharFormat charFormat(const CharState &ch, const QString &href) const
    {
        QTextCharFormat format;
        if (ch.font >= 0) {
            // The table is consulted when the run is written. A font number without an entry, or
            // one whose name is blank, sets no family.
            const auto it = m_fonts.find(ch.font);
            if (it != m_fonts.end()) {
                const QString name = it->second.name.trimmed();
                if (!name.isEmpty())
                    RichTextAttributes::setFontFamily(format, name);
            }
        }
        if (ch.sizeHalfPoints > 0)
            format.setFontPointSize(ch.sizeHalfPoints / 2.0);
        // A given weight wins over the bold flag: weight 600 with \b stays 600 and does not become
        // 700.
        if (ch.weight > 0)
            format.setFontWeight(ch.weight);
        else if (ch.bold)
            format.setFontWeight(QFont::Bold);
        if (ch.italic)
            format.setFontItalic(true);
        if (ch.underline != QTextCharFormat::NoUnderline)
            format.setUnderlineStyle(QTextCharFormat::UnderlineStyle(ch.underline));
        if (ch.strike)
            format.setFontStrikeOut(true);
        if (ch.verticalAlignment != QTextCharFormat::AlignNormal)
            format.setVerticalAlignment(QTextCharFormat::VerticalAlignment(ch.verticalAlignment));
        if (ch.shiftHalfPoints != 0)
            RichTextAttributes::setBaselineOffsetPoints(format, ch.shiftHalfPoints / 2.0);
        // Index 0, an index outside the table and an automatic entry set no colour, so the text
        // keeps the one it is shown in by default.
        if (ch.foreground > 0 && size_t(ch.foreground) < m_colours.size() && m_colours[size_t(ch.foreground)].isValid())
            format.setForeground(m_colours[size_t(ch.foreground)]);
        if (ch.underlineColour > 0 && size_t(ch.underlineColour) < m_colours.size()
            && m_colours[size_t(ch.underlineColour)].isValid())
            format.setUnderlineColor(m_colours[size_t(ch.underlineColour)]);
        if (!href.isEmpty())
            RichTextAttributes::setLinkTarget(format, href);
        return format;
    }

    void flushRun()
    {
        if (m_run.isEmpty())
            return;
        // The format comes from the state saved with the run, because the current group may have
        // changed since.
        m_cursor.insertText(m_run, charFormat(m_runState, m_runHref));
        m_run.clear();
    }

    // Reading ends once the text holds as many characters as asked for.
    void countCharacters(qsizetype count)
    {
        m_characters += count;
        // A negative limit means none. m_full ends the loop in parse(), and run() then closes the
        // document as it does for truncated data.
        if (m_limits.maxCharacters >= 0 && m_characters >= m_limits.maxCharacters)
            m_full = true;
    }

    // Hidden text read since the last visible character goes onto that character, or onto the
    // paragraph when the paragraph has none yet.
    void attachHidden()
    {
        if (m_hidden.isEmpty())
            return;
        const RichTextAttributes::HiddenText hidden{RichTextAttributes::newHiddenTextKey(), m_hidden};
        m_hidden.clear();
        // The last character is still in the run, so the run is split there and that character
        // alone carries the hidden text: "abc" goes in as "ab" and then "c" with the extra
        // properties.
        if (!m_run.isEmpty()) {
            qsizetype last = m_run.size() - 1;
            // A surrogate pair is one character and must not be cut in two.
            if (last > 0 && m_run[last].isLowSurrogate() && m_run[last - 1].isHighSurrogate())
                --last;
            QTextCharFormat format = charFormat(m_runState, m_runHref);
            if (last > 0)
                m_cursor.insertText(m_run.left(last), format);
            RichTextAttributes::setHiddenTextAfter(format, hidden);
            m_cursor.insertText(m_run.mid(last), format);
            m_run.clear();
            return;
        }
        const int blockStart = m_cursor.block().position();
        // The run is already in the document, so the character before the cursor is selected there
        // instead, again as a whole pair. Staying behind blockStart keeps the selection inside
        // this paragraph.
        if (m_cursor.position() > blockStart) {
            QTextCursor previous = m_cursor;
            previous.setPosition(m_cursor.position() - 1, QTextCursor::KeepAnchor);
            if (previous.selectedText().front().isLowSurrogate() && m_cursor.position() - 2 >= blockStart)
                previous.setPosition(m_cursor.position() - 2, QTextCursor::KeepAnchor);
            QTextCharFormat format;
            RichTextAttributes::setHiddenTextAfter(format, hidden);
            // Merging adds the hidden text and leaves the rest of the character's format as it is.
            previous.mergeCharFormat(format);
            return;
        }
        // The paragraph is still empty. The text waits here until blockFormat() writes it at the
        // paragraph's end.
        if (m_blockHidden)
            m_blockHidden->text += hidden.text;
        else
            m_blockHidden = hidden;
    }

    QTextBlockFormat blockFormat() const
    {
        QTextBlockFormat format;
        const int alignment = m_stack.empty() ? m_lastAlignment : top_const().alignment;
        // Without a given alignment the property stays unset, which differs from storing left.
        if (alignment >= 0)
            format.setAlignment(Qt::Alignment(alignment));
        if (m_blockHidden)
            RichTextAttributes::setHiddenTextAtStart(format, *m_blockHidden);
        return format;
    }

    const Group &top_const() const { return m_stack.back(); }

    void paragraphBreak()
    {
        // A break inside a table, an instruction or ignored text is no paragraph of the note.
        if (m_stack.empty() || top().dest != Dest::Body)
            return;
        if (top().ch.hidden) { // a hidden paragraph mark belongs to the hidden text
            if (m_hidden.size() < m_limits.maxHiddenText)
                m_hidden += u'\n';
            return;
        }
        if (m_full)
            return;
        // This has to come before blockFormat() is called, as it may leave hidden text for the
        // paragraph itself.
        attachHidden();
        countCharacters(1);
        flushRun();
        // RTF applies the paragraph settings in force at the closing \par, so the format goes on
        // the paragraph that ends here.
        m_cursor.setBlockFormat(blockFormat());
        m_blockHidden.reset();
        // The new paragraph starts with an empty block format, so neither alignment nor hidden
        // text carries over; its own is set when it ends. Its character format leaves the link
        // out.
        m_cursor.insertBlock(QTextBlockFormat(), charFormat(top().ch, QString()));
    }

    const char *m_p;
    const char *m_end;
    RtfReader::Limits m_limits;
    // The first element is the document's own group and the last is the innermost open one.
    std::vector<Group> m_stack;
    QTextCursor m_cursor;

    // Keyed by the number that \f gives, which need not be consecutive.
    std::map<int, FontEntry> m_fonts;
    std::vector<QColor> m_colours;
    int m_colourRed = -1, m_colourGreen = -1, m_colourBlue = -1;
    int m_defaultFont = -1;
    int m_codePage = 1252;
    int m_lastAlignment = -1;
    // Made when a code page is first needed, then reused with its state reset.
    std::map<int, QStringDecoder> m_decoders;

    // Set by \* and used up by the next control word or opening brace.
    bool m_ignorableNext = false;
    int m_skipFallback = 0;
    // The first half of a pair waiting for its second; 0 when none is.
    char16_t m_highSurrogate = 0;
    // Undecoded bytes. They are collected because a character may be spread over two \'hh escapes,
    // which only decode together.
    QByteArray m_pendingBytes;
    int m_pendingCodePage = 1252;

    // Decoded text not yet in the document, all of it in the format of m_runState and m_runHref.
    QString m_run;
    CharState m_runState;
    QString m_runHref;
    QString m_hidden; // hidden text not yet placed
    qsizetype m_characters = 0;
    bool m_full = false; // as many characters as asked for are read
    std::optional<RichTextAttributes::HiddenText> m_blockHidden; // the current paragraph's opening hidden text
};

} // namespace

namespace RtfReader {

bool looksLikeRtf(const QByteArray &data)
{
    qsizetype i = 0;
    while (i < data.size() && (data[i] == ' ' || data[i] == '\t' || data[i] == '\r' || data[i] == '\n'))
        ++i;
    // Data too short for these five bytes compares unequal, so empty input is no RTF.
    return data.mid(i, 5) == "{\\rtf";
}

std::unique_ptr<QTextDocument> read(const QByteArray &data, const Limits &limits)
{
    // Only data without the RTF opening gives null; RTF that is cut short still gives a document
    // with what was read.
    if (!looksLikeRtf(data))
        return nullptr;
    Parser parser(data, limits);
    return parser.run();
}

QString hyperlinkTarget(const QString &instruction)
{
    // Field instruction syntax: HYPERLINK ["target"] [\l "bookmark"] [\o "tip"] [\t "frame"] [\m] [\n]
    const QString text = instruction.trimmed();
    qsizetype i = 0;
    const qsizetype n = text.size();
    auto skipSpaces = [&] {
        while (i < n && text[i].isSpace())
            ++i;
    };
    auto argument = [&]() -> QString {
        skipSpaces();
        QString value;
        if (i < n && text[i] == u'"') {
            ++i;
            while (i < n && text[i] != u'"') {
                // A backslash escapes only a quote or another backslash; before any other
                // character it is kept as part of the value.
                if (text[i] == u'\\' && i + 1 < n && (text[i + 1] == u'"' || text[i + 1] == u'\\'))
                    ++i;
                value += text[i++];
            }
            // With the closing quote missing this steps one past the end, which the bounds tests
            // before each access allow for.
            ++i; // closing quote
        } else {
            while (i < n && !text[i].isSpace())
                value += text[i++];
        }
        return value;
    };
    const qsizetype keywordEnd = [&] {
        qsizetype j = 0;
        while (j < n && !text[j].isSpace())
            ++j;
        return j;
    }();
    // Other field types give an empty target, and \fldrslt then sets no link.
    if (text.left(keywordEnd).compare(QLatin1String("HYPERLINK"), Qt::CaseInsensitive) != 0)
        return QString();
    i = keywordEnd;
    QString target, bookmark;
    while (true) {
        skipSpaces();
        if (i >= n)
            break;
        if (text[i] == u'\\' && i + 1 < n && text[i + 1].isLetter()) {
            const QChar sw = text[i + 1].toLower();
            i += 2;
            // \o and \t take an argument that must be read and dropped, or a tip would be mistaken
            // for the target. Switches not named here take none.
            if (sw == u'l')
                bookmark = argument();
            else if (sw == u'o' || sw == u't')
                argument();
            continue;
        }
        const QString value = argument();
        // The first argument that belongs to no switch is the target; later ones are ignored.
        if (target.isEmpty())
            target = value;
    }
    // "a.html" with \l "top" gives "a.html#top", and \l alone gives "#top", a place in the same
    // document.
    if (!bookmark.isEmpty())
        target += u'#' + bookmark;
    return RichTextAttributes::storedLinkTarget(target);
}

} // namespace RtfReader

#pragma once
#include <QAbstractButton>
#include <QFont>
#include <QString>
#include <optional>

// The application's push button, drawn in the window's scheme: `bordered` is a quiet filled
// capsule with a hairline, `prominent` is filled with the accent colour. An optional symbol sits
// before or after the title. `borderless` is the title and symbol alone, brightening on hover.
class NolvarisButton : public QAbstractButton
{
    Q_OBJECT
public:
    enum class Style { bordered, prominent, borderless };
    enum class Size { small, regular, large };

    NolvarisButton(const QString &title, const QString &symbol, Style style, Size size, QWidget *parent = nullptr);

    void setSymbolAfterTitle(bool after) { m_symbolAfter = after; updateGeometry(); }
    void setSymbolSize(double points) { m_symbolSize = points; updateGeometry(); }
    QString symbolName() const { return m_symbol; }
    void setSymbol(const QString &symbol) { m_symbol = symbol; updateGeometry(); update(); }
    Style style() const { return m_style; }
    // A bordered button tinted with the accent colour.
    void setTinted(bool tinted) { m_tinted = tinted; update(); }
    bool isTinted() const { return m_tinted; }
    // A title font of its own in place of the size's; the button grows with it.
    void setTitleFont(const QFont &font)
    {
        m_titleFont = font;
        updateGeometry();
        update();
    }
    // A bordered button whose action removes something: its title and symbol in red.
    void setDestructive(bool destructive) { m_destructive = destructive; update(); }
    bool isDestructive() const { return m_destructive; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    bool m_keyboardFocus = false;
    QFont titleFont() const;
    int controlHeight() const;

    QString m_symbol;
    Style m_style;
    Size m_size;
    bool m_symbolAfter = false;
    bool m_tinted = false;
    bool m_destructive = false;
    double m_symbolSize = 0;
    std::optional<QFont> m_titleFont;
};

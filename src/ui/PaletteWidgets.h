#pragma once
#include <QLabel>
#include <QPalette>
#include <QString>
#include <QWidget>

// The widget kit that follows the palette by colour role (receipts, timelines): symbols, labels made of a
// symbol and a title, summary cards, and the view that stands in for missing content.
namespace PaletteWidgets {

// A symbol painted in the widget's current palette colour for `role`, so it follows the appearance.
class SymbolView : public QWidget
{
    Q_OBJECT
public:
    SymbolView(const QString &symbol, double points, QPalette::ColorRole role, QWidget *parent = nullptr);
    void setAccent(bool accent) { m_accent = accent; update(); }
    QString symbol() const { return m_symbol; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QString m_symbol;
    double m_points;
    QPalette::ColorRole m_role;
    bool m_accent = false;
};

// A title beside its symbol.
class SymbolLabel : public QWidget
{
    Q_OBJECT
public:
    SymbolLabel(const QString &title, const QString &symbol, const QFont &font, QPalette::ColorRole role,
                QWidget *parent = nullptr);
    QLabel *text() const { return m_text; }
    SymbolView *symbolView() const { return m_symbol; }

private:
    SymbolView *m_symbol;
    QLabel *m_text;
};

// A large symbol, a title and a description, centred in the space it is given.
class UnavailableView : public QWidget
{
    Q_OBJECT
public:
    UnavailableView(const QString &symbol, const QString &title, const QString &description, QWidget *parent = nullptr);
    void setContent(const QString &symbol, const QString &title, const QString &description);
    QString title() const { return m_title->text(); }
    QString description() const { return m_description->text(); }
    QString symbol() const { return m_symbol->symbol(); }

private:
    SymbolView *m_symbol;
    QLabel *m_title;
    QLabel *m_description;
};

// A summary figure on a rounded card: its title with a symbol, and the value below it.
class SummaryCard : public QWidget
{
    Q_OBJECT
public:
    SummaryCard(const QString &title, const QString &symbol, QWidget *parent = nullptr);
    void setTitle(const QString &title);
    void setValue(const QString &value);
    QString title() const;
    QString value() const;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SymbolLabel *m_title;
    QLabel *m_value;
};

// A label in the quieter text colour.
QLabel *secondaryLabel(const QString &text, const QFont &font, QWidget *parent = nullptr);

} // namespace PaletteWidgets

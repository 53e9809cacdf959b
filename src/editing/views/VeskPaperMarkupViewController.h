#pragma once
#include "editing/PaperMarkup.h"

#include <QImage>
#include <QPointer>
#include <QWidget>
#include <memory>

class MarkupCanvas;
class MarkupToolbar;

// A second way of marking up a picture beside the markup editor: a bar of the markup tools on top and,
// 12 points below it and centred across, an editable markup canvas of the picture at its fitted size
// (editing::paperMarkupFittedSize), at least 12 points above the bottom edge. The surface is built
// when the widget is first polished (shown, or laid out by its parent); until then only the picture is
// set. The markup lives in memory only. Nothing in the application shows one: a caller gives it a
// picture and places it.
class VeskPaperMarkupViewController final : public QWidget
{
    Q_OBJECT
public:
    explicit VeskPaperMarkupViewController(const QImage &sourceImage, QWidget *parent = nullptr);
    ~VeskPaperMarkupViewController() override;

    const QImage &sourceImage() const { return m_sourceImage; }
    // None until the surface is built.
    const editing::PaperMarkup *paperMarkup() const { return m_paperMarkup.get(); }
    MarkupCanvas *paperViewController() const { return m_paperViewController; }
    MarkupToolbar *toolbarViewController() const { return m_toolbarViewController; }

    bool isViewLoaded() const { return m_paperMarkup != nullptr; }
    void loadViewIfNeeded();

protected:
    bool event(QEvent *event) override;

private:
    void viewDidLoad();

    QImage m_sourceImage;
    std::unique_ptr<editing::PaperMarkup> m_paperMarkup;
    QPointer<MarkupCanvas> m_paperViewController;
    QPointer<MarkupToolbar> m_toolbarViewController;
};

#pragma once
#include <QList>
#include <QRectF>

// The visible frames (work areas) of the connected screens, in the platform's order.
class ScreenGeometrySource
{
public:
    virtual ~ScreenGeometrySource() = default;
    virtual QList<QRectF> visibleFrames() const = 0;
};

// The screens Qt knows, each as its available geometry.
class QtScreenGeometrySource final : public ScreenGeometrySource
{
public:
    QList<QRectF> visibleFrames() const override;
};

// A fixed list of screens, for tests.
class FixedScreenGeometrySource final : public ScreenGeometrySource
{
public:
    explicit FixedScreenGeometrySource(QList<QRectF> frames = {}) : m_frames(std::move(frames)) {}
    void setFrames(QList<QRectF> frames) { m_frames = std::move(frames); }
    QList<QRectF> visibleFrames() const override { return m_frames; }

private:
    QList<QRectF> m_frames;
};

#include "platform/models/FaceDetector.h"

#include "platform/ModelFiles.h"
#include "platform/models/ImageTensor.h"
#include "platform/models/OnnxNetPool.h"
#include "platform/VeskLog.h"

#include <opencv2/imgproc.hpp>
#include <array>
#include <cmath>

namespace {
constexpr int kInputSize = 256;
constexpr float kBlendOverlap = 0.3f;
// A box with at least this share of its area inside a stronger face's box is part of that face (an eye, the
// mouth): one face gives one record.
constexpr float kInsideShare = 0.5f;

class UnavailableFaceDetector : public FaceDetector
{
public:
    bool isAvailable() const override { return false; }
    std::vector<DetectedFace> detect(const QImage &) const override { return {}; }
};

// A candidate in picture pixels (origin at the upper left).
struct Candidate
{
    float score;
    // centre x, centre y, width, height, then six key points (x, y).
    std::array<float, 16> geometry;
};

float overlap(const Candidate &a, const Candidate &b)
{
    const float ax0 = a.geometry[0] - a.geometry[2] / 2, ax1 = a.geometry[0] + a.geometry[2] / 2;
    const float ay0 = a.geometry[1] - a.geometry[3] / 2, ay1 = a.geometry[1] + a.geometry[3] / 2;
    const float bx0 = b.geometry[0] - b.geometry[2] / 2, bx1 = b.geometry[0] + b.geometry[2] / 2;
    const float by0 = b.geometry[1] - b.geometry[3] / 2, by1 = b.geometry[1] + b.geometry[3] / 2;
    const float inner = std::max(0.f, std::min(ax1, bx1) - std::max(ax0, bx0)) * std::max(0.f, std::min(ay1, by1) - std::max(ay0, by0));
    const float uni = a.geometry[2] * a.geometry[3] + b.geometry[2] * b.geometry[3] - inner;
    return uni > 0 ? inner / uni : 0;
}

// Runs the network on one square window of the picture (side `side` at `origin`, padded with black beyond the
// picture) and appends the candidates in picture pixels.
void detectInWindow(cv::dnn::Net &net, const cv::Mat &rgb, cv::Point origin, int side, std::vector<Candidate> &out)
{
    cv::Mat window(side, side, CV_8UC3, cv::Scalar(0, 0, 0));
    const cv::Rect inside = cv::Rect(origin, cv::Size(side, side)) & cv::Rect(0, 0, rgb.cols, rgb.rows);
    if (inside.empty())
        return;
    rgb(inside).copyTo(window(cv::Rect(inside.tl() - origin, inside.size())));
    cv::Mat resized;
    cv::resize(window, resized, cv::Size(kInputSize, kInputSize), 0, 0, side > kInputSize ? cv::INTER_AREA : cv::INTER_LINEAR);
    cv::Mat input;
    resized.convertTo(input, CV_32F, 1.0 / 127.5, -1.0);
    const int sizes[4] = {1, kInputSize, kInputSize, 3};
    net.setInput(cv::Mat(4, sizes, CV_32F, input.data));
    std::vector<cv::Mat> outputs;
    net.forward(outputs, std::vector<cv::String>{"Identity:0", "Identity_1:0", "Identity_2:0", "Identity_3:0"});
    if (outputs.size() != 4)
        return;
    const float scale = float(side) / kInputSize;
    const struct { int cells, anchors; } layers[2] = {{16, 2}, {8, 6}};
    for (int layer = 0; layer < 2; ++layer) {
        const float *scores = outputs[layer].ptr<float>();
        const float *boxes = outputs[layer + 2].ptr<float>();
        const int cells = layers[layer].cells, anchors = layers[layer].anchors;
        for (int i = 0; i < cells * cells * anchors; ++i) {
            const float raw = std::clamp(scores[i], -80.f, 80.f);
            const float score = 1.f / (1.f + std::exp(-raw));
            if (score < BlazeFaceDetector::minimumConfidence)
                continue;
            const int cell = i / anchors;
            const float anchorX = (float(cell % cells) + 0.5f) / cells * kInputSize;
            const float anchorY = (float(cell / cells) + 0.5f) / cells * kInputSize;
            const float *b = boxes + size_t(i) * 16;
            Candidate c{score, {}};
            c.geometry[0] = origin.x + (anchorX + b[0]) * scale;
            c.geometry[1] = origin.y + (anchorY + b[1]) * scale;
            c.geometry[2] = b[2] * scale;
            c.geometry[3] = b[3] * scale;
            for (int k = 0; k < 6; ++k) {
                c.geometry[4 + 2 * k] = origin.x + (anchorX + b[4 + 2 * k]) * scale;
                c.geometry[5 + 2 * k] = origin.y + (anchorY + b[5 + 2 * k]) * scale;
            }
            if (c.geometry[2] > 1 && c.geometry[3] > 1)
                out.push_back(c);
        }
    }
}

// The share of a's area that lies inside b.
float shareInside(const Candidate &a, const Candidate &b)
{
    const float ax0 = a.geometry[0] - a.geometry[2] / 2, ax1 = a.geometry[0] + a.geometry[2] / 2;
    const float ay0 = a.geometry[1] - a.geometry[3] / 2, ay1 = a.geometry[1] + a.geometry[3] / 2;
    const float bx0 = b.geometry[0] - b.geometry[2] / 2, bx1 = b.geometry[0] + b.geometry[2] / 2;
    const float by0 = b.geometry[1] - b.geometry[3] / 2, by1 = b.geometry[1] + b.geometry[3] / 2;
    const float inner = std::max(0.f, std::min(ax1, bx1) - std::max(ax0, bx0)) * std::max(0.f, std::min(ay1, by1) - std::max(ay0, by0));
    const float area = a.geometry[2] * a.geometry[3];
    return area > 0 ? inner / area : 0;
}

// Faces best first, without those lying mostly inside a stronger one.
std::vector<Candidate> withoutPartsOfStrongerFaces(std::vector<Candidate> faces)
{
    std::stable_sort(faces.begin(), faces.end(), [](const Candidate &a, const Candidate &b) { return a.score > b.score; });
    std::vector<Candidate> kept;
    for (const Candidate &face : faces)
        if (std::none_of(kept.cbegin(), kept.cend(),
                         [&](const Candidate &stronger) { return shareInside(face, stronger) >= kInsideShare; }))
            kept.push_back(face);
    return kept;
}

// Overlapping candidates become one face: the score-weighted mean of their geometry with the best score.
std::vector<Candidate> blend(std::vector<Candidate> candidates)
{
    std::sort(candidates.begin(), candidates.end(), [](const Candidate &a, const Candidate &b) { return a.score > b.score; });
    std::vector<bool> used(candidates.size(), false);
    std::vector<Candidate> faces;
    for (size_t i = 0; i < candidates.size(); ++i) {
        if (used[i])
            continue;
        std::array<double, 16> sum{};
        double weight = 0;
        for (size_t j = i; j < candidates.size(); ++j) {
            if (used[j] || (j != i && overlap(candidates[i], candidates[j]) < kBlendOverlap))
                continue;
            used[j] = true;
            for (size_t k = 0; k < 16; ++k)
                sum[k] += candidates[j].geometry[k] * candidates[j].score;
            weight += candidates[j].score;
        }
        Candidate face{candidates[i].score, {}};
        for (size_t k = 0; k < 16; ++k)
            face.geometry[k] = float(sum[k] / weight);
        faces.push_back(face);
    }
    return faces;
}
// Whether a box holds ink on paper rather than a face: nearly all of its pixels within 16 grey levels of one of two
// levels far apart. On a picture of text the network finds a "face" in a glyph now and then, just above its
// threshold; a face, even against a plain background, has the many middle tones of skin and shade.
bool holdsInkOnPaper(const cv::Mat &rgb, const cv::Rect &box)
{
    constexpr int kWindow = 16;
    constexpr int kApart = 128;
    constexpr double kShare = 0.82;
    std::array<int, 257> below{}; // below[v]: the pixels darker than grey level v
    std::array<int, 256> levels{};
    for (int y = box.y; y < box.y + box.height; ++y) {
        const uchar *pixel = rgb.ptr<uchar>(y) + size_t(box.x) * 3;
        for (int x = 0; x < box.width; ++x, pixel += 3)
            ++levels[size_t((pixel[0] * 11 + pixel[1] * 16 + pixel[2] * 5) / 32)];
    }
    for (size_t v = 0; v < 256; ++v)
        below[v + 1] = below[v] + levels[v];
    const int total = below[256];
    const auto around = [&below](int level) {
        return below[size_t(std::min(255, level + kWindow) + 1)] - below[size_t(std::max(0, level - kWindow))];
    };
    int first = 0, firstCount = -1;
    for (int level = 0; level < 256; ++level)
        if (around(level) > firstCount) {
            firstCount = around(level);
            first = level;
        }
    // The second level: the most pixels beyond the first one's window, counted at least kApart away.
    int secondCount = 0;
    for (int level = 0; level < 256; ++level)
        if (std::abs(level - first) >= kApart)
            secondCount = std::max(secondCount, around(level));
    return total > 0 && firstCount + secondCount >= kShare * total;
}

} // namespace

std::shared_ptr<FaceDetector> FaceDetector::shared()
{
    static const std::shared_ptr<FaceDetector> instance = []() -> std::shared_ptr<FaceDetector> {
        const QString path = ModelFiles::locate(QString::fromLatin1(BlazeFaceDetector::fileName));
        if (!path.isEmpty()) {
            if (auto detector = BlazeFaceDetector::load(path))
                return detector;
            VeskLog(QStringLiteral("Analysis model unreadable: ") + path);
        }
        return std::make_shared<UnavailableFaceDetector>();
    }();
    return instance;
}

std::shared_ptr<BlazeFaceDetector> BlazeFaceDetector::load(const QString &path)
{
    auto nets = OnnxNetPool::load(path);
    if (!nets)
        return nullptr;
    auto detector = std::make_shared<BlazeFaceDetector>();
    detector->m_nets = std::move(nets);
    return detector;
}

std::vector<DetectedFace> BlazeFaceDetector::detect(const QImage &image) const
{
    if (image.isNull() || image.width() < 8 || image.height() < 8)
        return {};
    // Boxes are normalised, so a very large picture is read at a bounded size.
    const cv::Mat rgb = ImageTensor::rgbMat(ImageTensor::limitedTo(image, 2048));
    std::vector<Candidate> candidates;
    try {
        auto lease = m_nets->borrow();
        if (!lease.valid())
            return {};
        const int side = std::max(rgb.cols, rgb.rows);
        detectInWindow(*lease, rgb, {0, 0}, side, candidates);
        // Quarters of 60 % of the longer side, overlapping in the middle, for faces too small for the whole view.
        const int quarter = int(std::ceil(side * 0.6));
        if (quarter >= 2 * kInputSize / 3) {
            for (const int y : {0, std::max(0, rgb.rows - quarter)})
                for (const int x : {0, std::max(0, rgb.cols - quarter)})
                    detectInWindow(*lease, rgb, {x, y}, quarter, candidates);
        }
    } catch (const cv::Exception &) {
        return {};
    }
    const double width = rgb.cols, height = rgb.rows;
    std::vector<DetectedFace> faces;
    for (const Candidate &c : withoutPartsOfStrongerFaces(blend(std::move(candidates)))) {
        const QRectF pixels = QRectF(c.geometry[0] - c.geometry[2] / 2, c.geometry[1] - c.geometry[3] / 2, c.geometry[2], c.geometry[3])
                                  .intersected(QRectF(0, 0, width, height));
        if (pixels.isEmpty())
            continue;
        const cv::Rect inside = cv::Rect(int(pixels.left()), int(pixels.top()), int(std::ceil(pixels.width())),
                                         int(std::ceil(pixels.height())))
            & cv::Rect(0, 0, rgb.cols, rgb.rows);
        if (inside.empty() || holdsInkOnPaper(rgb, inside))
            continue;
        DetectedFace face;
        face.box = QRectF(pixels.x() / width, 1.0 - pixels.bottom() / height, pixels.width() / width, pixels.height() / height);
        face.confidence = c.score;
        for (int k = 0; k < 6; ++k)
            face.keyPoints[size_t(k)] = QPointF(c.geometry[4 + 2 * k] / width, 1.0 - c.geometry[5 + 2 * k] / height);
        faces.push_back(face);
    }
    std::sort(faces.begin(), faces.end(), [](const DetectedFace &a, const DetectedFace &b) {
        return a.box.center().x() != b.box.center().x() ? a.box.center().x() < b.box.center().x()
                                                        : a.box.center().y() > b.box.center().y();
    });
    return faces;
}

/*
 * Names the objects in a picture from the peaks of a network's class heatmaps. classify() runs the
 * picture through heatmaps(), reduces each class's map to its highest value in classPeaks(), and
 * lets labelsOf() calibrate, filter, sort and cap the result. A picture that is too small or a
 * failed network run gives an empty vector that passes through these steps, so the caller sees it
 * as no labels.
 */
#include "platform/models/ImageLabeler.h"

#include "platform/ModelFiles.h"
#include "platform/models/ImageTensor.h"
#include "platform/models/OnnxNetPool.h"
#include "platform/VeskLog.h"

#include <opencv2/imgproc.hpp>
#include <cmath>

namespace {
// Takes the labeler's place when the model is missing or does not load, so shared() still answers
// an object.
class UnavailableImageLabeler : public ImageLabeler
{
public:
    bool isAvailable() const override { return false; }
    std::vector<ImageLabel> classify(const QImage &) const override { return {}; }
};
} // namespace

std::shared_ptr<ImageLabeler> ImageLabeler::shared()
{
    // The choice is made once per process; a model file added later is not noticed.
    static const std::shared_ptr<ImageLabeler> instance = []() -> std::shared_ptr<ImageLabeler> {
        const QString path = ModelFiles::locate(QString::fromLatin1(CocoObjectLabeler::fileName));
        if (!path.isEmpty()) {
            if (auto labeler = CocoObjectLabeler::load(path))
                return labeler;
            VeskLog(QStringLiteral("Analysis model unreadable: ") + path);
        }
        return std::make_shared<UnavailableImageLabeler>();
    }();
    return instance;
}

const QStringList &CocoObjectLabeler::classNames()
{
    // The position in this list is the network's channel number. Reordering it would mislabel
    // pictures without any error, and changing its length makes heatmaps() refuse the network's
    // output.
    static const QStringList names = {
        "person", "bicycle", "car", "motorcycle", "airplane", "bus", "train", "truck", "boat", "traffic_light",
        "fire_hydrant", "stop_sign", "parking_meter", "bench", "bird", "cat", "dog", "horse", "sheep", "cow",
        "elephant", "bear", "zebra", "giraffe", "backpack", "umbrella", "handbag", "tie", "suitcase", "frisbee",
        "skis", "snowboard", "sports_ball", "kite", "baseball_bat", "baseball_glove", "skateboard", "surfboard",
        "tennis_racket", "bottle", "wine_glass", "cup", "fork", "knife", "spoon", "bowl", "banana", "apple",
        "sandwich", "orange", "broccoli", "carrot", "hot_dog", "pizza", "donut", "cake", "chair", "couch",
        "potted_plant", "bed", "dining_table", "toilet", "tv", "laptop", "mouse", "remote", "keyboard",
        "cell_phone", "microwave", "oven", "toaster", "sink", "refrigerator", "book", "clock", "vase", "scissors",
        "teddy_bear", "hair_drier", "toothbrush"};
    return names;
}

std::shared_ptr<CocoObjectLabeler> CocoObjectLabeler::load(const QString &path)
{
    auto nets = OnnxNetPool::load(path);
    if (!nets)
        return nullptr;
    auto labeler = std::make_shared<CocoObjectLabeler>();
    labeler->m_nets = std::move(nets);
    return labeler;
}

float CocoObjectLabeler::calibrated(float rawPeak)
{
    // The negated test sends NaN to 0 as well as zero and negative peaks.
    if (!(rawPeak > 0))
        return 0;
    const float raw = std::min(rawPeak, 1.0f);
    // Two straight lines that meet at the boundary: a raw 0.14 gives 0.14 * 0.06 / 0.28 = 0.03,
    // and a raw 0.64 gives 0.06 + 0.36 * 0.94 / 0.72 = 0.53. A raw 1 gives 1.
    if (raw <= rawBoundary)
        return raw * (minimumConfidence / rawBoundary);
    return minimumConfidence + (raw - rawBoundary) * ((1.0f - minimumConfidence) / (1.0f - rawBoundary));
}

std::vector<float> CocoObjectLabeler::heatmaps(const QImage &image) const
{
    if (image.isNull() || image.width() < 2 || image.height() < 2)
        return {};
    cv::Mat resized;
    // The picture is stretched to the square input without keeping its aspect ratio, so nothing is
    // cropped or padded. A 4096x3072 picture is first reduced to 2048x1536, which bounds the RGB
    // copy made for OpenCV.
    cv::resize(ImageTensor::rgbMat(ImageTensor::limitedTo(image, 2048)), resized, cv::Size(inputSize, inputSize), 0, 0, cv::INTER_AREA);
    static const float zero[3] = {0, 0, 0};
    // A zero mean and a scale of 1 hand the network plain values from 0 to 255.
    const cv::Mat blob = ImageTensor::nchwBlob(resized, zero, 1.0f);
    try {
        auto lease = m_nets->borrow();
        if (!lease.valid())
            return {};
        lease->setInput(blob);
        const cv::Mat out = lease->forward();
        // One channel per class name is what lets classPeaks() cut the values into equal planes,
        // and the flat copy below needs them in one unbroken run.
        if (out.dims != 4 || out.size[1] != int(classNames().size()) || !out.isContinuous())
            return {};
        const float *values = out.ptr<float>();
        return std::vector<float>(values, values + out.total());
    } catch (const cv::Exception &) {
        return {};
    }
}

std::vector<float> CocoObjectLabeler::classPeaks(const QImage &image) const
{
    const std::vector<float> maps = heatmaps(image);
    if (maps.empty())
        return {};
    const size_t classes = size_t(classNames().size());
    // With 128x128 maps a plane is 16384 values, and class c fills the range from c * plane up to
    // (c + 1) * plane. The maps are not empty here, so each range has a maximum.
    const size_t plane = maps.size() / classes;
    std::vector<float> peaks(classes, 0.f);
    for (size_t c = 0; c < classes; ++c)
        peaks[c] = *std::max_element(maps.begin() + qsizetype(c * plane), maps.begin() + qsizetype((c + 1) * plane));
    return peaks;
}

std::vector<ImageLabel> CocoObjectLabeler::classify(const QImage &image) const
{
    return labelsOf(classPeaks(image));
}

std::vector<ImageLabel> CocoObjectLabeler::labelsOf(const std::vector<float> &peaks)
{
    // The calibration is done in float, so a peak exactly at the boundary may come out a rounding below it.
    constexpr float margin = 1e-5f;
    std::vector<ImageLabel> labels;
    for (size_t c = 0; c < peaks.size() && c < size_t(classNames().size()); ++c) {
        const float confidence = calibrated(peaks[c]);
        // A confidence let in by the margin is raised to the minimum, so no label reports less
        // than that.
        if (!std::isnan(confidence) && confidence >= minimumConfidence - margin)
            labels.push_back({classNames()[qsizetype(c)], std::max(confidence, minimumConfidence)});
    }
    // Sorting has to come before the cut, which drops the tail. Labels of equal confidence stay in
    // class order.
    std::stable_sort(labels.begin(), labels.end(), [](const ImageLabel &a, const ImageLabel &b) { return a.confidence > b.confidence; });
    if (labels.size() > size_t(maximumLabels))
        labels.resize(size_t(maximumLabels));
    return labels;
}

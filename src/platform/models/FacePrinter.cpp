/*
 * Turns a crop around one face into a unit vector of 129 numbers, tagged with a model name.
 * print() levels the eyes, fits the crop to a square chip, averages the network's answers for the
 * chip and its mirror image, subtracts the stored mean and scales the rest. A failed network run
 * comes back as an empty optional, while a face that cannot be levelled just leaves the crop as it
 * was. The shared instance gets its nets, mean and aligner before it is handed out, and the const
 * methods only read them afterwards.
 */
#include "platform/models/FacePrinter.h"

#include "platform/ModelFiles.h"
#include "platform/models/FaceDetector.h"
#include "platform/models/ImageTensor.h"
#include "platform/models/OnnxNetPool.h"
#include "platform/VeskLog.h"

#include <QFile>
#include <QPainter>
#include <cmath>

namespace {
// Takes the printer's place when no model can be used, so callers of shared() get an object rather
// than null.
class UnavailableFacePrinter : public FacePrinter
{
public:
    bool isAvailable() const override { return false; }
    std::optional<FacePrint> print(const QImage &) const override { return std::nullopt; }
};

} // namespace

std::shared_ptr<FacePrinter> FacePrinter::shared()
{
    // Chosen once, on the first call, and kept for the life of the process, so model files that
    // turn up later are not picked up.
    static const std::shared_ptr<FacePrinter> instance = []() -> std::shared_ptr<FacePrinter> {
        const QString model = ModelFiles::locate(QString::fromLatin1(ResNetFacePrinter::fileName));
        const QString mean = ModelFiles::locate(QString::fromLatin1(ResNetFacePrinter::meanFileName));
        if (!model.isEmpty() && !mean.isEmpty()) {
            if (auto printer = ResNetFacePrinter::load(model, mean)) {
                // Done before the printer is handed out, because setAligner takes no lock. Without
                // a detector, crops are printed unturned.
                if (auto detector = FaceDetector::shared(); detector->isAvailable())
                    printer->setAligner(detector);
                return printer;
            }
            VeskLog(QStringLiteral("Analysis model unreadable: ") + model);
        }
        return std::make_shared<UnavailableFacePrinter>();
    }();
    return instance;
}

QString ResNetFacePrinter::modelString()
{
    // Stored in each print, so raising the revision sets new prints apart from old ones; revision
    // 1 ends in "-r1".
    return QStringLiteral("vision-image-featureprint-r") + QString::number(revision);
}

std::shared_ptr<ResNetFacePrinter> ResNetFacePrinter::load(const QString &modelPath, const QString &meanPath)
{
    QFile meanFile(meanPath);
    if (!meanFile.open(QIODevice::ReadOnly))
        return nullptr;
    std::vector<double> mean;
    // Any run of white space may separate the numbers. An empty file gives one empty part, which
    // does not parse and is refused.
    for (const QByteArray &part : meanFile.readAll().simplified().split(' ')) {
        bool ok = false;
        const double value = part.toDouble(&ok);
        if (!ok)
            return nullptr;
        mean.push_back(value);
    }
    // print() subtracts this mean index by index without checking its length, so it must match the
    // 128 values rawDescriptor answers.
    if (mean.size() != 128)
        return nullptr;
    auto nets = OnnxNetPool::load(modelPath);
    if (!nets)
        return nullptr;
    auto printer = std::make_shared<ResNetFacePrinter>();
    printer->m_nets = std::move(nets);
    printer->m_mean = std::move(mean);
    return printer;
}

std::optional<std::vector<float>> ResNetFacePrinter::rawDescriptor(const QImage &chip) const
{
    if (chip.width() != chipSize || chip.height() != chipSize)
        return std::nullopt;
    // The network's own input layer: the mean colour removed, then divided by 256.
    static const float mean[3] = {122.782f, 117.001f, 104.298f};
    const cv::Mat blob = ImageTensor::nchwBlob(ImageTensor::rgbMat(chip), mean, 1.0f / 256.0f);
    try {
        auto lease = m_nets->borrow();
        if (!lease.valid())
            return std::nullopt;
        lease->setInput(blob);
        const cv::Mat out = lease->forward();
        if (out.total() != 128)
            return std::nullopt;
        const float *values = out.ptr<float>();
        return std::vector<float>(values, values + 128);
    } catch (const cv::Exception &) {
        return std::nullopt;
    }
}

QImage ResNetFacePrinter::chipOf(const QImage &crop)
{
    QImage chip(chipSize, chipSize, QImage::Format_RGB888);
    chip.fill(Qt::black);
    const QImage scaled = crop.convertToFormat(QImage::Format_RGB888)
                              .scaled(chipSize, chipSize, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    QPainter painter(&chip);
    // Half of the unused space goes on each side: a 300x200 crop becomes 150x100 and is drawn at
    // (0, 25).
    painter.drawImage((chipSize - scaled.width()) / 2, (chipSize - scaled.height()) / 2, scaled);
    return chip;
}

std::optional<std::vector<double>> ResNetFacePrinter::symmetricDescriptor(const QImage &chip) const
{
    const auto direct = rawDescriptor(chip);
    // Mirroring the input only swaps the two terms of the mean, so it stays the same; the price is
    // a second network run.
    const auto mirrored = rawDescriptor(chip.mirrored(true, false));
    if (!direct || !mirrored)
        return std::nullopt;
    std::vector<double> mean(direct->size());
    for (size_t i = 0; i < mean.size(); ++i)
        mean[i] = (double((*direct)[i]) + double((*mirrored)[i])) / 2;
    return mean;
}

std::optional<FacePrint> ResNetFacePrinter::print(const QImage &crop) const
{
    if (crop.isNull() || crop.width() < 1 || crop.height() < 1)
        return std::nullopt;
    const auto descriptor = symmetricDescriptor(chipOf(aligned(crop)));
    if (!descriptor)
        return std::nullopt;
    std::vector<double> vector(descriptor->size());
    double norm = 0;
    for (size_t i = 0; i < vector.size(); ++i) {
        vector[i] = (*descriptor)[i] - m_mean[i];
        norm += vector[i] * vector[i];
    }
    norm = std::sqrt(norm);
    // Written as a negation so that NaN is refused along with zero, before the division below.
    if (!(norm > 0))
        return std::nullopt;
    // The weight is 0.104 / 0.384, about 0.271, so the 128 values are scaled to length 0.854 and
    // the last element is 0.520; the squares add up to 1. Two prints with a centred cosine of
    // 0.616 then compare at 0.729 * 0.616 + 0.271 = 0.72.
    const double spread = std::sqrt(1.0 - calibrationWeight) / norm;
    for (double &value : vector)
        value *= spread;
    vector.push_back(std::sqrt(calibrationWeight));
    return FacePrint{modelString(), std::move(vector)};
}

QImage ResNetFacePrinter::aligned(const QImage &crop) const
{
    if (!m_aligner)
        return crop;
    const auto faces = m_aligner->detect(crop);
    if (faces.empty())
        return crop;
    // A crop can take in a neighbour's face too; the box with the largest area decides the turn.
    const auto largest = std::max_element(faces.begin(), faces.end(), [](const DetectedFace &a, const DetectedFace &b) {
        return a.box.width() * a.box.height() < b.box.width() * b.box.height();
    });
    const double w = crop.width(), h = crop.height();
    // Key points count y from the bottom and pixels from the top, hence the flip: 0.75 in a crop
    // 200 pixels high is row 50.
    const QPointF right(largest->keyPoints[0].x() * w, (1 - largest->keyPoints[0].y()) * h);
    const QPointF left(largest->keyPoints[1].x() * w, (1 - largest->keyPoints[1].y()) * h);
    double angle = std::atan2(left.y() - right.y(), left.x() - right.x()) * 180.0 / M_PI;
    // Folds the angle into -90 to 90, so eyes reported in the opposite order do not turn the face
    // upside down: 170 becomes -10.
    if (angle > 90)
        angle -= 180;
    if (angle < -90)
        angle += 180;
    if (std::abs(angle) < 1 || std::abs(angle) > 45)
        return crop;
    QImage out(crop.size(), QImage::Format_RGB888);
    out.fill(Qt::black);
    QPainter painter(&out);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre = (left + right) / 2;
    // The painter applies these to the crop last to first: the midpoint of the eyes goes to the
    // origin, the crop is turned, and the midpoint goes back to its place. The size is kept, so
    // corners turned outwards are cut off and the gaps stay black.
    painter.translate(centre);
    painter.rotate(-angle);
    painter.translate(-centre);
    painter.drawImage(0, 0, crop);
    return out;
}

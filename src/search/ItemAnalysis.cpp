/*
 * Turns a picture into plain values for storing and searching: recognised text, label words and
 * face records. The recognisers come in as pointers, and a null recogniser or null picture gives
 * an empty answer. For faces, detection yields normalised boxes, each box becomes a pixel crop,
 * the crop becomes a feature print, and the print and box together fill one record. A last step
 * merges text and labels into the searchable text. No state is kept between calls.
 */
#include "search/ItemAnalysis.h"

#include "platform/ImageDecoding.h"
#include "platform/models/FaceDetector.h"
#include "platform/models/FacePrinter.h"
#include "platform/models/ImageLabeler.h"
#include "platform/models/TextRecognizer.h"
#include "search/VeskSearchText.h"

#include <QStringList>
#include <cmath>

namespace ItemAnalysis {

QImage loadPicture(const QString &path, std::optional<int> fit)
{
    const auto decoded =
        ImageDecoding::decode(path, fit ? ImageDecoding::fittingInto(QSize(*fit, *fit)) : ImageDecoding::SizeRule());
    return decoded ? decoded->image : QImage();
}

QString recognizedText(const TextRecognizer *recognizer, const QImage &picture)
{
    if (!recognizer || picture.isNull())
        return {};
    QStringList lines;
    for (const RecognizedTextLine &line : recognizer->recognize(picture))
        lines.append(line.text);
    const QString joined = lines.join(QLatin1Char('\n'));
    return VeskSearchText::graphemePrefix(joined, textLimit).toString();
}

QString labelText(const ImageLabeler *labeler, const QImage &picture)
{
    if (!labeler || picture.isNull())
        return {};
    QStringList labels;
    for (const ImageLabel &label : labeler->classify(picture)) {
        // Written as a negated comparison so that a NaN confidence is skipped as well.
        if (!(label.confidence >= labelMinimumConfidence))
            continue;
        QString identifier = label.identifier;
        identifier.replace(QLatin1Char(','), QLatin1Char(' '));
        identifier.replace(QLatin1Char('_'), QLatin1Char(' '));
        labels.append(identifier);
        // Only labels that passed the confidence test count towards the limit, and they keep the
        // order in which the labeler gave them.
        if (labels.size() == labelLimit)
            break;
    }
    return labels.join(QLatin1Char(' '));
}

std::optional<QRect> faceCropRect(const QSize &pictureSize, const QRectF &box)
{
    const double W = pictureSize.width(), H = pictureSize.height();
    const double left = box.x() * W;
    // The box measures y upwards from the lower edge, pixels run downwards. In a picture 400 high,
    // a box with y 0.5 and height 0.25 starts at (1 - 0.75) * 400 = 100.
    const double top = (1.0 - (box.y() + box.height())) * H;
    const double width = box.width() * W;
    const double height = box.height() * H;
    const double larger = width > height ? width : height;
    // Both directions grow by the same amount: a face of 100 by 50 grows by 18 on each side, to
    // 136 by 86.
    const double grow = cropMargin * larger;
    const QRectF grown(left - grow, top - grow, width + 2 * grow, height + 2 * grow);
    const QRectF clipped = grown.intersected(QRectF(0, 0, W, H));
    if (clipped.isEmpty())
        return std::nullopt;
    // Rounding outwards keeps partly covered pixels: 10.4 to 50.2 becomes 10 to 51. It cannot
    // leave the picture, because the clipped edges lie within whole-numbered bounds.
    const int x0 = int(std::floor(clipped.left())), y0 = int(std::floor(clipped.top()));
    const int x1 = int(std::ceil(clipped.right())), y1 = int(std::ceil(clipped.bottom()));
    if (x1 - x0 < minimumCropSide || y1 - y0 < minimumCropSide)
        return std::nullopt;
    return QRect(x0, y0, x1 - x0, y1 - y0);
}

std::optional<FacePrint> featurePrint(const FacePrinter *printer, const QImage &picture, const QRectF &box)
{
    if (!printer)
        return std::nullopt;
    const std::optional<QRect> crop = faceCropRect(picture.size(), box);
    if (!crop)
        return std::nullopt;
    const QImage cut = picture.copy(*crop);
    if (cut.isNull())
        return std::nullopt;
    std::optional<FacePrint> print = printer->print(cut);
    // An empty vector counts as no print, so the records made from these prints hold at least one
    // number.
    if (!print || print->vector.empty())
        return std::nullopt;
    return print;
}

QVector<VeskFaceRecord> detectFaces(const FaceDetector *detector, const FacePrinter *printer, const QImage &picture,
                                    const QUuid &veskID, const QDateTime &now)
{
    QVector<VeskFaceRecord> records;
    if (!detector || picture.isNull())
        return records;
    const std::vector<DetectedFace> faces = detector->detect(picture);
    for (size_t position = 0; position < faces.size(); ++position) {
        const DetectedFace &face = faces[position];
        const std::optional<FacePrint> print = featurePrint(printer, picture, face.box);
        if (!print)
            continue;
        VeskFaceRecord record;
        record.id = QUuid::createUuid();
        record.veskID = veskID;
        // The index counts skipped faces too: if the second of three faces has no print, the
        // records carry 0 and 2.
        record.faceIndex = qint64(position);
        record.x = face.box.x();
        record.y = face.box.y();
        record.width = face.box.width();
        record.height = face.box.height();
        record.confidence = double(face.confidence);
        record.featureModel = print->model;
        record.featureVector = QVector<double>(print->vector.begin(), print->vector.end());
        record.createdAt = now;
        records.append(std::move(record));
    }
    return records;
}

QString searchableTextAfterAnalysis(const QString &searchable, const QString &text, const QString &labels)
{
    QString result = searchable;
    for (const QString &found : {text, labels}) {
        if (found.isEmpty())
            continue;
        // This is a substring test against the text built so far, so labels that already occur in
        // the recognised text just appended are not added again.
        if (VeskSearchText::canonical(result).contains(VeskSearchText::canonical(found)))
            continue;
        result += QLatin1Char(' ') + found;
    }
    return result;
}

} // namespace ItemAnalysis

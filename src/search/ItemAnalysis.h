#pragma once
#include "values/VeskFaceRecords.h"

#include <QDateTime>
#include <QImage>
#include <QRect>
#include <QRectF>
#include <QString>
#include <QUuid>
#include <QVector>
#include <optional>

class FaceDetector;
class FacePrinter;
class ImageLabeler;
class TextRecognizer;
struct FacePrint;

// What a picture's analysis finds: its text, what it shows and its faces. Each recogniser loads the
// picture for itself and answers empty on any failure.
namespace ItemAnalysis {

constexpr int textLimit = 120000;
constexpr int labelLimit = 18;
constexpr float labelMinimumConfidence = 0.06f;
// Each side of a face's crop grows by this share of the face's larger side.
constexpr double cropMargin = 0.18;
constexpr int minimumCropSide = 20;

// The picture, upright, at full size (or fitting into `fit` when given); a null image when it cannot be read.
QImage loadPicture(const QString &path, std::optional<int> fit = std::nullopt);

// One line per recognised region, joined by line feeds, cut to 120000 characters.
QString recognizedText(const TextRecognizer *recognizer, const QImage &picture);
// The identifiers of at most 18 labels of confidence 0.06 or more, ',' and '_' made spaces, joined by spaces.
QString labelText(const ImageLabeler *labeler, const QImage &picture);

// The pixel rectangle (origin at the upper left) cut around a face whose box is normalised with its origin
// at the lower left: grown by 0.18 of the larger side on each side, clipped to the picture, extended to whole
// pixels; none when a side is below 20 pixels.
std::optional<QRect> faceCropRect(const QSize &pictureSize, const QRectF &box);
// The feature print of the face in that box; none when its crop is too small or the printer gives none.
std::optional<FacePrint> featurePrint(const FacePrinter *printer, const QImage &picture, const QRectF &box);
// A record per detected face that has a feature print; each keeps its position among the detections.
QVector<VeskFaceRecord> detectFaces(const FaceDetector *detector, const FacePrinter *printer, const QImage &picture,
                                    const QUuid &veskID, const QDateTime &now);

// The searchable text with the recognised text and then the labels appended after a space, each only when
// it is not empty and not already in the text (compared in canonical form).
QString searchableTextAfterAnalysis(const QString &searchable, const QString &text, const QString &labels);

} // namespace ItemAnalysis

/*
 * Compares the model set that loads in the background with the shared instances, model by model.
 * No model file is demanded: availability is compared rather than expected to be true, so the test
 * also holds where both sides lack a model.
 */
#include "platform/models/FaceDetector.h"
#include "platform/models/FacePrinter.h"
#include "platform/models/ImageLabeler.h"
#include "platform/ModelsInBackground.h"
#include "platform/SentenceEmbedder.h"
#include "platform/models/TextRecognizer.h"

#include <QImage>
#include <gtest/gtest.h>

// Models loaded in the background answer exactly as the shared models they wait for.
TEST(ModelsInBackground, AnswerAsTheSharedModels)
{
    // The background set is requested before this test touches a shared model, so the calls below
    // may have to wait for loading.
    const AnalysisModels models = modelsLoadingInBackground();
    const auto shared = SentenceEmbedder::shared();
    EXPECT_EQ(models.sentenceEmbedder->isAvailable(), shared->isAvailable());
    EXPECT_EQ(models.sentenceEmbedder->modelIdentifier(), shared->modelIdentifier());
    EXPECT_EQ(models.sentenceEmbedder->dimensions(), shared->dimensions());
    const QString text = QStringLiteral("a walk by the harbour in the evening");
    EXPECT_EQ(models.sentenceEmbedder->vector(text), shared->vector(text));

    EXPECT_EQ(models.textRecognizer->isAvailable(), TextRecognizer::shared()->isAvailable());
    EXPECT_EQ(models.imageLabeler->isAvailable(), ImageLabeler::shared()->isAvailable());
    EXPECT_EQ(models.faceDetector->isAvailable(), FaceDetector::shared()->isAvailable());
    EXPECT_EQ(models.facePrinter->isAvailable(), FacePrinter::shared()->isAvailable());

    // A plain white image gives both sides the same input; only the number of results is compared,
    // not their content.
    QImage blank(64, 64, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_EQ(models.faceDetector->detect(blank).size(), FaceDetector::shared()->detect(blank).size());
    EXPECT_EQ(models.textRecognizer->recognize(blank).size(), TextRecognizer::shared()->recognize(blank).size());
}

#include "platform/models/ModelsInBackground.h"

#include "platform/models/FaceDetector.h"
#include "platform/models/FacePrinter.h"
#include "platform/models/ImageLabeler.h"
#include "platform/models/SentenceEmbedder.h"
#include "platform/models/TextRecognizer.h"

#include <future>

namespace {

// The model `load` answers, loaded on its own thread; `get` waits for it.
template <class Model>
class Loading
{
public:
    explicit Loading(std::shared_ptr<Model> (*load)()) : m_model(std::async(std::launch::async, load).share()) {}
    const Model &get() const { return *m_model.get(); }

private:
    std::shared_future<std::shared_ptr<Model>> m_model;
};

class BackgroundSentenceEmbedder final : public SentenceEmbedder
{
public:
    QString modelIdentifier() const override { return m_model.get().modelIdentifier(); }
    bool isAvailable() const override { return m_model.get().isAvailable(); }
    int dimensions() const override { return m_model.get().dimensions(); }
    std::optional<std::vector<double>> vector(const QString &text) const override { return m_model.get().vector(text); }

private:
    Loading<SentenceEmbedder> m_model{&SentenceEmbedder::shared};
};

class BackgroundTextRecognizer final : public TextRecognizer
{
public:
    bool isAvailable() const override { return m_model.get().isAvailable(); }
    std::vector<RecognizedTextLine> recognize(const QImage &image) const override { return m_model.get().recognize(image); }

private:
    Loading<TextRecognizer> m_model{&TextRecognizer::shared};
};

class BackgroundImageLabeler final : public ImageLabeler
{
public:
    bool isAvailable() const override { return m_model.get().isAvailable(); }
    std::vector<ImageLabel> classify(const QImage &image) const override { return m_model.get().classify(image); }

private:
    Loading<ImageLabeler> m_model{&ImageLabeler::shared};
};

class BackgroundFaceDetector final : public FaceDetector
{
public:
    bool isAvailable() const override { return m_model.get().isAvailable(); }
    std::vector<DetectedFace> detect(const QImage &image) const override { return m_model.get().detect(image); }

private:
    Loading<FaceDetector> m_model{&FaceDetector::shared};
};

class BackgroundFacePrinter final : public FacePrinter
{
public:
    bool isAvailable() const override { return m_model.get().isAvailable(); }
    std::optional<FacePrint> print(const QImage &crop) const override { return m_model.get().print(crop); }

private:
    Loading<FacePrinter> m_model{&FacePrinter::shared};
};

} // namespace

AnalysisModels modelsLoadingInBackground()
{
    return {std::make_shared<BackgroundSentenceEmbedder>(), std::make_shared<BackgroundTextRecognizer>(),
            std::make_shared<BackgroundImageLabeler>(), std::make_shared<BackgroundFaceDetector>(),
            std::make_shared<BackgroundFacePrinter>()};
}

#include "platform/ModelsInBackground.h"

#include "platform/ModelsModule.h"

#include "platform/models/FaceDetector.h"
#include "platform/models/FacePrinter.h"
#include "platform/models/ImageLabeler.h"
#include "platform/models/SentenceEmbedder.h"
#include "platform/models/TextRecognizer.h"

#include <QCoreApplication>
#include <QTimer>

#include <future>
#include <mutex>

namespace {

// The shared model of one kind: read on a thread of its own once started, or by the first call that needs
// it if that comes first; `get` waits for it and answers null when the models cannot be opened.
template <class Model>
class Loading
{
public:
    using Field = std::shared_ptr<Model> (*ModelsModuleEntry::*)();
    explicit Loading(Field field) : m_state(std::make_shared<State>(field)) {}
    void start()
    {
        if (!m_reading.valid())
            m_reading = std::async(std::launch::async, [state = m_state] { state->get(); });
    }
    const Model *get() const { return m_state->get(); }

private:
    struct State
    {
        explicit State(Field field) : field(field) {}
        const Model *get()
        {
            std::call_once(once, [this] {
                if (const ModelsModuleEntry *models = modelsModule())
                    model = (models->*field)();
            });
            return model.get();
        }
        Field field;
        std::once_flag once;
        std::shared_ptr<Model> model;
    };
    std::shared_ptr<State> m_state;
    // Waited for when the model goes, so no read outlives it.
    std::future<void> m_reading;
};

class BackgroundSentenceEmbedder final : public SentenceEmbedder
{
public:
    QString modelIdentifier() const override
    {
        const SentenceEmbedder *model = m_model.get();
        return model ? model->modelIdentifier() : QString();
    }
    bool isAvailable() const override { return m_model.get() && m_model.get()->isAvailable(); }
    int dimensions() const override { return m_model.get() ? m_model.get()->dimensions() : 0; }
    std::optional<std::vector<double>> vector(const QString &text) const override
    {
        const SentenceEmbedder *model = m_model.get();
        return model ? model->vector(text) : std::nullopt;
    }
    void start() { m_model.start(); }

private:
    Loading<SentenceEmbedder> m_model{&ModelsModuleEntry::sentenceEmbedder};
};

class BackgroundTextRecognizer final : public TextRecognizer
{
public:
    bool isAvailable() const override { return m_model.get() && m_model.get()->isAvailable(); }
    std::vector<RecognizedTextLine> recognize(const QImage &image) const override
    {
        const TextRecognizer *model = m_model.get();
        return model ? model->recognize(image) : std::vector<RecognizedTextLine>();
    }
    void start() { m_model.start(); }

private:
    Loading<TextRecognizer> m_model{&ModelsModuleEntry::textRecognizer};
};

class BackgroundImageLabeler final : public ImageLabeler
{
public:
    bool isAvailable() const override { return m_model.get() && m_model.get()->isAvailable(); }
    std::vector<ImageLabel> classify(const QImage &image) const override
    {
        const ImageLabeler *model = m_model.get();
        return model ? model->classify(image) : std::vector<ImageLabel>();
    }
    void start() { m_model.start(); }

private:
    Loading<ImageLabeler> m_model{&ModelsModuleEntry::imageLabeler};
};

class BackgroundFaceDetector final : public FaceDetector
{
public:
    bool isAvailable() const override { return m_model.get() && m_model.get()->isAvailable(); }
    std::vector<DetectedFace> detect(const QImage &image) const override
    {
        const FaceDetector *model = m_model.get();
        return model ? model->detect(image) : std::vector<DetectedFace>();
    }
    void start() { m_model.start(); }

private:
    Loading<FaceDetector> m_model{&ModelsModuleEntry::faceDetector};
};

class BackgroundFacePrinter final : public FacePrinter
{
public:
    bool isAvailable() const override { return m_model.get() && m_model.get()->isAvailable(); }
    std::optional<FacePrint> print(const QImage &crop) const override
    {
        const FacePrinter *model = m_model.get();
        return model ? model->print(crop) : std::nullopt;
    }
    void start() { m_model.start(); }

private:
    Loading<FacePrinter> m_model{&ModelsModuleEntry::facePrinter};
};

} // namespace

AnalysisModels modelsLoadingInBackground()
{
    auto embedder = std::make_shared<BackgroundSentenceEmbedder>();
    auto recognizer = std::make_shared<BackgroundTextRecognizer>();
    auto labeler = std::make_shared<BackgroundImageLabeler>();
    auto detector = std::make_shared<BackgroundFaceDetector>();
    auto printer = std::make_shared<BackgroundFacePrinter>();
    // The reads start once the event loop turns: the library's rows and the window come first.
    const auto startReading = [embedder, recognizer, labeler, detector, printer] {
        embedder->start();
        recognizer->start();
        labeler->start();
        detector->start();
        printer->start();
    };
    if (QCoreApplication::instance())
        QTimer::singleShot(0, QCoreApplication::instance(), startReading);
    else
        startReading();
    return {embedder, recognizer, labeler, detector, printer};
}

std::shared_ptr<const TextRecognizer> textRecognizerOnFirstUse()
{
    static const auto recognizer = std::make_shared<BackgroundTextRecognizer>();
    return recognizer;
}

#include "platform/ModelsInBackground.h"

#include "platform/ModelsModule.h"
#include "platform/SentenceEmbedder.h"

#include "platform/models/FaceDetector.h"
#include "platform/models/FacePrinter.h"
#include "platform/models/ImageLabeler.h"
#include "platform/models/TextRecognizer.h"

#include <QCoreApplication>
#include <QTimer>

#include <functional>
#include <future>
#include <mutex>
#include <vector>

namespace {

// The shared model of one kind: read on a thread of its own once started, or by the first call that needs
// it if that comes first; `get` waits for it and answers null when the models cannot be opened.
template <class Model>
class Loading
{
public:
    using Field = std::shared_ptr<Model> (*ModelsModuleEntry::*)();
    using Read = std::function<std::shared_ptr<Model>()>;
    // A model of the module, which is opened to read it.
    explicit Loading(Field field)
        : Loading(Read([field]() -> std::shared_ptr<Model> {
              const ModelsModuleEntry *models = modelsModule();
              return models ? (models->*field)() : nullptr;
          }))
    {
    }
    // A model the program holds itself.
    explicit Loading(Read read) : m_state(std::make_shared<State>(std::move(read))) {}
    void start()
    {
        if (!m_reading.valid())
            m_reading = std::async(std::launch::async, [state = m_state] { state->get(); });
    }
    const Model *get() const { return m_state->get(); }

private:
    struct State
    {
        explicit State(Read read) : read(std::move(read)) {}
        const Model *get()
        {
            std::call_once(once, [this] { model = read(); });
            return model.get();
        }
        Read read;
        std::once_flag once;
        std::shared_ptr<Model> model;
    };
    std::shared_ptr<State> m_state;
    // Waited for when the model goes, so no read outlives it.
    std::future<void> m_reading;
};

// The picture models are read together, each on a thread of its own, when the first call needs one of
// them: a picture's analysis uses all four, and a library that takes in no picture never holds them.
class PictureModelReads
{
public:
    void add(std::function<void()> start) { m_starts.push_back(std::move(start)); }
    void begin() const
    {
        std::call_once(m_once, [this] {
            for (const auto &start : m_starts)
                start();
        });
    }

private:
    std::vector<std::function<void()>> m_starts;
    mutable std::once_flag m_once;
};

// A picture model whose first use starts the reads of all the picture models.
template <class Model>
class PictureLoading
{
public:
    PictureLoading(typename Loading<Model>::Field field, std::shared_ptr<PictureModelReads> reads)
        : m_model(field), m_reads(std::move(reads))
    {
    }
    const Model *get() const
    {
        m_reads->begin();
        return m_model.get();
    }
    void start() { m_model.start(); }

private:
    Loading<Model> m_model;
    std::shared_ptr<PictureModelReads> m_reads;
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
    // Plain C++ over a mapped file: the program holds it, so reading it opens none of the picture models'
    // libraries.
    Loading<SentenceEmbedder> m_model{Loading<SentenceEmbedder>::Read(&SentenceEmbedder::shared)};
};

class BackgroundTextRecognizer final : public TextRecognizer
{
public:
    explicit BackgroundTextRecognizer(std::shared_ptr<PictureModelReads> reads)
        : m_model(&ModelsModuleEntry::textRecognizer, std::move(reads))
    {
    }
    bool isAvailable() const override { return m_model.get() && m_model.get()->isAvailable(); }
    std::vector<RecognizedTextLine> recognize(const QImage &image) const override
    {
        const TextRecognizer *model = m_model.get();
        return model ? model->recognize(image) : std::vector<RecognizedTextLine>();
    }
    void start() { m_model.start(); }

private:
    PictureLoading<TextRecognizer> m_model;
};

class BackgroundImageLabeler final : public ImageLabeler
{
public:
    explicit BackgroundImageLabeler(std::shared_ptr<PictureModelReads> reads)
        : m_model(&ModelsModuleEntry::imageLabeler, std::move(reads))
    {
    }
    bool isAvailable() const override { return m_model.get() && m_model.get()->isAvailable(); }
    std::vector<ImageLabel> classify(const QImage &image) const override
    {
        const ImageLabeler *model = m_model.get();
        return model ? model->classify(image) : std::vector<ImageLabel>();
    }
    void start() { m_model.start(); }

private:
    PictureLoading<ImageLabeler> m_model;
};

class BackgroundFaceDetector final : public FaceDetector
{
public:
    explicit BackgroundFaceDetector(std::shared_ptr<PictureModelReads> reads)
        : m_model(&ModelsModuleEntry::faceDetector, std::move(reads))
    {
    }
    bool isAvailable() const override { return m_model.get() && m_model.get()->isAvailable(); }
    std::vector<DetectedFace> detect(const QImage &image) const override
    {
        const FaceDetector *model = m_model.get();
        return model ? model->detect(image) : std::vector<DetectedFace>();
    }
    void start() { m_model.start(); }

private:
    PictureLoading<FaceDetector> m_model;
};

class BackgroundFacePrinter final : public FacePrinter
{
public:
    explicit BackgroundFacePrinter(std::shared_ptr<PictureModelReads> reads)
        : m_model(&ModelsModuleEntry::facePrinter, std::move(reads))
    {
    }
    bool isAvailable() const override { return m_model.get() && m_model.get()->isAvailable(); }
    std::optional<FacePrint> print(const QImage &crop) const override
    {
        const FacePrinter *model = m_model.get();
        return model ? model->print(crop) : std::nullopt;
    }
    void start() { m_model.start(); }

private:
    PictureLoading<FacePrinter> m_model;
};

} // namespace

AnalysisModels modelsLoadingInBackground()
{
    auto embedder = std::make_shared<BackgroundSentenceEmbedder>();
    auto reads = std::make_shared<PictureModelReads>();
    auto recognizer = std::make_shared<BackgroundTextRecognizer>(reads);
    auto labeler = std::make_shared<BackgroundImageLabeler>(reads);
    auto detector = std::make_shared<BackgroundFaceDetector>(reads);
    auto printer = std::make_shared<BackgroundFacePrinter>(reads);
    const auto startOnce = [&reads](const auto &model) {
        reads->add([weak = std::weak_ptr(model)] {
            if (const auto alive = weak.lock())
                alive->start();
        });
    };
    startOnce(recognizer);
    startOnce(labeler);
    startOnce(detector);
    startOnce(printer);
    // The sentence model is read once the event loop turns: the library's rows and the window come first,
    // and a search needs it for the query's meaning.
    const auto startReading = [embedder] { embedder->start(); };
    if (QCoreApplication::instance())
        QTimer::singleShot(0, QCoreApplication::instance(), startReading);
    else
        startReading();
    return {embedder, recognizer, labeler, detector, printer};
}

std::shared_ptr<const TextRecognizer> textRecognizerOnFirstUse()
{
    static const auto recognizer = std::make_shared<BackgroundTextRecognizer>(std::make_shared<PictureModelReads>());
    return recognizer;
}

/*
 * Wraps each shared analysis model in an object that can be handed out before the model is read.
 * Each wrapper forwards its calls through a Loading, which runs the model's shared() function
 * once, either on a thread begun by start() or in the first call that needs the model.
 * modelsLoadingInBackground() makes the wrappers and puts off the start() calls until the event
 * loop runs, if there is an application.
 */
#include "platform/models/ModelsInBackground.h"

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

// The model `load` answers: read on a thread of its own once started, or by the first call that needs it
// if that comes first; `get` waits for it.
template <class Model>
class Loading
{
public:
    explicit Loading(std::shared_ptr<Model> (*load)()) : m_state(std::make_shared<State>(load)) {}
    void start()
    {
        // The future stays valid once set, so a second start() does nothing. This check takes no
        // lock, so start() is not meant for several threads at once.
        if (!m_reading.valid())
            m_reading = std::async(std::launch::async, [state = m_state] { state->get(); });
    }
    const Model &get() const { return m_state->get(); }

private:
    struct State
    {
        explicit State(std::shared_ptr<Model> (*load)()) : load(load) {}
        const Model &get()
        {
            // Callers that arrive during the load block here until it is done, then share its
            // result. If the load throws, the flag stays unset and the next call tries again.
            std::call_once(once, [this] { model = load(); });
            // The load function must not answer null; a model that cannot be used has to come as
            // an object whose isAvailable() is false.
            return *model;
        }
        std::shared_ptr<Model> (*load)();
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
    QString modelIdentifier() const override { return m_model.get().modelIdentifier(); }
    // Even this question waits for the load, since the answer depends on how it went; the same
    // holds for the other wrappers.
    bool isAvailable() const override { return m_model.get().isAvailable(); }
    int dimensions() const override { return m_model.get().dimensions(); }
    std::optional<std::vector<double>> vector(const QString &text) const override { return m_model.get().vector(text); }
    void start() { m_model.start(); }

private:
    Loading<SentenceEmbedder> m_model{&SentenceEmbedder::shared};
};

class BackgroundTextRecognizer final : public TextRecognizer
{
public:
    bool isAvailable() const override { return m_model.get().isAvailable(); }
    std::vector<RecognizedTextLine> recognize(const QImage &image) const override { return m_model.get().recognize(image); }
    void start() { m_model.start(); }

private:
    Loading<TextRecognizer> m_model{&TextRecognizer::shared};
};

class BackgroundImageLabeler final : public ImageLabeler
{
public:
    bool isAvailable() const override { return m_model.get().isAvailable(); }
    std::vector<ImageLabel> classify(const QImage &image) const override { return m_model.get().classify(image); }
    void start() { m_model.start(); }

private:
    Loading<ImageLabeler> m_model{&ImageLabeler::shared};
};

class BackgroundFaceDetector final : public FaceDetector
{
public:
    bool isAvailable() const override { return m_model.get().isAvailable(); }
    std::vector<DetectedFace> detect(const QImage &image) const override { return m_model.get().detect(image); }
    void start() { m_model.start(); }

private:
    Loading<FaceDetector> m_model{&FaceDetector::shared};
};

class BackgroundFacePrinter final : public FacePrinter
{
public:
    bool isAvailable() const override { return m_model.get().isAvailable(); }
    std::optional<FacePrint> print(const QImage &crop) const override { return m_model.get().print(crop); }
    void start() { m_model.start(); }

private:
    // Loading the printer can itself call FaceDetector::shared(), possibly while the detector's
    // own thread is in it, so that function must bear concurrent first calls.
    Loading<FacePrinter> m_model{&FacePrinter::shared};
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
    // Without an application there is no event loop to wait for, so the threads start at once. A
    // call made before the timer fires loads its model in the calling thread.
    if (QCoreApplication::instance())
        QTimer::singleShot(0, QCoreApplication::instance(), startReading);
    else
        startReading();
    return {embedder, recognizer, labeler, detector, printer};
}

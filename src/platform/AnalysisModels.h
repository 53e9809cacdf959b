#pragma once
#include <memory>

class FaceDetector;
class FacePrinter;
class ImageLabeler;
class SentenceEmbedder;
class TextRecognizer;

// The analysis models the store works with. The application passes the shared ones; a missing one
// answers nothing, as a model whose file is missing does.
struct AnalysisModels
{
    std::shared_ptr<const SentenceEmbedder> sentenceEmbedder;
    std::shared_ptr<const TextRecognizer> textRecognizer;
    std::shared_ptr<const ImageLabeler> imageLabeler;
    std::shared_ptr<const FaceDetector> faceDetector;
    std::shared_ptr<const FacePrinter> facePrinter;
};

#pragma once
#include <memory>

class FaceDetector;
class FacePrinter;
class ImageLabeler;
class TextRecognizer;

// The picture models live in a module of their own (libnolvaris-models.so, with OpenCV and Tesseract),
// opened by the first read of one of them: the application starts without loading those libraries. A program
// that links the models itself uses them directly.
struct ModelsModuleEntry
{
    std::shared_ptr<TextRecognizer> (*textRecognizer)();
    std::shared_ptr<ImageLabeler> (*imageLabeler)();
    std::shared_ptr<FaceDetector> (*faceDetector)();
    std::shared_ptr<FacePrinter> (*facePrinter)();
};

inline constexpr const char *modelsModuleFileName = "libnolvaris-models.so";

// The models' shared instances; null (logged once) when the module cannot be opened.
const ModelsModuleEntry *modelsModule();

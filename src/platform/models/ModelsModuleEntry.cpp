/*
 * Exposes the four shared() functions as one static table behind an unmangled C symbol; fetching
 * the table loads no model, as none of them is called here.
 */
#include "platform/ModelsModule.h"
#include "platform/models/FaceDetector.h"
#include "platform/models/FacePrinter.h"
#include "platform/models/ImageLabeler.h"
#include "platform/models/TextRecognizer.h"

extern "C" __attribute__((visibility("default"))) const ModelsModuleEntry *nolvaris_models_entry()
{
    static const ModelsModuleEntry entry{&TextRecognizer::shared, &ImageLabeler::shared, &FaceDetector::shared,
                                         &FacePrinter::shared};
    return &entry;
}

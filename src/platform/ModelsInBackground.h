#pragma once
#include "search/AnalysisModels.h"

// The shared analysis models, each read on a thread of its own once the event loop first turns (at once
// without an application), so the rows and the window never share the machine with them at start-up. A call
// that needs a model earlier reads it on its own thread; any call waits for that model's read only.
AnalysisModels modelsLoadingInBackground();

// The shared text recognizer, read by its first use.
std::shared_ptr<const TextRecognizer> textRecognizerOnFirstUse();

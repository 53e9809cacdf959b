#pragma once
#include "platform/AnalysisModels.h"

// The shared analysis models. The sentence model is read on a thread of its own once the event loop first
// turns (at once without an application), so the rows and the window never share the machine with it at
// start-up. The picture models are read together, each on a thread of its own, when a call first needs one
// of them. A call that needs a model waits for that model's read only.
AnalysisModels modelsLoadingInBackground();

// The shared text recognizer, read by its first use.
std::shared_ptr<const TextRecognizer> textRecognizerOnFirstUse();

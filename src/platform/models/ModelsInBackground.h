#pragma once
#include "search/AnalysisModels.h"

// The shared analysis models, each loaded on a thread of its own from the moment this is called, so
// the window never waits for them at start-up. A call that needs a model waits for its load only.
AnalysisModels modelsLoadingInBackground();

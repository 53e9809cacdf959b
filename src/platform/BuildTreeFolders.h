#pragma once

// Where a program run from the build tree finds what an install puts beside the installed program: the
// build folder, which holds the models module, and the model cache the build was configured with. Defined
// only in the build tree's programs (the object nolvaris_build_tree); in the installed program both are
// null, so it names no folder of the machine it was built on.
extern "C" const char *nolvaris_build_module_folder() __attribute__((weak));
extern "C" const char *nolvaris_build_model_cache() __attribute__((weak));

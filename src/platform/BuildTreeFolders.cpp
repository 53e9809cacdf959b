/*
 * Returns two folder paths that the build defines as macros.
 */
#include "platform/BuildTreeFolders.h"

extern "C" const char *nolvaris_build_module_folder()
{
    return NOLVARIS_BUILD_MODULE_DIR;
}

extern "C" const char *nolvaris_build_model_cache()
{
    return NOLVARIS_BUILD_MODEL_CACHE_DIR;
}

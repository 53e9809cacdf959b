#pragma once
#include <QString>
#include <QStringList>

// Where the analysis models live. The files are made by scripts/fetch-models; nothing is downloaded at run time.
namespace ModelFiles {
// The folders searched, in order: $NOLVARIS_MODEL_DIR alone when it is set; otherwise the user's model cache
// ($NOLVARIS_MODEL_CACHE, else $XDG_CACHE_HOME/nolvaris/models, else ~/.cache/nolvaris/models), the folder an
// install puts the models in beside the program (../share/nolvaris/models from its own folder), the cache the
// build was configured with, and the data folders (<data dir>/nolvaris/models).
QStringList searchFolders();
// The first folder of searchFolders() (where a fetch puts the files by default).
QString folder();
// The full path of a model file, or an empty string when no folder has it. A missing file is logged once per
// process: "Analysis model missing: <file name>".
QString locate(const QString &fileName);
// Forgets which missing files were already logged (tests).
void resetMissingLog();
} // namespace ModelFiles

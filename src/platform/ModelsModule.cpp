#include "platform/ModelsModule.h"

#include "platform/BuildTreeFolders.h"
#include "platform/Paths.h"
#include "platform/VeskLog.h"

#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <mutex>

// Defined by the models; present here only in programs that link them.
extern "C" const ModelsModuleEntry *nolvaris_models_entry() __attribute__((weak));

namespace {

using EntryFunction = const ModelsModuleEntry *(*)();

const ModelsModuleEntry *openModule()
{
    if (nolvaris_models_entry)
        return nolvaris_models_entry();
    // Beside the program, where an install puts it, or, for a program of the build tree, in the build folder.
    QStringList folders{Paths::programFolder(), Paths::programFolder(QStringLiteral(NOLVARIS_INSTALLED_MODULE_DIR))};
    if (nolvaris_build_module_folder)
        folders.append(QString::fromUtf8(nolvaris_build_module_folder()));
    for (const QString &folder : std::as_const(folders)) {
        const QString path = folder + QLatin1Char('/') + QLatin1String(modelsModuleFileName);
        if (!QFileInfo(path).isFile())
            continue;
        void *handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            VeskLog(QStringLiteral("Analysis models module unreadable: %1").arg(QString::fromLocal8Bit(::dlerror())));
            return nullptr;
        }
        // The module stays open for the life of the process.
        if (const auto entry = reinterpret_cast<EntryFunction>(::dlsym(handle, "nolvaris_models_entry")))
            return entry();
        VeskLog(QStringLiteral("Analysis models module unreadable: %1").arg(path));
        return nullptr;
    }
    VeskLog(QStringLiteral("Analysis models module missing: %1").arg(QLatin1String(modelsModuleFileName)));
    return nullptr;
}

} // namespace

const ModelsModuleEntry *modelsModule()
{
    static std::once_flag opened;
    static const ModelsModuleEntry *entry = nullptr;
    std::call_once(opened, [] { entry = openModule(); });
    return entry;
}

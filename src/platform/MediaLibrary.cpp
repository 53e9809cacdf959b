/*
 * Opens three libraries by versioned name and fills a table with one pointer for each function in
 * the header's list, all or nothing. The table is built once per process, so a failure is kept
 * too: later calls answer null without trying again. Only the first error met is logged.
 */
#include "platform/MediaLibrary.h"

#include "platform/VeskLog.h"

#include <dlfcn.h>
#include <optional>
#include <mutex>

namespace MediaLibrary {

namespace {

// Each library by the name its headers were made for.
void *openLibrary(const char *name, QString &error)
{
    // RTLD_NOW makes unresolved symbols fail here rather than in a later call.
    void *handle = ::dlopen(name, RTLD_NOW | RTLD_LOCAL);
    if (!handle && error.isEmpty())
        error = QString::fromLocal8Bit(::dlerror());
    return handle;
}

// Two macros, so that the version constant is expanded before # turns it into text: a major of 60
// gives "libavutil.so.60".
#define NOLVARIS_MEDIA_STRINGIFY(x) #x
#define NOLVARIS_MEDIA_SONAME(library, major) "lib" #library ".so." NOLVARIS_MEDIA_STRINGIFY(major)

std::optional<Functions> load()
{
    QString error;
    void *avutil = openLibrary(NOLVARIS_MEDIA_SONAME(avutil, LIBAVUTIL_VERSION_MAJOR), error);
    void *avcodec = openLibrary(NOLVARIS_MEDIA_SONAME(avcodec, LIBAVCODEC_VERSION_MAJOR), error);
    void *avformat = openLibrary(NOLVARIS_MEDIA_SONAME(avformat, LIBAVFORMAT_VERSION_MAJOR), error);
    Functions functions;
    // A null handle would make dlsym search the program's global symbols, so lookups need all
    // three libraries open.
    if (avutil && avcodec && avformat) {
#define NOLVARIS_MEDIA_FUNCTION_LOOKUP(library, name)                                                        \
    functions.name = reinterpret_cast<decltype(&::name)>(::dlsym(library, #name));                           \
    if (!functions.name && error.isEmpty())                                                                  \
        error = QStringLiteral("%1 is missing").arg(QLatin1String(#name));
        NOLVARIS_MEDIA_FUNCTIONS(NOLVARIS_MEDIA_FUNCTION_LOOKUP)
#undef NOLVARIS_MEDIA_FUNCTION_LOOKUP
    }
    if (!error.isEmpty()) {
        VeskLog(QStringLiteral("Vesk media library unavailable: %1").arg(error));
        return std::nullopt;
    }
    // The handles stay open for the life of the process.
    return functions;
}

} // namespace

const Functions *functions()
{
    static std::once_flag loaded;
    static std::optional<Functions> table;
    std::call_once(loaded, [] { table = load(); });
    return table ? &*table : nullptr;
}

} // namespace MediaLibrary

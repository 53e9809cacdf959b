#pragma once
#include "platform/UniqueFd.h"

#include <QFile>
#include <QString>
#include <QtEndian>
#include <cstddef>
#include <cstdint>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <utility>

// A model file mapped read-only: its pages are read as they are used and stay in the page cache, not in the heap.
class MappedModelFile
{
public:
    // Empty when the file cannot be opened, is not a regular file, or is shorter than `smallest` or longer than
    // 4 GiB.
    MappedModelFile(const QString &path, size_t smallest)
    {
        const UniqueFd descriptor(::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC));
        struct stat status
        {
        };
        if (!descriptor.isValid() || fstat(descriptor.get(), &status) != 0 || !S_ISREG(status.st_mode)
            || quint64(status.st_size) < smallest || quint64(status.st_size) > (quint64(1) << 32))
            return;
        void *mapped = mmap(nullptr, size_t(status.st_size), PROT_READ, MAP_PRIVATE, descriptor.get(), 0);
        if (mapped == MAP_FAILED)
            return;
        m_bytes = static_cast<const char *>(mapped);
        m_length = size_t(status.st_size);
    }
    ~MappedModelFile()
    {
        if (m_bytes)
            munmap(const_cast<char *>(m_bytes), m_length);
    }
    MappedModelFile(MappedModelFile &&other) noexcept
        : m_bytes(std::exchange(other.m_bytes, nullptr)), m_length(std::exchange(other.m_length, 0))
    {
    }
    MappedModelFile(const MappedModelFile &) = delete;
    MappedModelFile &operator=(const MappedModelFile &) = delete;
    MappedModelFile &operator=(MappedModelFile &&) = delete;

    bool isMapped() const { return m_bytes != nullptr; }
    const char *begin() const { return m_bytes; }
    const char *end() const { return m_bytes + m_length; }
    size_t length() const { return m_length; }

private:
    const char *m_bytes = nullptr;
    size_t m_length = 0;
};

// Reads one little-endian value at `cursor` and moves past it; false when fewer bytes than it needs remain.
template <typename T>
bool readLittleEndian(const char *&cursor, const char *end, T &value)
{
    if (end - cursor < std::ptrdiff_t(sizeof(T)))
        return false;
    value = qFromLittleEndian<T>(cursor);
    cursor += sizeof(T);
    return true;
}

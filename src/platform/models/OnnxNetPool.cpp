#include "platform/models/OnnxNetPool.h"

#include <QFile>
#include <algorithm>
#include <mutex>

std::shared_ptr<OnnxNetPool> OnnxNetPool::load(const QString &path, int limit)
{
    // Each inference runs on its caller's thread alone: the pools already run several at once, and OpenCV's
    // own workers would otherwise take every core and starve the GUI thread while pictures are analysed.
    static std::once_flag oneThreadPerCall;
    std::call_once(oneThreadPerCall, [] { cv::setNumThreads(1); });
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    auto pool = std::make_shared<OnnxNetPool>();
    // Read straight into the bytes kept for later copies: no second buffer of the whole model.
    pool->m_bytes.resize(size_t(std::max<qint64>(0, file.size())));
    const qint64 read = file.read(reinterpret_cast<char *>(pool->m_bytes.data()), qint64(pool->m_bytes.size()));
    pool->m_bytes.resize(size_t(std::max<qint64>(0, read)));
    auto first = pool->make();
    if (!first)
        return nullptr;
    const OnnxNetPool *self = pool.get();
    pool->m_nets = std::make_unique<InstancePool<cv::dnn::Net>>([self] { return self->make(); }, limit);
    pool->m_nets->adopt(std::move(first));
    return pool;
}

std::unique_ptr<cv::dnn::Net> OnnxNetPool::make() const
{
    try {
        auto net = std::make_unique<cv::dnn::Net>(cv::dnn::readNetFromONNX(m_bytes));
        if (net->empty())
            return nullptr;
        net->setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        net->setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        return net;
    } catch (const cv::Exception &) {
        return nullptr;
    }
}

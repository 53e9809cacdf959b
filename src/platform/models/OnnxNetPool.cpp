#include "platform/models/OnnxNetPool.h"

#include <QFile>

std::shared_ptr<OnnxNetPool> OnnxNetPool::load(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    const QByteArray bytes = file.readAll();
    auto pool = std::make_shared<OnnxNetPool>();
    pool->m_bytes.assign(bytes.begin(), bytes.end());
    auto first = pool->make();
    if (!first)
        return nullptr;
    pool->m_idle.push_back(std::move(first));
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

OnnxNetPool::Lease OnnxNetPool::borrow()
{
    {
        QMutexLocker lock(&m_mutex);
        if (!m_idle.empty()) {
            auto net = std::move(m_idle.back());
            m_idle.pop_back();
            return Lease(*this, std::move(net));
        }
    }
    return Lease(*this, make());
}

void OnnxNetPool::giveBack(std::unique_ptr<cv::dnn::Net> net)
{
    if (!net)
        return;
    QMutexLocker lock(&m_mutex);
    m_idle.push_back(std::move(net));
}

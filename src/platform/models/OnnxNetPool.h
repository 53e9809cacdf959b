#pragma once
#include <QByteArray>
#include <QMutex>
#include <QString>
#include <memory>
#include <opencv2/dnn.hpp>
#include <vector>

// One ONNX model run through OpenCV DNN by any number of threads: a network object is not safe for concurrent
// use, so each call borrows an idle copy (made from the model bytes read once).
class OnnxNetPool
{
public:
    // Null when the file is missing or OpenCV cannot import it.
    static std::shared_ptr<OnnxNetPool> load(const QString &path);

    class Lease
    {
    public:
        Lease(OnnxNetPool &pool, std::unique_ptr<cv::dnn::Net> net) : m_pool(pool), m_net(std::move(net)) {}
        ~Lease() { m_pool.giveBack(std::move(m_net)); }
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        bool valid() const { return bool(m_net); }
        cv::dnn::Net &net() { return *m_net; }

    private:
        OnnxNetPool &m_pool;
        std::unique_ptr<cv::dnn::Net> m_net;
    };
    Lease borrow();

private:
    std::unique_ptr<cv::dnn::Net> make() const;
    void giveBack(std::unique_ptr<cv::dnn::Net> net);

    std::vector<uchar> m_bytes;
    QMutex m_mutex;
    std::vector<std::unique_ptr<cv::dnn::Net>> m_idle;
};

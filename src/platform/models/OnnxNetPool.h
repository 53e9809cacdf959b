#pragma once
#include "platform/models/InstancePool.h"

#include <QString>
#include <memory>
#include <opencv2/dnn.hpp>
#include <vector>

// One ONNX model run through OpenCV DNN by any number of threads: a network object is not safe for concurrent
// use, so each call borrows an idle copy (made from the model bytes read once), at most limit() copies in all.
class OnnxNetPool
{
public:
    // Null when the file is missing or OpenCV cannot import it.
    static std::shared_ptr<OnnxNetPool> load(const QString &path, int limit = InstancePool<cv::dnn::Net>::defaultLimit());

    using Lease = InstancePool<cv::dnn::Net>::Lease;
    // Waits while every copy is in use.
    Lease borrow() { return m_nets->borrow(); }
    int limit() const { return m_nets->limit(); }
    int instanceCount() const { return m_nets->instanceCount(); }

private:
    std::unique_ptr<cv::dnn::Net> make() const;

    std::vector<uchar> m_bytes;
    std::unique_ptr<InstancePool<cv::dnn::Net>> m_nets;
};

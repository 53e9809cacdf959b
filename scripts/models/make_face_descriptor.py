#!/usr/bin/python3
"""Converts the 128-d face descriptor (29-convolution residual net, TensorFlow.js weights) to ONNX (opset 10,
NCHW, for OpenCV DNN), and writes a golden output from an independent numpy forward pass on a fixed input.

Input of the ONNX graph: [1, 3, 150, 150] RGB, already normalised as (pixel - mean RGB) / 256, the scale the
weights were trained with (the JavaScript port's division by 255 is 0.4 % off).
Output: [1, 128] raw descriptor.
"""
import json
import os
import sys

import numpy as np
import onnx
from onnx import helper, numpy_helper, TensorProto

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tfjs_weights import read_weights  # noqa: E402

MEAN_RGB = np.array([122.782, 117.001, 104.298], dtype=np.float32)
INPUT_SCALE = 1 / 256.0
BLOCKS = [("conv32_1", False), ("conv32_2", False), ("conv32_3", False),
          ("conv64_down", True), ("conv64_1", False), ("conv64_2", False), ("conv64_3", False),
          ("conv128_down", True), ("conv128_1", False), ("conv128_2", False),
          ("conv256_down", True), ("conv256_1", False), ("conv256_2", False), ("conv256_down_out", True)]


def folded(w, prefix):
    """A convolution followed by its scale layer, as one OIHW filter and bias."""
    filters = w[prefix + "/conv/filters"]  # HWIO
    scale = w[prefix + "/scale/weights"]
    kernel = np.transpose(filters, (3, 2, 0, 1)) * scale[:, None, None, None]
    bias = w[prefix + "/conv/bias"] * scale + w[prefix + "/scale/biases"]
    return kernel.astype(np.float32), bias.astype(np.float32)


# ---- numpy reference (NHWC, follows the network definition directly, unfolded) ----
def np_conv(x, filters, stride, padding):
    kh, kw, _, co = filters.shape
    if padding == "same":
        h, wd = x.shape[0], x.shape[1]
        oh, ow = -(-h // stride), -(-wd // stride)
        ph = max((oh - 1) * stride + kh - h, 0)
        pw = max((ow - 1) * stride + kw - wd, 0)
        x = np.pad(x, ((ph // 2, ph - ph // 2), (pw // 2, pw - pw // 2), (0, 0)))
    h, wd, ci = x.shape
    oh, ow = (h - kh) // stride + 1, (wd - kw) // stride + 1
    out = np.zeros((oh, ow, co), dtype=np.float64)
    for i in range(kh):
        for j in range(kw):
            patch = x[i:i + stride * (oh - 1) + 1:stride, j:j + stride * (ow - 1) + 1:stride, :]
            out += patch @ filters[i, j].astype(np.float64)
    return out


def np_layer(x, w, prefix, stride, relu, padding="same"):
    out = np_conv(x, w[prefix + "/conv/filters"], stride, padding) + w[prefix + "/conv/bias"]
    out = out * w[prefix + "/scale/weights"] + w[prefix + "/scale/biases"]
    return np.maximum(out, 0) if relu else out


def np_forward(image_hwc, w):
    x = (image_hwc.astype(np.float64) - MEAN_RGB) * INPUT_SCALE
    x = np_layer(x, w, "conv32_down", 2, True, "valid")
    h = (x.shape[0] - 3) // 2 + 1
    x = np.max([x[i:i + 2 * (h - 1) + 1:2, j:j + 2 * (h - 1) + 1:2] for i in range(3) for j in range(3)], axis=0)
    for name, down in BLOCKS:
        if not down:
            out = np_layer(x, w, name + "/conv1", 1, True)
            out = np_layer(out, w, name + "/conv2", 1, False)
            x = np.maximum(out + x, 0)
            continue
        out = np_layer(x, w, name + "/conv1", 2, True, "valid")
        out = np_layer(out, w, name + "/conv2", 1, False)
        ph = x.shape[0] // 2
        pooled = x[:2 * ph, :2 * ph].reshape(ph, 2, ph, 2, -1).mean(axis=(1, 3))
        if pooled.shape[0] != out.shape[0]:
            out = np.pad(out, ((0, 1), (0, 1), (0, 0)))
        if pooled.shape[2] != out.shape[2]:
            pooled = np.concatenate([pooled, np.zeros_like(pooled)], axis=2)
        x = np.maximum(pooled + out, 0)
    return x.mean(axis=(0, 1)) @ w["fc"]


# ---- ONNX graph ----
class Graph:
    def __init__(self):
        self.nodes, self.inits, self.count = [], [], 0

    def name(self, base):
        self.count += 1
        return "%s_%d" % (base, self.count)

    def const(self, array, base="c"):
        n = self.name(base)
        self.inits.append(numpy_helper.from_array(np.ascontiguousarray(array), n))
        return n

    def node(self, op, inputs, **attrs):
        out = self.name(op.lower())
        self.nodes.append(helper.make_node(op, inputs, [out], **attrs))
        return out


def conv(g, x, w, prefix, stride, relu, padding="same"):
    kernel, bias = folded(w, prefix)
    k = kernel.shape[2]
    if padding == "same" and stride == 1:
        pads = [k // 2] * 4
    else:
        pads = [0, 0, 0, 0]
    out = g.node("Conv", [x, g.const(kernel, "w"), g.const(bias, "b")], kernel_shape=[k, k],
                 strides=[stride, stride], pads=pads)
    return g.node("Relu", [out]) if relu else out


def build_onnx(w, path):
    g = Graph()
    x = conv(g, "input", w, "conv32_down", 2, True, "valid")
    x = g.node("MaxPool", [x], kernel_shape=[3, 3], strides=[2, 2])
    size, channels = 35, 32
    for name, down in BLOCKS:
        if not down:
            out = conv(g, x, w, name + "/conv1", 1, True)
            out = conv(g, out, w, name + "/conv2", 1, False)
            x = g.node("Relu", [g.node("Add", [out, x])])
            continue
        out = conv(g, x, w, name + "/conv1", 2, True, "valid")
        out = conv(g, out, w, name + "/conv2", 1, False)
        out_size = (size - 3) // 2 + 1
        pooled = g.node("AveragePool", [x], kernel_shape=[2, 2], strides=[2, 2])
        pooled_size = size // 2
        if out_size != pooled_size:
            out = g.node("Pad", [out], pads=[0, 0, 0, 0, 0, 0, 1, 1], mode="constant", value=0.0)
        out_channels = w[name + "/conv2/conv/filters"].shape[3]
        if out_channels != channels:
            # Zero channels appended to the shortcut: a 1x1 convolution that copies the first channels.
            eye = np.zeros((out_channels, channels, 1, 1), dtype=np.float32)
            eye[np.arange(channels), np.arange(channels), 0, 0] = 1
            pooled = g.node("Conv", [pooled, g.const(eye, "pad")], kernel_shape=[1, 1])
        x = g.node("Relu", [g.node("Add", [pooled, out])])
        size, channels = pooled_size, out_channels
    x = g.node("GlobalAveragePool", [x])
    # The fully connected layer as a 1x1 convolution (OpenCV's importer is strict about Gemm).
    fc = np.ascontiguousarray(w["fc"].astype(np.float32).T[:, :, None, None])
    x = g.node("Conv", [x, g.const(fc, "fc")], kernel_shape=[1, 1])
    x = g.node("Flatten", [x], axis=1)
    g.nodes[-1].output[0] = "descriptor"
    graph = helper.make_graph(g.nodes, "face_descriptor",
                              [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, 150, 150])],
                              [helper.make_tensor_value_info("descriptor", TensorProto.FLOAT, [1, 128])], g.inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 10)], producer_name="nolvaris")
    model.ir_version = 6
    onnx.checker.check_model(model)
    onnx.save(model, path)


def fixed_input():
    """A deterministic 150x150 RGB picture (smooth gradients and a pattern), values 0-255."""
    yy, xx = np.mgrid[0:150, 0:150].astype(np.float64)
    r = 128 + 100 * np.sin(xx / 11.0) * np.cos(yy / 17.0)
    gch = 60 + xx * 0.9
    b = 200 - yy * 0.8 + 30 * ((xx.astype(int) // 10 + yy.astype(int) // 10) % 2)
    return np.clip(np.stack([r, gch, b], axis=2), 0, 255).round().astype(np.uint8)


def main():
    folder, out_onnx, out_golden = sys.argv[1:4]
    with open(os.path.join(folder, "face_recognition_model-weights_manifest.json")) as f:
        manifest = json.load(f)
    w = read_weights(manifest, folder)
    build_onnx(w, out_onnx)
    image = fixed_input()
    with open(out_golden, "w") as f:
        f.write(" ".join(str(int(v)) for v in image.reshape(-1)) + "\n")
        f.write(" ".join("%.7g" % v for v in np_forward(image, w)) + "\n")
    print("face descriptor: %d weights converted" % len(w))


if __name__ == "__main__":
    main()

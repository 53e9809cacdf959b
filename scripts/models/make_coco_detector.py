#!/usr/bin/python3
"""Converts the COCO-80 CenterNet (MobileNetV3, TensorFlow.js graph model) to an NCHW ONNX graph (opset 11,
standard operators only, all of which OpenCV DNN runs) that stops at the class heatmaps, and writes a golden
output from an independent numpy forward pass of the original graph on a fixed input.

Input: [1, 3, 512, 512] RGB, values 0-255. Output "heatmaps": [1, 80, 128, 128], sigmoid scores.
"""
import base64
import json
import os
import sys

import numpy as np
import onnx
from onnx import helper, numpy_helper, TensorProto

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tfjs_weights import read_weights  # noqa: E402

OUTPUT = "tower_0/keypoints"
INPUT = "tower_0/images"
SIZE = 512
# Golden heatmap values are kept at every SAMPLE_STEP-th row and column of each class plane.
SAMPLE_STEP = 8


def attr_str(node, key):
    return base64.b64decode(node["attr"][key]["s"]).decode()


def same_pads(size, kernel, stride):
    out = -(-size // stride)
    total = max((out - 1) * stride + kernel - size, 0)
    return total // 2, total - total // 2, out


def src(name):
    return name.split(":")[0].lstrip("^")


def graph_order(graph_json):
    """The nodes by name, and the names that OUTPUT depends on, inputs first."""
    nodes = {n["name"]: n for n in graph_json["modelTopology"]["node"]}
    order, seen = [], set()

    def visit(name):
        name = src(name)
        if name in seen:
            return
        seen.add(name)
        for i in nodes[name].get("input", []):
            visit(i)
        order.append(name)

    visit(OUTPUT)
    return nodes, order


def fused_ops(node):
    return [base64.b64decode(s).decode() for s in node["attr"].get("fused_ops", {}).get("list", {}).get("s", [])]


def convert(graph_json, weights):
    nodes, order = graph_order(graph_json)
    onnx_nodes, inits, size = [], [], {}
    counter = [0]

    def const(array, base):
        counter[0] += 1
        n = "%s_%d" % (base, counter[0])
        inits.append(numpy_helper.from_array(np.ascontiguousarray(array.astype(np.float32)), n))
        return n

    def emit(op, inputs, output, **attrs):
        onnx_nodes.append(helper.make_node(op, inputs, [output], **attrs))

    for name in order:
        n = nodes[name]
        op = n["op"]
        ins = [src(i) for i in n.get("input", [])]
        if op == "Const":
            continue
        if op == "Placeholder":
            size[name] = SIZE
            continue
        if op in ("_FusedConv2D", "Conv2D", "FusedDepthwiseConv2dNative", "DepthwiseConv2dNative"):
            x, filt = ins[0], weights[ins[1]]
            kh, kw = filt.shape[0], filt.shape[1]
            stride = int(n["attr"]["strides"]["list"]["i"][1])
            padding = attr_str(n, "padding")
            if padding == "SAME":
                before, after, out = same_pads(size[x], kh, stride)
            else:
                before, after, out = 0, 0, (size[x] - kh) // stride + 1
            if "Depthwise" in op:
                channels = filt.shape[2] * filt.shape[3]
                kernel = np.transpose(filt, (2, 3, 0, 1)).reshape(channels, 1, kh, kw)
                group = filt.shape[2]
            else:
                kernel = np.transpose(filt, (3, 2, 0, 1))
                group = 1
            fused = fused_ops(n)
            inputs = [x, const(kernel, "w")]
            if "BiasAdd" in fused:
                inputs.append(const(weights[ins[2]], "b"))
            out_name = name if "Relu" not in fused else name + "/conv"
            emit("Conv", inputs, out_name, kernel_shape=[kh, kw], strides=[stride, stride],
                 pads=[before, before, after, after], group=group)
            if "Relu" in fused:
                emit("Relu", [out_name], name)
            extra = [f for f in fused if f not in ("BiasAdd", "Relu")]
            if extra:
                raise ValueError("unsupported fused ops %s in %s" % (extra, name))
            size[name] = out
        elif op in ("Mul", "Add"):
            a, b = ins
            if a in weights or b in weights:
                c, x = (a, b) if a in weights else (b, a)
                value = weights[c]
                if value.size != 1:
                    raise ValueError("non-scalar constant in %s" % name)
                emit(op, [x, const(value.reshape(1), "k")], name)
                size[name] = size[x]
            else:
                emit(op, [a, b], name)
                size[name] = max(size[a], size[b])
        elif op == "Relu6":
            # min(max(x, 0), 6) = 6 * HardSigmoid(x / 6): OpenCV imports no Clip with bound inputs (opset >= 11).
            emit("HardSigmoid", [ins[0]], name + "/unit", alpha=1.0 / 6.0, beta=0.0)
            emit("Mul", [name + "/unit", const(np.array([6.0]), "six")], name)
            size[name] = size[ins[0]]
        elif op in ("Relu", "Sigmoid", "Identity"):
            emit(op, [ins[0]], name)
            size[name] = size[ins[0]]
        elif op == "Mean":
            if list(weights[ins[1]]) != [1, 2] or not n["attr"]["keep_dims"]["b"]:
                raise ValueError("unsupported mean in %s" % name)
            emit("GlobalAveragePool", [ins[0]], name)
            size[name] = 1
        elif op == "ResizeBilinear":
            if n["attr"].get("align_corners", {}).get("b") or n["attr"].get("half_pixel_centers", {}).get("b"):
                raise ValueError("unsupported resize in %s" % name)
            target = int(weights[ins[1]][0])
            factor = target / size[ins[0]]
            # TensorFlow's resize without half-pixel centres or aligned corners maps coordinates asymmetrically.
            emit("Resize", [ins[0], const(np.zeros(0), "roi"), const(np.array([1, 1, factor, factor]), "scales")], name,
                 mode="linear", coordinate_transformation_mode="asymmetric")
            size[name] = target
        elif op == "ConcatV2":
            axis = int(weights[ins[-1]])
            if axis not in (3, -1):
                raise ValueError("unsupported concat axis in %s" % name)
            emit("Concat", ins[:-1], name, axis=1)
            size[name] = size[ins[0]]
        else:
            raise ValueError("unsupported op %s (%s)" % (op, name))

    onnx_nodes[-1].output[0] = "heatmaps"
    for node in onnx_nodes:  # the input keeps its own name
        for i, v in enumerate(node.input):
            if v == INPUT:
                node.input[i] = "input"
    graph = helper.make_graph(onnx_nodes, "coco_centernet",
                              [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, SIZE, SIZE])],
                              [helper.make_tensor_value_info("heatmaps", TensorProto.FLOAT, [1, 80, 128, 128])], inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 11)], producer_name="nolvaris")
    model.ir_version = 6
    onnx.checker.check_model(model)
    return model


# ---- numpy reference (NHWC, float64, follows the TensorFlow graph op by op) ----
def np_conv(x, filters, stride, padding, depthwise):
    kh, kw = filters.shape[0], filters.shape[1]
    h, w = x.shape[0], x.shape[1]
    if padding == "SAME":
        top, bottom, oh = same_pads(h, kh, stride)
        left, right, ow = same_pads(w, kw, stride)
        x = np.pad(x, ((top, bottom), (left, right), (0, 0)))
    else:
        oh, ow = (h - kh) // stride + 1, (w - kw) // stride + 1
    f = filters.astype(np.float64)
    if depthwise:
        multiplier = f.shape[3]
        out = np.zeros((oh, ow, x.shape[2] * multiplier))
    else:
        out = np.zeros((oh, ow, f.shape[3]))
    for i in range(kh):
        for j in range(kw):
            patch = x[i:i + stride * (oh - 1) + 1:stride, j:j + stride * (ow - 1) + 1:stride, :]
            if depthwise:
                out += (patch[:, :, :, None] * f[i, j][None, None]).reshape(oh, ow, -1)
            else:
                out += patch @ f[i, j]
    return out


def np_resize_bilinear(x, target):
    """Legacy TensorFlow bilinear resize: source coordinate = destination * (in / out), edges clamped."""
    h, w = x.shape[0], x.shape[1]

    def axis(n_in):
        pos = np.arange(target) * (n_in / target)
        low = np.floor(pos).astype(int)
        return low, np.minimum(low + 1, n_in - 1), pos - low

    y0, y1, fy = axis(h)
    x0, x1, fx = axis(w)
    top = x[y0][:, x0] * (1 - fx)[None, :, None] + x[y0][:, x1] * fx[None, :, None]
    bottom = x[y1][:, x0] * (1 - fx)[None, :, None] + x[y1][:, x1] * fx[None, :, None]
    return top * (1 - fy)[:, None, None] + bottom * fy[:, None, None]


def np_forward(image_hwc, graph_json, weights):
    """The heatmaps [128, 128, 80] of one 512x512 RGB picture (values 0-255)."""
    nodes, order = graph_order(graph_json)
    values = {}

    def value(name):
        return values[name] if name in values else weights[name].astype(np.float64)

    for name in order:
        n = nodes[name]
        op = n["op"]
        ins = [src(i) for i in n.get("input", [])]
        if op == "Const":
            continue
        if op == "Placeholder":
            out = image_hwc.astype(np.float64)
        elif op in ("_FusedConv2D", "Conv2D", "FusedDepthwiseConv2dNative", "DepthwiseConv2dNative"):
            out = np_conv(value(ins[0]), weights[ins[1]], int(n["attr"]["strides"]["list"]["i"][1]),
                          attr_str(n, "padding"), "Depthwise" in op)
            fused = fused_ops(n)
            if "BiasAdd" in fused:
                out = out + value(ins[2])
            if "Relu" in fused:
                out = np.maximum(out, 0)
        elif op == "Mul":
            out = value(ins[0]) * value(ins[1])
        elif op == "Add":
            out = value(ins[0]) + value(ins[1])
        elif op == "Relu6":
            out = np.clip(value(ins[0]), 0, 6)
        elif op == "Relu":
            out = np.maximum(value(ins[0]), 0)
        elif op == "Sigmoid":
            out = 1 / (1 + np.exp(-value(ins[0])))
        elif op == "Identity":
            out = value(ins[0])
        elif op == "Mean":
            out = value(ins[0]).mean(axis=(0, 1), keepdims=True)
        elif op == "ResizeBilinear":
            out = np_resize_bilinear(value(ins[0]), int(weights[ins[1]][0]))
        elif op == "ConcatV2":
            out = np.concatenate([value(i) for i in ins[:-1]], axis=2)
        else:
            raise ValueError("unsupported op %s (%s)" % (op, name))
        values[name] = out
    return values[OUTPUT]


def fixed_input():
    """A deterministic 512x512 RGB picture (gradients, discs and stripes), values 0-255."""
    yy, xx = np.mgrid[0:SIZE, 0:SIZE].astype(np.float64)
    r = 120 + 90 * np.sin(xx / 23.0) * np.cos(yy / 31.0)
    g = 40 + xx * 0.35 + 60 * ((xx.astype(int) // 32 + yy.astype(int) // 48) % 2)
    b = 210 - yy * 0.3
    for cx, cy, radius, colour in ((150, 180, 70, (230, 40, 30)), (360, 320, 110, (20, 20, 25)), (260, 90, 40, (250, 250, 240))):
        disc = (xx - cx) ** 2 + (yy - cy) ** 2 < radius ** 2
        r, g, b = (np.where(disc, c, ch) for c, ch in zip(colour, (r, g, b)))
    return np.clip(np.stack([r, g, b], axis=2), 0, 255).round().astype(np.uint8)


def write_golden(path, graph_json, weights):
    """Line 1: the input pixels (RGB, row by row); line 2: each class's heatmap peak; line 3: the heatmap at every
    SAMPLE_STEP-th row and column, class by class."""
    image = fixed_input()
    heatmaps = np.transpose(np_forward(image, graph_json, weights), (2, 0, 1))
    with open(path, "w") as f:
        f.write(" ".join(str(int(v)) for v in image.reshape(-1)) + "\n")
        f.write(" ".join("%.7g" % v for v in heatmaps.max(axis=(1, 2))) + "\n")
        f.write(" ".join("%.7g" % v for v in heatmaps[:, ::SAMPLE_STEP, ::SAMPLE_STEP].reshape(-1)) + "\n")


def main():
    folder, out_onnx, out_golden = sys.argv[1:4]
    with open(os.path.join(folder, "centernet.json")) as f:
        graph_json = json.load(f)
    weights = read_weights(graph_json["weightsManifest"], folder)
    onnx.save(convert(graph_json, weights), out_onnx)
    write_golden(out_golden, graph_json, weights)
    print("coco detector: converted")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Converts the COCO-80 CenterNet (MobileNetV3, TensorFlow.js graph model) to an NCHW ONNX graph (opset 9,
for OpenCV DNN) that stops at the class heatmaps.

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


def attr_str(node, key):
    return base64.b64decode(node["attr"][key]["s"]).decode()


def same_pads(size, kernel, stride):
    out = -(-size // stride)
    total = max((out - 1) * stride + kernel - size, 0)
    return total // 2, total - total // 2, out


def convert(graph_json, weights):
    nodes = {n["name"]: n for n in graph_json["modelTopology"]["node"]}
    order, seen = [], set()

    def visit(name):
        name = name.split(":")[0].lstrip("^")
        if name in seen:
            return
        seen.add(name)
        for i in nodes[name].get("input", []):
            visit(i)
        order.append(name)

    visit(OUTPUT)
    onnx_nodes, inits, size = [], [], {}
    counter = [0]

    def const(array, base):
        counter[0] += 1
        n = "%s_%d" % (base, counter[0])
        inits.append(numpy_helper.from_array(np.ascontiguousarray(array.astype(np.float32)), n))
        return n

    def emit(op, inputs, output, **attrs):
        onnx_nodes.append(helper.make_node(op, inputs, [output], **attrs))

    def src(name):
        return name.split(":")[0].lstrip("^")

    for name in order:
        n = nodes[name]
        op = n["op"]
        ins = [src(i) for i in n.get("input", [])]
        if op == "Const":
            continue
        if op == "Placeholder":
            size[name] = 512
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
            fused = [base64.b64decode(s).decode() for s in n["attr"].get("fused_ops", {}).get("list", {}).get("s", [])]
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
            emit("Clip", [ins[0]], name, min=0.0, max=6.0)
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
            # "bilinear" is how OpenCV names the asymmetric (legacy TensorFlow) coordinate mapping.
            emit("Upsample", [ins[0], const(np.array([1, 1, factor, factor]), "scales")], name, mode="bilinear")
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
            if v == "tower_0/images":
                node.input[i] = "input"
    graph = helper.make_graph(onnx_nodes, "coco_centernet",
                              [helper.make_tensor_value_info("input", TensorProto.FLOAT, [1, 3, 512, 512])],
                              [helper.make_tensor_value_info("heatmaps", TensorProto.FLOAT, [1, 80, 128, 128])], inits)
    model = helper.make_model(graph, opset_imports=[helper.make_opsetid("", 9)], producer_name="nolvaris")
    model.ir_version = 6
    onnx.checker.check_model(model)
    return model


def main():
    folder, out_onnx = sys.argv[1:3]
    with open(os.path.join(folder, "centernet.json")) as f:
        graph_json = json.load(f)
    weights = read_weights(graph_json["weightsManifest"], folder)
    onnx.save(convert(graph_json, weights), out_onnx)
    print("coco detector: converted")


if __name__ == "__main__":
    main()

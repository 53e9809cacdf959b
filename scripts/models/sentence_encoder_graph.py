"""Runs the sentence encoder's TensorFlow.js graph as shipped, node by node in numpy, and tokenises text with its
unigram vocabulary. The converter uses it as the independent reference for the application's own forward pass."""
import base64
import json
import os
import sys
import unicodedata

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tfjs_weights import read_weights  # noqa: E402

OUTPUT = "module_apply_default/Encoder_en/hidden_layers/l2_normalize"
SPACE = "\u2581"
UNKNOWN_ID = 0
# An unknown character costs this much less than the least likely piece.
UNKNOWN_PENALTY = 10.0
DTYPES = {1: np.float32, 3: np.int32, 9: np.int64, 10: np.bool_}


def _ints(node, key, default=0):
    return int(node.get("attr", {}).get(key, {}).get("i", default))


def _bool(node, key):
    return bool(node.get("attr", {}).get(key, {}).get("b", False))


def _list_ints(node, key):
    return [int(i) for i in node.get("attr", {}).get(key, {}).get("list", {}).get("i", [])]


def _strided_slice(x, begin, end, strides, node):
    begin_mask, end_mask = _ints(node, "begin_mask"), _ints(node, "end_mask")
    shrink, ellipsis, new_axis = _ints(node, "shrink_axis_mask"), _ints(node, "ellipsis_mask"), _ints(node, "new_axis_mask")
    if ellipsis or new_axis:
        raise ValueError("StridedSlice with ellipsis or new axes")
    index = []
    for axis in range(len(begin)):
        if shrink >> axis & 1:
            index.append(int(begin[axis]))
            continue
        b = None if begin_mask >> axis & 1 else int(begin[axis])
        e = None if end_mask >> axis & 1 else int(end[axis])
        index.append(slice(b, e, int(strides[axis])))
    return x[tuple(index)]


class Graph:
    def __init__(self, folder):
        with open(os.path.join(folder, "model.json"), "r", encoding="utf-8") as f:
            model = json.load(f)
        self.nodes = {n["name"]: n for n in model["modelTopology"]["node"]}
        self.weights = read_weights(model["weightsManifest"], folder)

    def run(self, ids):
        """The graph's output for one text given as token ids (a [1, 512] float32 array)."""
        feed = {
            "indices": np.array([[0, i] for i in range(len(ids))], dtype=np.int64).reshape(-1, 2),
            "values": np.array(ids, dtype=np.int64),
        }
        values = {}

        def get(ref):
            ref = ref.lstrip("^")
            name, _, port = ref.partition(":")
            if name not in values:
                values[name] = self._eval(name, get, feed)
            out = values[name]
            return out[int(port or 0)] if isinstance(out, list) else out

        return get(OUTPUT)

    def _eval(self, name, get, feed):
        node = self.nodes[name]
        op = node["op"]
        if op == "Placeholder":
            return feed[name]
        if op == "Const":
            if name in self.weights:
                return self.weights[name]
            raise ValueError("constant %s without a value" % name)
        a = [get(i) for i in node.get("input", []) if not i.startswith("^")]
        if op in ("Identity",):
            return a[0]
        if op == "StridedSlice":
            return np.asarray(_strided_slice(a[0], a[1], a[2], a[3], node))
        if op == "Slice":
            begin, size = a[1], a[2]
            return a[0][tuple(slice(int(b), None if int(s) < 0 else int(b) + int(s)) for b, s in zip(begin, size))]
        if op == "Less":
            return a[0] < a[1]
        if op == "Greater":
            return a[0] > a[1]
        if op == "LogicalNot":
            return np.logical_not(a[0])
        if op == "Where":
            return np.argwhere(a[0]).astype(np.int64)
        if op == "Reshape":
            return a[0].reshape([int(d) for d in np.atleast_1d(a[1])])
        if op == "GatherV2":
            return np.take(a[0], a[1].astype(np.int64), axis=int(a[2]))
        if op == "GatherNd":
            idx = a[1].astype(np.int64)
            return a[0][tuple(idx[..., k] for k in range(idx.shape[-1]))]
        if op == "ScatterNd":
            idx, upd, shape = a[0].astype(np.int64), a[1], [int(d) for d in a[2]]
            out = np.zeros(shape, dtype=upd.dtype)
            np.add.at(out, tuple(idx[..., k] for k in range(idx.shape[-1])), upd)
            return out
        if op == "SparseToDense":
            idx, shape, vals, default = a[0].astype(np.int64), [int(d) for d in a[1]], a[2], a[3]
            out = np.full(shape, default, dtype=vals.dtype)
            out[tuple(idx[..., k] for k in range(idx.shape[-1]))] = vals
            return out
        if op in ("Max", "Sum", "Mean", "Prod"):
            axes = tuple(int(x) for x in np.atleast_1d(a[1]))
            fn = {"Max": np.max, "Sum": np.sum, "Mean": np.mean, "Prod": np.prod}[op]
            out = fn(a[0], axis=axes, keepdims=_bool(node, "keep_dims"))
            return out.astype(a[0].dtype) if op != "Mean" else out.astype(np.float32)
        if op in ("Add", "AddV2", "BiasAdd"):
            return a[0] + a[1]
        if op == "Sub":
            return a[0] - a[1]
        if op == "Mul":
            return a[0] * a[1]
        if op == "RealDiv":
            return a[0] / a[1]
        if op == "Maximum":
            return np.maximum(a[0], a[1])
        if op == "Square":
            return a[0] * a[0]
        if op == "Rsqrt":
            return (1.0 / np.sqrt(a[0])).astype(np.float32)
        if op == "Relu":
            return np.maximum(a[0], 0)
        if op == "Tanh":
            return np.tanh(a[0])
        if op == "Sin":
            return np.sin(a[0])
        if op == "Cos":
            return np.cos(a[0])
        if op == "Softmax":
            e = np.exp(a[0] - a[0].max(axis=-1, keepdims=True))
            return (e / e.sum(axis=-1, keepdims=True)).astype(np.float32)
        if op == "Shape":
            return np.array(a[0].shape, dtype=np.int32)
        if op == "Cast":
            return a[0].astype(DTYPES[int(node["attr"]["DstT"]["type"])])
        if op == "ConcatV2":
            return np.concatenate(a[:-1], axis=int(a[-1]))
        if op == "Pack":
            return np.stack(a, axis=_ints(node, "axis"))
        if op == "ExpandDims":
            return np.expand_dims(a[0], int(a[1]))
        if op == "Squeeze":
            return np.squeeze(a[0], axis=tuple(_list_ints(node, "squeeze_dims")))
        if op == "Transpose":
            return np.transpose(a[0], [int(p) for p in a[1]])
        if op == "MatMul":
            x = a[0].T if _bool(node, "transpose_a") else a[0]
            y = a[1].T if _bool(node, "transpose_b") else a[1]
            return x @ y
        if op == "BatchMatMul":
            x = np.swapaxes(a[0], -1, -2) if _bool(node, "adj_x") else a[0]
            y = np.swapaxes(a[1], -1, -2) if _bool(node, "adj_y") else a[1]
            return x @ y
        if op == "Conv2D":
            if a[1].shape[0] != 1 or a[1].shape[1] != 1:
                raise ValueError("only 1x1 convolutions")
            return np.tensordot(a[0], a[1][0, 0], axes=([3], [0]))
        if op == "SplitV":
            sizes, axis = [int(s) for s in a[1]], int(a[2])
            return np.split(a[0], np.cumsum(sizes)[:-1], axis=axis)
        if op == "Range":
            return np.arange(int(a[0]), int(a[1]), int(a[2]), dtype=np.int32)
        raise ValueError("unsupported op %s" % op)


class Vocabulary:
    """A unigram vocabulary: pieces with their log probabilities; text is cut into the pieces of highest total score."""

    def __init__(self, pairs):
        self.pieces = [p for p, _ in pairs]
        # A few pieces come without a score; they read as 0, the most likely. Scores are kept as the application
        # reads them, in single precision.
        self.scores = [float(np.float32(s or 0)) for _, s in pairs]
        # The control entries (unknown, start, end, spares) lead the list with score 0; text is never cut into them.
        controls = 0
        while controls < len(pairs) and pairs[controls][1] == 0:
            controls += 1
        self.lookup = {}
        for i, p in enumerate(self.pieces):
            if i >= controls and p not in self.lookup:
                self.lookup[p] = i
        self.longest = max(len(p) for p in self.lookup)
        self.unknown_score = float(np.float32(min(self.scores[i] for i in self.lookup.values()) - UNKNOWN_PENALTY))

    @staticmethod
    def normalise(text):
        text = unicodedata.normalize("NFKC", text)
        words = text.split()
        return SPACE + SPACE.join(words) if words else ""

    def encode(self, text):
        s = self.normalise(text)
        n = len(s)
        best = [-np.inf] * (n + 1)
        best[0] = 0.0
        back = [(0, UNKNOWN_ID)] * (n + 1)
        for start in range(n):
            if best[start] == -np.inf:
                continue
            matched = False
            for end in range(start + 1, min(n, start + self.longest) + 1):
                piece = self.lookup.get(s[start:end])
                if piece is None:
                    continue
                matched = matched or end == start + 1
                score = best[start] + self.scores[piece]
                if score > best[end]:
                    best[end], back[end] = score, (start, piece)
            if not matched:
                score = best[start] + self.unknown_score
                if score > best[start + 1]:
                    best[start + 1], back[start + 1] = score, (start, UNKNOWN_ID)
        ids = []
        at = n
        while at > 0:
            start, piece = back[at]
            ids.append(piece)
            at = start
        ids.reverse()
        # A run of unknown characters reads as one unknown piece.
        merged = []
        for i in ids:
            if not (i == UNKNOWN_ID and merged and merged[-1] == UNKNOWN_ID):
                merged.append(i)
        return merged


def load_vocabulary(path):
    with open(path, "r", encoding="utf-8") as f:
        return Vocabulary(json.load(f))


K = "module_apply_default/Encoder_en/KonaTransformer/Encode/"
KS = K + "TransformerStack/"


class Encoder:
    """The same network written out layer by layer in numpy: what the application computes, checked against Graph."""

    def __init__(self, weights):
        w = weights

        def layer(n, extra):
            base = K + "Layer_%d/TransformerLayer/" % n
            out = {
                "ln_scale": w[base + "layer_prepostprocess/layer_norm/layer_norm_scale/ConcatPartitions/concat"],
                "ln_bias": w[base + "layer_prepostprocess/layer_norm/layer_norm_bias/ConcatPartitions/concat"],
                "qkv": w["module/Encoder_en/KonaTransformer/Encode/Layer_%d/TransformerLayer/MultiheadAttention/"
                         "qkv_transform_single/kernel/part_0" % n][0, 0],
                "qkv_bias": w[base + "MultiheadAttention/qkv_transform_single/bias/ConcatPartitions/concat"],
                "out": w["module/Encoder_en/KonaTransformer/Encode/Layer_%d/TransformerLayer/MultiheadAttention/"
                         "output_transform_single/kernel/part_0" % n][0, 0],
                "out_bias": w[base + "MultiheadAttention/output_transform_single/bias/ConcatPartitions/concat"],
                "ffn_ln_scale": w[base + "FFN/layer_prepostprocess/layer_norm/layer_norm_scale/ConcatPartitions/concat"],
                "ffn_ln_bias": w[base + "FFN/layer_prepostprocess/layer_norm/layer_norm_bias/ConcatPartitions/concat"],
                "ffn1": w[KS + "Layer_%d/TransformerLayer/FFN/conv1/Tensordot/Reshape_1" % n],
                "ffn1_bias": w[base + "FFN/conv1/bias/ConcatPartitions/concat"],
                "ffn2": w[KS + "Layer_%d/TransformerLayer/FFN/conv2/Tensordot/Reshape_1" % n],
                "ffn2_bias": w[base + "FFN/conv2/bias/ConcatPartitions/concat"],
                "heads": 4,
            }
            if extra:
                out["residual"] = w[base + "dense/kernel/ConcatPartitions/concat"]
                out["residual_bias"] = w[base + "dense/bias/ConcatPartitions/concat"]
            return out

        self.embeddings = w["module/Embeddings_en"]
        self.timescales = w[KS + "Layer_0/AddTimingSignal/TimingSignal/ExpandDims_1"][0]
        self.layers = [layer(0, True), layer(1, False)]
        self.final = w["module/Encoder_en/hidden_layers/tanh_layer_0/weights"]
        self.final_bias = w["module/Encoder_en/hidden_layers/tanh_layer_0/bias"]

    @staticmethod
    def norm(x, scale, bias):
        mean = x.mean(-1, keepdims=True)
        var = ((x - mean) ** 2).mean(-1, keepdims=True)
        return (x - mean) / np.sqrt(var + 1e-6) * scale + bias

    def run(self, ids):
        ids = list(ids)[:128]
        n = len(ids)
        pos = np.arange(n, dtype=np.float32)[:, None] * self.timescales[None, :]
        # The graph adds the token embeddings twice: once as the stack's input and once inside its timing signal.
        x = 2 * self.embeddings[ids] + np.concatenate([np.sin(pos), np.cos(pos)], axis=1)
        for L in self.layers:
            h = self.norm(x, L["ln_scale"], L["ln_bias"])
            qkv = h @ L["qkv"] + L["qkv_bias"]
            q, k, v = np.split(qkv, 3, axis=1)
            heads = L["heads"]
            size = q.shape[1] // heads
            att = np.empty_like(q)
            for hd in range(heads):
                s = slice(hd * size, (hd + 1) * size)
                logits = (q[:, s] / np.sqrt(size)) @ k[:, s].T
                e = np.exp(logits - logits.max(axis=1, keepdims=True))
                att[:, s] = (e / e.sum(axis=1, keepdims=True)) @ v[:, s]
            o = att @ L["out"] + L["out_bias"]
            x = o + (x @ L["residual"] + L["residual_bias"] if "residual" in L else x)
            h = self.norm(x, L["ffn_ln_scale"], L["ffn_ln_bias"])
            x = x + np.maximum(h @ L["ffn1"] + L["ffn1_bias"], 0) @ L["ffn2"] + L["ffn2_bias"]
        y = np.tanh(x.mean(axis=0) @ self.final + self.final_bias)
        return y / max(np.linalg.norm(y), 1e-6)

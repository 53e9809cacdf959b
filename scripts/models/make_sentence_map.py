#!/usr/bin/python3
"""Fits the map that puts the word-vector sentence model's vectors (sentence-sif-v1.bin) on the search's scale, the
same way as the sentence encoder's (sentence_fit.py), so the two can be measured side by side.

Usage: make_sentence_map.py <sentence-sif-v1.bin> <output .map>

Output layout (little endian): magic "NMAP", u32 version, u32 input width, u32 output width,
f32 mean [input], f32 map [input x output] row-major. A vector is centred on the mean, multiplied by the map and
scaled to unit length.
"""
import os
import re
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import sentence_fit  # noqa: E402
from make_sentence_vectors import TOKEN, pieces  # noqa: E402

PSEUDO_SENTENCES = 2500
VOCABULARY_WORDS = 20000


def read_model(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:4] != b"NSIF":
        raise SystemExit("not a sentence vector file: %s" % path)
    _, dims, count, _ = struct.unpack_from("<IIIf", data, 4)
    offset = 20
    component = np.frombuffer(data, "<f4", dims, offset).astype(np.float64)
    offset += 4 * dims
    words, vectors = [], np.zeros((count, dims))
    for i in range(count):
        length = data[offset]
        words.append(data[offset + 1:offset + 1 + length].decode("utf-8"))
        offset += 1 + length
        weight, scale = struct.unpack_from("<ff", data, offset)
        offset += 8
        vectors[i] = float(weight) * float(scale) * np.frombuffer(data, np.int8, dims, offset)
        offset += dims
    return words, vectors, component


def main():
    model_path, out_path = sys.argv[1:3]
    words, vectors, component = read_model(model_path)
    vocab = {}
    for i, w in enumerate(words):
        vocab[w] = i

    def embed(text):
        text = text.lower().replace("\u2019", "'")
        toks = [p for m in TOKEN.finditer(text) for p in pieces(m.group(0), vocab)]
        if not toks:
            return None
        v = vectors[[vocab[t] for t in toks]].mean(axis=0)
        v = v - np.dot(v, component) * component
        n = np.linalg.norm(v)
        return v / n if n > 0 else None

    # The corpus: word sequences over the most frequent words, drawn by frequency, and plain sentences.
    common = [(rank, w) for rank, w in enumerate(words[:VOCABULARY_WORDS], 1) if re.fullmatch(r"[a-z]{3,}", w)]
    corpus = sentence_fit.pseudo_sentences([w for _, w in common], [r ** -0.5 for r, _ in common], PSEUDO_SENTENCES)
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "sif-sentences.txt"), "r", encoding="utf-8") as f:
        corpus += [line.strip() for line in f if line.strip()]
    mean, matrix, described = sentence_fit.fit(embed, corpus)
    with open(out_path, "wb") as f:
        f.write(b"NMAP" + struct.pack("<III", 1, matrix.shape[0], matrix.shape[1]))
        f.write(mean.astype("<f4").tobytes())
        f.write(np.ascontiguousarray(matrix, dtype="<f4").tobytes())
    print("sentence vector map: %d -> %d numbers; %s" % (matrix.shape[0], matrix.shape[1], described))


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Builds the compact sentence-vector file from the GloVe 100-d word list.

Output layout (little endian):
  magic "NSIF", u32 version, u32 dimensions, u32 word count, f32 a
  f32[dimensions]  common component (unit length)
  per word: u8 byte length, UTF-8 bytes, f32 weight, f32 scale, i8[dimensions]
A word's vector is scale * int8 values; its weight is a / (a + p(w)), p from its frequency rank.
Also writes a golden file: one fixed sentence embedded from the original float vectors.
"""
import json
import math
import re
import struct
import sys

import numpy as np

VERSION = 1
KEEP_WORDS = 100000
SIF_A = 1e-3
TOKEN = re.compile(r"[^\W_]+(?:['\-][^\W_]+)*")
GOLDEN_SENTENCE = "The quick brown fox jumps over the lazy dog near the river bank."


NEGATION_BASES = {"ca": "can", "wo": "will", "sha": "shall"}


def pieces(token, vocab):
    """The vocabulary entries a token stands for (same rules as the application's tokenizer).
    Unknown compounds fall back to their parts; "n't" reads as "not" and other clitics are dropped."""
    if token in vocab:
        return [token]
    out = []
    for part in token.split("-"):
        if not part:
            continue
        if part in vocab:
            out.append(part)
            continue
        if part.endswith("n't") and len(part) > 3:
            base = part[:-3]
            candidates = [NEGATION_BASES.get(base, base), "not"]
        elif "'" in part:
            candidates = [part[:part.index("'")]]
        else:
            continue
        out.extend(p for p in candidates if p in vocab)
    return out


def tokens(text, vocab):
    text = text.lower().replace("\u2019", "'")
    out = []
    for m in TOKEN.finditer(text):
        out.extend(pieces(m.group(0), vocab))
    return out


def sif(text, vocab, vectors, weights):
    toks = tokens(text, vocab)
    if not toks:
        return None
    acc = np.zeros(vectors.shape[1], dtype=np.float64)
    for t in toks:
        i = vocab[t]
        acc += weights[i] * vectors[i]
    return acc / len(toks)


def main():
    source, sentences_path, out_path, golden_path = sys.argv[1:5]
    with open(source, "r", encoding="utf-8") as f:
        data = json.load(f)
    dims = data["dimensions"]
    size = data["size"]
    harmonic = sum(1.0 / k for k in range(1, size + 1))
    words, ranks = [], []
    for rank, word in enumerate(data["words"]):
        if len(words) >= KEEP_WORDS:
            break
        if TOKEN.fullmatch(word):
            if len(word.encode("utf-8")) < 256 and word in data["vectors"]:
                words.append(word)
                ranks.append(rank)
    vectors = np.array([data["vectors"][w][:dims] for w in words], dtype=np.float64)
    del data
    p = 1.0 / ((np.array(ranks, dtype=np.float64) + 1.0) * harmonic)
    weights = SIF_A / (SIF_A + p)
    scales = np.maximum(np.abs(vectors).max(axis=1), 1e-12) / 127.0
    quant = np.clip(np.rint(vectors / scales[:, None]), -127, 127).astype(np.int8)
    restored = quant.astype(np.float64) * scales[:, None]
    vocab = {w: i for i, w in enumerate(words)}

    # The common component: first singular vector of the weighted averages of a fixed sentence list.
    with open(sentences_path, "r", encoding="utf-8") as f:
        lines = [l.strip() for l in f if l.strip()]
    rows = [v for v in (sif(l, vocab, restored, weights) for l in lines) if v is not None]
    _, _, vt = np.linalg.svd(np.array(rows), full_matrices=False)
    component = vt[0] / np.linalg.norm(vt[0])

    with open(out_path, "wb") as f:
        f.write(b"NSIF")
        f.write(struct.pack("<IIIf", VERSION, dims, len(words), SIF_A))
        f.write(component.astype("<f4").tobytes())
        for i, w in enumerate(words):
            b = w.encode("utf-8")
            f.write(struct.pack("<B", len(b)))
            f.write(b)
            f.write(struct.pack("<ff", weights[i], scales[i]))
            f.write(quant[i].tobytes())

    # Golden: the fixed sentence from the original float vectors, with the stored component.
    v = sif(GOLDEN_SENTENCE, vocab, vectors, weights)
    v = v - np.dot(v, component.astype(np.float32).astype(np.float64)) * component.astype(np.float32).astype(np.float64)
    v = v / np.linalg.norm(v)
    with open(golden_path, "w", encoding="utf-8") as f:
        f.write(GOLDEN_SENTENCE + "\n")
        f.write(" ".join("%.6f" % x for x in v) + "\n")
    print("sentence vectors: %d words, %d sentences fitted" % (len(words), len(rows)))


if __name__ == "__main__":
    main()

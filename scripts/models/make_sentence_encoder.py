#!/usr/bin/python3
"""Builds the sentence encoder file from the TensorFlow.js graph (a two-layer Transformer over unigram word pieces,
mean-pooled, 512 numbers) and fits the map that puts its vectors on the search's scale (sentence_fit.py).

Usage: make_sentence_encoder.py <package dist folder> <output .bin> <output .golden>

Output layout (little endian):
  magic "NSEN", u32 version, u32 piece count, u32 control pieces, f32 unknown score, u32 most tokens,
  u32 embedding rows, u32 embedding width, u32 model width, u32 inner width, u32 heads, u32 output width
  per piece: u8 byte length, UTF-8 bytes, f32 score; zero bytes up to a multiple of 4
  float32 tensors, row-major, in this order:
    embeddings [rows x width], timescales [width / 2]
    first layer: norm scale, norm bias [width]; qkv [width x 3 width], bias; out [width x model], bias [model];
      residual [width x model], bias; inner norm scale, bias [model]; inner [model x inner], bias; back [inner x model], bias
    second layer: norm scale, bias [model]; qkv [model x 3 model], bias; out [model x model], bias; inner norm scale,
      bias; inner, bias; back, bias
    final [model x model], bias; map mean [model]; map [model x output]
The golden file holds, per sentence, the sentence, its token ids and the output computed by an independent run of
the shipped graph, then mapped.
"""
import json
import os
import struct
import sys

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from sentence_encoder_graph import Encoder, Graph, load_vocabulary  # noqa: E402
import sentence_fit  # noqa: E402

VERSION = 1
MOST_TOKENS = 128
PSEUDO_SENTENCES = 2500
GOLDEN = [
    "The quick brown fox jumps over the lazy dog near the river bank.",
    "passport",
    "Wifi password guest\nGuest network: Hale-Guest",
    "Caf\u00e9 menu: FLAT WHITE 3.20   CROISSANT 2.40",
    "x" * 40,
    "\u65e5\u672c\u8a9e and English",
    " ".join(["word"] * 150),
]


def main():
    folder, out_path, golden_path = sys.argv[1:4]
    graph = Graph(folder)
    vocab = load_vocabulary(os.path.join(folder, "vocab.json"))
    encoder = Encoder(graph.weights)

    # The layer-by-layer pass must be the shipped graph's.
    for sentence in GOLDEN:
        ids = vocab.encode(sentence.lower())[:MOST_TOKENS]
        diff = np.abs(graph.run(ids)[0] - encoder.run(ids)).max()
        if diff > 1e-4:
            raise SystemExit("the layer-by-layer pass differs from the graph by %g on %r" % (diff, sentence))

    def embed(text):
        ids = vocab.encode(text.lower())[:MOST_TOKENS]
        return encoder.run(ids).astype(np.float64) if ids else None

    # The corpus: word sequences over the vocabulary's lower-case whole words, by their likelihood, and plain
    # sentences.
    words, weights = [], []
    for piece, s in zip(vocab.pieces, vocab.scores):
        word = piece[1:]
        if piece.startswith("\u2581") and len(word) > 2 and word.isalpha() and word.islower() and s < 0:
            words.append(word)
            weights.append(np.exp(s) ** 0.5)
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "sif-sentences.txt"), "r", encoding="utf-8") as f:
        plain = [line.strip() for line in f if line.strip()]
    corpus = sentence_fit.pseudo_sentences(words, weights, PSEUDO_SENTENCES) + plain
    mean, matrix, described = sentence_fit.fit(embed, corpus)

    w = graph.weights
    first, second = encoder.layers
    rows, width = encoder.embeddings.shape
    model = encoder.final.shape[0]
    inner = first["ffn1"].shape[1]
    heads = first["heads"]
    tensors = [encoder.embeddings, encoder.timescales]
    for L in (first, second):
        tensors += [L["ln_scale"], L["ln_bias"], L["qkv"], L["qkv_bias"], L["out"], L["out_bias"]]
        if "residual" in L:
            tensors += [L["residual"], L["residual_bias"]]
        tensors += [L["ffn_ln_scale"], L["ffn_ln_bias"], L["ffn1"], L["ffn1_bias"], L["ffn2"], L["ffn2_bias"]]
    tensors += [encoder.final, encoder.final_bias, mean, matrix]
    del w

    controls = min(vocab.lookup.values())
    with open(out_path, "wb") as f:
        f.write(b"NSEN")
        f.write(struct.pack("<IIIfIIIIIII", VERSION, len(vocab.pieces), controls, vocab.unknown_score, MOST_TOKENS,
                            rows, width, model, inner, heads, matrix.shape[1]))
        for piece, s in zip(vocab.pieces, vocab.scores):
            b = piece.encode("utf-8")
            f.write(struct.pack("<B", len(b)) + b + struct.pack("<f", s))
        f.write(b"\0" * (-f.tell() % 4))
        for t in tensors:
            f.write(np.ascontiguousarray(t, dtype="<f4").tobytes())

    with open(golden_path, "w", encoding="utf-8") as f:
        for sentence in GOLDEN:
            ids = vocab.encode(sentence.lower())[:MOST_TOKENS]
            mapped = (graph.run(ids)[0].astype(np.float64) - mean) @ matrix.astype(np.float64)
            mapped /= np.linalg.norm(mapped)
            f.write(json.dumps(sentence) + "\n")
            f.write(" ".join(str(i) for i in ids) + "\n")
            f.write(" ".join("%.6f" % x for x in mapped) + "\n")
    print("sentence encoder: %d pieces, %d -> %d numbers; map %s" % (len(vocab.pieces), model, matrix.shape[1],
                                                                     described))


if __name__ == "__main__":
    main()

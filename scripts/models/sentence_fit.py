"""Fits the linear map that puts a sentence model's vectors on the search's scale: a text surfaces by meaning when
its cosine with the query is at least 0.24, so unrelated texts must fall below that and related ones above it.

The map centres a vector on the mean of a corpus, turns it onto the corpus's principal axes, keeps the first k and
divides each by its spread to the power p (p = 1 whitens fully). k and p are chosen on the fitting set alone
(sentence-fit-memories.tsv and sentence-fit-queries.tsv): the choice that best keeps queries without a related
memory silent, what surfaces related, and a related memory among the first three."""
import os

import numpy as np

THRESHOLD = 0.24
POWERS = (0.5, 0.625, 0.75, 0.875, 1.0)
# At most 384 numbers: each memory's vector is kept in memory as that many bytes.
KEPT = (64, 128, 192, 256, 384)
HERE = os.path.dirname(os.path.abspath(__file__))


def read_fit_set(folder=HERE):
    """The fitting memories' texts and, per query, its text, whether it has no related memory, and the indices of
    its related memories."""
    memories, subjects, ids = [], [], []
    with open(os.path.join(folder, "sentence-fit-memories.tsv"), "r", encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            mid, _, subs, title, body = line.rstrip("\n").split("\t")
            ids.append(mid)
            subjects.append({s for s in subs.split(",") if s})
            memories.append(title + "\n" + body.replace("\\n", "\n"))
    queries = []
    with open(os.path.join(folder, "sentence-fit-queries.tsv"), "r", encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            text, kind, subs, extra = line.rstrip("\n").split("\t")
            wanted = {s for s in subs.split(",") if s}
            related = {i for i, s in enumerate(subjects) if s & wanted}
            for e in (e for e in extra.split(",") if e):
                (related.add if e[0] == "+" else related.discard)(ids.index(e[1:]))
            queries.append((text, kind == "none", sorted(related)))
    return memories, queries


def pseudo_sentences(words, weights, count, seed=7):
    """Deterministic word sequences of 1 to 11 words drawn by weight: a corpus of the model's whole vocabulary."""
    cumulative = np.cumsum(np.asarray(weights, dtype=np.float64))
    cumulative /= cumulative[-1]
    state = seed
    out = []

    def draw():
        nonlocal state
        state = (state * 6364136223846793005 + 1442695040888963407) % (1 << 64)
        return (state >> 11) / float(1 << 53)

    for _ in range(count):
        n = 1 + int(draw() * 11)
        out.append(" ".join(words[int(np.searchsorted(cumulative, draw(), side="right"))] for _ in range(n)))
    return out


def _unit(x):
    return x / np.maximum(np.linalg.norm(x, axis=1, keepdims=True), 1e-12)


def score(memory_vectors, query_vectors, queries):
    """The fitting objective and its parts, with vectors already mapped."""
    c = _unit(query_vectors) @ _unit(memory_vectors).T
    hits = c >= THRESHOLD
    silent = [not hits[i].any() for i, q in enumerate(queries) if q[1]]
    top3, surfaced, related_surfaced, related_total = [], 0, 0, 0
    for i, (_, none, related) in enumerate(queries):
        surfaced += int(hits[i].sum())
        related_surfaced += int(hits[i][related].sum()) if related else 0
        related_total += len(related)
        if not none:
            first = np.argsort(-c[i], kind="stable")[:3]
            top3.append(bool(set(first.tolist()) & set(related)))
    parts = {
        "none": float(np.mean(silent)) if silent else 1.0,
        "top3": float(np.mean(top3)) if top3 else 1.0,
        "precision": related_surfaced / surfaced if surfaced else 1.0,
        "recall": related_surfaced / related_total if related_total else 0.0,
    }
    value = min(parts["none"], 0.95) + min(parts["precision"], 0.8) + parts["top3"] + 0.5 * parts["recall"]
    return value, parts


def fit(embed, corpus):
    """embed: text -> unit vector or None. Returns (mean, matrix [dims x k], description)."""
    memories, queries = read_fit_set()
    vectors = np.array([v for v in (embed(t) for t in corpus + memories) if v is not None], dtype=np.float64)
    mean = vectors.mean(axis=0)
    _, singular, axes = np.linalg.svd(vectors - mean, full_matrices=False)
    spread = singular ** 2 / len(vectors)
    dims = vectors.shape[1]

    def rows(texts):
        out = []
        for t in texts:
            v = embed(t)
            out.append(v if v is not None else np.zeros(dims))
        return np.array(out, dtype=np.float64)

    m = rows(memories) - mean
    q = rows([t.lower() for t, _, _ in queries]) - mean
    best = None
    for k in (k for k in KEPT if k <= min(dims, len(spread))):
        for p in POWERS:
            matrix = axes[:k].T / spread[:k] ** (p / 2)
            value, parts = score(m @ matrix, q @ matrix, queries)
            if best is None or value > best[0] + 1e-12:
                best = (value, k, p, matrix, parts)
    value, k, p, matrix, parts = best
    described = "k=%d p=%.3f objective=%.3f %s" % (k, p, value, " ".join("%s=%.3f" % kv for kv in parts.items()))
    return mean.astype(np.float32), matrix.astype(np.float32), described

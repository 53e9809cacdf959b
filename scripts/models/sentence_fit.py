"""Fits the linear map that puts a sentence model's vectors on the search's scale: a text surfaces by meaning when
its cosine with the query is at least 0.24, so unrelated texts must fall below that and related ones above it.

The map is fitted on pairs of texts of both kinds (read_pairs): related ones (a search said in other words and the
memory it means, two memories of one subject, a memory's title and its text, a query and the memories it should
find) and unrelated ones (a query and the memories it should not find, memories of no shared subject, a search and
another pair's memory, a few random words and a memory). It starts from a map that centres a vector on the mean of a corpus, turns it onto the
corpus's principal axes, keeps the first k and divides each by its spread to the power p (p = 1 whitens fully):
of those, the one that brings the most related pairs to the threshold while at most 3 % of the unrelated pairs
reach it. Then the whole map is moved a few steps, each pair pulled to its side of the threshold (a logistic loss
on the cosine), held near where it started. Only the fitting files (sentence-fit-*.tsv) are read: the search's
evaluation in tests/data, held-out pairs included, is never seen."""
import os
import random

import numpy as np

THRESHOLD = 0.24
POWERS = (0.0, 0.125, 0.25, 0.375, 0.5)
# At most 384 numbers: each memory's vector is kept in memory as that many bytes.
KEPT = (128, 256, 384)
# The unrelated pairs the starting map may bring to the threshold.
MOST_UNRELATED = 0.03
# The steps that move the map: related pairs pulled above 0.32, unrelated ones below 0.16, the unrelated weighing
# three times as much in all, at this sharpness, held near the start by this weight.
RELATED_AT, UNRELATED_AT, UNRELATED_WEIGHT, SHARPNESS, HOLD, STEPS, RATE = 0.32, 0.16, 3.0, 20.0, 0.1, 150, 2e-3
UNRELATED_PAIRS = 4000
# Pairs of a few random words and a random memory, which are unrelated too.
RANDOM_WORD_PAIRS = 3000
HERE = os.path.dirname(os.path.abspath(__file__))


def _rows(folder, name):
    """The tab-separated fields of a fitting file's lines, comments and blank lines left out."""
    with open(os.path.join(folder, name), "r", encoding="utf-8") as f:
        for line in f:
            if not line.startswith("#") and line.strip():
                yield line.rstrip("\n").split("\t")


def read_fit_set(folder=HERE):
    """The fitting memories' texts and, per query, its text, whether it has no related memory, and the indices of
    its related memories."""
    memories, subjects, ids = [], [], []
    for mid, _, subs, title, body in _rows(folder, "sentence-fit-memories.tsv"):
        ids.append(mid)
        subjects.append({s for s in subs.split(",") if s})
        memories.append(title + "\n" + body.replace("\\n", "\n"))
    queries = []
    for text, kind, subs, extra in _rows(folder, "sentence-fit-queries.tsv"):
        wanted = {s for s in subs.split(",") if s}
        related = {i for i, s in enumerate(subjects) if s & wanted}
        for e in (e for e in extra.split(",") if e):
            (related.add if e[0] == "+" else related.discard)(ids.index(e[1:]))
        queries.append((text, kind == "none", sorted(related)))
    return memories, queries


def read_pairs(folder=HERE):
    """Related and unrelated pairs of texts (queries lower-cased, as the search embeds them)."""
    memories, queries = read_fit_set(folder)
    subjects, titles, bodies = [], [], []
    for _, _, subs, title, body in _rows(folder, "sentence-fit-memories.tsv"):
        subjects.append({s for s in subs.split(",") if s})
        titles.append(title)
        bodies.append(body)
    said = [tuple(row) for row in _rows(folder, "sentence-fit-pairs.tsv")]
    related = [(first.lower(), second) for _, first, second in said]
    related += [(titles[i].lower(), memories[i]) for i in range(len(memories)) if bodies[i]]
    unrelated = []
    for text, _, wanted in queries:
        for j, memory in enumerate(memories):
            (related if j in wanted else unrelated).append((text.lower(), memory))
    draw = random.Random(5)
    for i in range(len(memories)):
        for j in range(i + 1, len(memories)):
            if subjects[i] & subjects[j]:
                related.append((memories[i], memories[j]))
            else:
                unrelated.append((memories[i], memories[j]))
    paraphrases = [(first, second) for kind, first, second in said if kind == "paraphrase"]
    for i in range(len(paraphrases)):
        for j in range(len(paraphrases)):
            if i != j:
                unrelated.append((paraphrases[i][0].lower(), paraphrases[j][1]))
    draw.shuffle(unrelated)
    return related, unrelated[:UNRELATED_PAIRS]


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


def _cosines(a, b):
    return (_unit(a) * _unit(b)).sum(1)


def _moved(start, a, b, sign):
    """The map moved STEPS steps (Adam) down a logistic loss on each pair's cosine, held near `start`.
    a, b: the pairs' centred vectors; sign: 1 for related pairs, -1 for unrelated ones."""
    at = np.where(sign > 0, RELATED_AT, UNRELATED_AT)[:, None]
    related = int((sign > 0).sum())
    weight = np.where(sign > 0, 1.0 / related, UNRELATED_WEIGHT / (len(sign) - related))[:, None]
    sign = sign[:, None]
    scale = np.linalg.norm(start)
    matrix = start.copy()
    first, second = np.zeros_like(matrix), np.zeros_like(matrix)
    for step in range(1, STEPS + 1):
        u, v = a @ matrix, b @ matrix
        nu, nv = np.linalg.norm(u, axis=1, keepdims=True), np.linalg.norm(v, axis=1, keepdims=True)
        c = (u * v).sum(1, keepdims=True) / (nu * nv)
        pull = -SHARPNESS * sign * weight / (1 + np.exp(-SHARPNESS * sign * (at - c)))
        gradient = a.T @ (pull * (v / (nu * nv) - c * u / nu ** 2)) + b.T @ (pull * (u / (nu * nv) - c * v / nv ** 2))
        gradient += 2 * HOLD * (matrix - start) / scale ** 2
        first = 0.9 * first + 0.1 * gradient
        second = 0.999 * second + 0.001 * gradient ** 2
        change = (first / (1 - 0.9 ** step)) / (np.sqrt(second / (1 - 0.999 ** step)) + 1e-8)
        matrix = matrix - RATE * scale * change / np.sqrt(matrix.size)
    return matrix


def fit(embed, corpus):
    """embed: text -> vector or None. Returns (mean, matrix [dims x k], description)."""
    memories, _ = read_fit_set()
    vectors = np.array([v for v in (embed(t) for t in corpus + memories) if v is not None], dtype=np.float64)
    mean = vectors.mean(axis=0)
    _, singular, axes = np.linalg.svd(vectors - mean, full_matrices=False)
    spread = singular ** 2 / len(vectors)
    dims = vectors.shape[1]

    related, unrelated = read_pairs()
    # Short texts of random words, as a search for something no memory is about, beside random memories.
    draw = random.Random(11)
    short = [t for t in corpus if len(t.split()) <= 3]
    unrelated += [(short[draw.randrange(len(short))], memories[draw.randrange(len(memories))])
                  for _ in range(RANDOM_WORD_PAIRS)]
    cache = {}

    def centred(t):
        if t not in cache:
            v = embed(t)
            cache[t] = None if v is None else np.asarray(v, dtype=np.float64) - mean
        return cache[t]

    # A pair with a text the model has no vector for (no word it knows) says nothing about the scale.
    pairs = [(p, 1.0) for p in related] + [(p, -1.0) for p in unrelated]
    pairs = [(p, s) for p, s in pairs if centred(p[0]) is not None and centred(p[1]) is not None]
    a = np.array([centred(p[0]) for p, _ in pairs])
    b = np.array([centred(p[1]) for p, _ in pairs])
    sign = np.array([s for _, s in pairs])
    related = [p for p, s in pairs if s > 0]
    unrelated = [p for p, s in pairs if s < 0]

    def rates(matrix):
        c = _cosines(a @ matrix, b @ matrix)
        return float(np.mean(c[sign > 0] >= THRESHOLD)), float(np.mean(c[sign < 0] >= THRESHOLD))

    best = None
    most = min(dims, len(spread))
    for k in [k for k in KEPT if k <= most] or [most]:
        for p in POWERS:
            matrix = axes[:k].T / spread[:k] ** (p / 2)
            reached, stray = rates(matrix)
            key = (stray <= MOST_UNRELATED, reached, -stray)
            if best is None or key > best[0]:
                best = (key, k, p, matrix, reached, stray)
    _, k, p, start, reached, stray = best
    matrix = _moved(start, a, b, sign)
    moved_reached, moved_stray = rates(matrix)
    described = "k=%d p=%.3f: related pairs at the threshold %.3f, unrelated %.4f; moved: %.3f, %.4f (%d related, %d unrelated)" % (
        k, p, reached, stray, moved_reached, moved_stray, len(related), len(unrelated))
    return mean.astype(np.float32), matrix.astype(np.float32), described

"""Reads the weights of a TensorFlow.js model (weights manifest + binary shards) into numpy arrays."""
import json
import os

import numpy as np

DTYPES = {"float32": np.float32, "int32": np.int32, "uint8": np.uint8, "uint16": np.uint16, "float16": np.float16}


def read_weights(manifest_entries, folder):
    """manifest_entries: the list of weight groups ({paths, weights}). Returns {name: float32/int32 array}."""
    out = {}
    for group in manifest_entries:
        data = b"".join(open(os.path.join(folder, p), "rb").read() for p in group["paths"])
        offset = 0
        for w in group["weights"]:
            shape = w["shape"]
            count = int(np.prod(shape)) if shape else 1
            q = w.get("quantization")
            if q:
                qtype = DTYPES[q["dtype"]]
                size = count * np.dtype(qtype).itemsize
                raw = np.frombuffer(data, dtype=qtype, count=count, offset=offset)
                if q["dtype"] == "float16":
                    values = raw.astype(np.float32)
                else:
                    values = raw.astype(np.float32) * np.float32(q["scale"]) + np.float32(q["min"])
            else:
                dtype = DTYPES[w["dtype"]]
                size = count * np.dtype(dtype).itemsize
                values = np.frombuffer(data, dtype=dtype, count=count, offset=offset)
            offset += size
            out[w["name"]] = np.array(values).reshape(shape)
        if offset != len(data):
            raise ValueError("weights do not fill their shards: %d of %d bytes" % (offset, len(data)))
    return out

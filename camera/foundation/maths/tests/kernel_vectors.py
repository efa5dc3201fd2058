#!/usr/bin/python3
"""Reference tables of the numeric kernels, by numpy: products of random
matrices packed in the kernels' layouts (the packing written here from the
layouts, not from the kernels), batches of matrix-vector products, dot
products, and the large-K case whose inputs both sides build from one
formula. Writes a C++ include."""
import sys
import numpy as np

rng = np.random.default_rng(20261231)
out = []


def floats(name, a):
    a = np.asarray(a, dtype=np.float32).ravel()
    body = ", ".join("%.9ef" % v for v in a) if a.size else "0.0f"
    out.append("static const float %s[] = {%s};" % (name, body))


def pack_b(B):
    K, N = B.shape
    cols = []
    full = N & ~7
    for c in range(0, full, 8):
        cols.append(B[:, c:c + 8])
    c = full
    for w in (4, 2, 1):
        if N & w:
            cols.append(B[:, c:c + w])
            c += w
    return np.concatenate([p.ravel() for p in cols]) if cols else np.zeros(0)


def pack_w(W):
    n, K = W.shape
    parts = []
    r = 0
    while r < n:
        left = n - r
        rows = 16 if left >= 16 else 8 if left >= 8 else 4 if left >= 4 else 2 if left >= 2 else 1
        blk = W[r:r + rows]
        if rows in (16, 4):
            parts.append(blk.T.ravel())
        elif rows == 8:
            g = K // 4
            for q in range(g):
                parts.append(blk[0:4, 4 * q:4 * q + 4].T.ravel())
                parts.append(blk[4:8, 4 * q:4 * q + 4].T.ravel())
            for k in range(4 * g, K):
                parts.append(blk[0:4, k])
                parts.append(blk[4:8, k])
        elif rows == 2:
            g = K // 4
            for q in range(g):
                parts.append(blk[0, 4 * q:4 * q + 4])
                parts.append(blk[1, 4 * q:4 * q + 4])
            k = 4 * g
            if K - k >= 2:
                parts.append(blk[0, k:k + 2])
                parts.append(blk[1, k:k + 2])
                k += 2
            if K - k == 1:
                parts.append(blk[:, k])
        else:
            parts.append(blk[0])
        r += rows
    return np.concatenate(parts)


# sgemm: (M, N, K); 7 x 15 runs every path; N below and at multiples of 8.
gemm = [(7, 15, 5), (4, 8, 3), (1, 1, 1), (9, 17, 33), (12, 24, 16), (5, 3, 7), (2, 6, 9), (3, 12, 4), (16, 31, 20)]
rows = []
for i, (M, N, K) in enumerate(gemm):
    A = rng.standard_normal((M, K)).astype(np.float32)
    B = rng.standard_normal((K, N)).astype(np.float32)
    C0 = rng.standard_normal((M, N)).astype(np.float32)  # a bias the product adds to
    C = (C0.astype(np.float64) + A.astype(np.float64) @ B.astype(np.float64)).astype(np.float32)
    floats("kGemmA%d" % i, A)
    floats("kGemmBp%d" % i, pack_b(B))
    floats("kGemmC0%d" % i, C0)
    floats("kGemmC%d" % i, C)
    rows.append("{%d, %d, %d, kGemmA%d, kGemmBp%d, kGemmC0%d, kGemmC%d}" % (M, N, K, i, i, i, i))
out.append("struct GemmCase { uint32_t M, N, K; const float *A, *Bp, *C0, *C; };")
out.append("static const GemmCase kGemmCases[] = {%s};" % ", ".join(rows))

# sdot: (K, total, count); 31 rows make every block kind.
sdot = [(5, 31, 1), (7, 62, 2), (16, 9, 3), (3, 10, 1), (6, 34, 2), (9, 2, 1), (4, 16, 1), (1, 8, 1)]
rows = []
for i, (K, total, count) in enumerate(sdot):
    n = total // count
    Ws = [rng.standard_normal((n, K)).astype(np.float32) for _ in range(count)]
    x = rng.standard_normal((count, K)).astype(np.float32)
    y = np.concatenate([(W.astype(np.float64) @ x[j].astype(np.float64)) for j, W in enumerate(Ws)])
    floats("kSdotW%d" % i, np.concatenate([pack_w(W) for W in Ws]))
    floats("kSdotX%d" % i, x)
    floats("kSdotY%d" % i, y)
    rows.append("{%d, %d, %d, kSdotW%d, kSdotX%d, kSdotY%d}" % (K, total, count, i, i, i))
out.append("struct SdotCase { uint32_t K, total, count; const float *Wp, *x, *y; };")
out.append("static const SdotCase kSdotCases[] = {%s};" % ", ".join(rows))

rows = []
for i, n in enumerate([0, 1, 3, 4, 7, 33, 100]):
    a = rng.standard_normal(n).astype(np.float32)
    b = rng.standard_normal(n).astype(np.float32)
    floats("kDotA%d" % i, a)
    floats("kDotB%d" % i, b)
    rows.append("{%d, kDotA%d, kDotB%d, %.9ef}" % (n, i, i, float(a.astype(np.float64) @ b.astype(np.float64))))
out.append("struct DotCase { uint32_t n; const float *a, *b; float dot; };")
out.append("static const DotCase kDotCases[] = {%s};" % ", ".join(rows))

# Large K: the column block (393216 / 4K rounded down to 8) is 16 columns,
# so 44 columns make two whole blocks, a block of 8 and the 4-column panel.
M, N, K = 6, 44, 6000
i = np.arange(M)[:, None]
k = np.arange(K)[None, :]
A = (((i * 37 + k * 11) % 17) - 8) / 8.0
k2 = np.arange(K)[:, None]
c = np.arange(N)[None, :]
B = (((k2 * 5 + c * 13) % 9) - 4) / 4.0
C = A @ B  # dyadic values: exact in single precision whatever the order
out.append("inline constexpr uint32_t kBigM = %d, kBigN = %d, kBigK = %d;" % (M, N, K))
out.append("inline float BigA(uint32_t i, uint32_t k) { return static_cast<float>(static_cast<int>((i * 37 + k * 11) % 17) - 8) / 8.0f; }")
out.append("inline float BigB(uint32_t k, uint32_t c) { return static_cast<float>(static_cast<int>((k * 5 + c * 13) % 9) - 4) / 4.0f; }")
floats("kBigC", C)

with open(sys.argv[1], "w") as f:
    f.write("// Generated by kernel_vectors.py with numpy; do not edit.\n")
    f.write("\n".join(out) + "\n")

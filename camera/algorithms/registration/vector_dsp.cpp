#include "camera/algorithms/registration/vector_dsp.h"

#include <math.h>

namespace {

// Descending sorts keep a min-heap (the smallest key goes to the end
// first); ascending ones a max-heap. `before(a, b)`: a's key belongs above b's.
template <typename Before>
void siftDown(const float* keys, uint64_t* heap, uint32_t size, uint32_t node, uint64_t moving, Before before) {
    for (;;) {
        uint32_t child = 2 * node + 1;
        if (child >= size) break;
        if (child + 1 < size && before(keys[heap[child + 1]], keys[heap[child]])) ++child;
        if (before(keys[moving], keys[heap[child]])) break;
        heap[node] = heap[child];
        node = child;
    }
    heap[node] = moving;
}

template <typename Before>
void heapSort(const float* keys, uint64_t* a, uint32_t n, Before before) {
    if (n < 2) return;
    for (uint32_t node = n / 2; node-- > 0;) siftDown(keys, a, n, node, a[node], before);
    for (uint32_t end = n - 1; end > 0; --end) {
        const uint64_t taken = a[end];
        a[end] = a[0];
        siftDown(keys, a, end, 0, taken, before);
    }
}

}  // namespace

void zDSP_vsorti(const float* keys, uint64_t* indices, uint64_t*, uint32_t n, int order) {
    // Min-heap: the right child only when the left is strictly greater; stop
    // when the child is strictly greater than the moving key.
    if (order < 0) heapSort(keys, indices, n, [](float a, float b) { return a < b; });
    else heapSort(keys, indices, n, [](float a, float b) { return a > b; });
}

void zDSP_vpythg(const float* A, int sa, const float* B, int sb, const float* C, int sc, const float* D, int sd,
                 float* E, int se, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        const float dx = A[i * sa] - C[i * sc], dy = B[i * sb] - D[i * sd];
        const float dy2 = dy * dy;
        E[i * se] = sqrtf(fmaf(dx, dx, dy2));
    }
}

// The motion library's fixed-size numerics, single precision throughout:
// 3-vectors, column-major 3x3 matrices, unit quaternions (x, y, z, w; device
// frame to reference frame), a 3-state covariance as U-D factors, rings,
// sliding-window statistics, first-order smoothers and clamped lines.
// Nothing allocates; the U-D routines report a non-positive pivot in the
// motion log and answer failure.
#pragma once
#include <stddef.h>
#include <stdint.h>

struct __attribute__((packed)) MtqVec3 {
    float x, y, z;
};
static_assert(sizeof(MtqVec3) == 12, "a vector is three packed floats");

// Element (row i, column j) at 3j + i.
struct MtqMat3 {
    float m[9];
    float& at(int i, int j) { return m[3 * j + i]; }
    float at(int i, int j) const { return m[3 * j + i]; }
};

struct MtqQuat {
    float x, y, z, w;
};

// D0, D1, D2, then U01, U02, U12.
struct MtqUD3 {
    float v[6];
};

namespace mtq {

float norm(MtqVec3 v);
MtqVec3 normalized(MtqVec3 v);
float maxAbs(MtqVec3 v);
MtqVec3 cross(MtqVec3 a, MtqVec3 b);
MtqVec3 difference(MtqVec3 a, MtqVec3 b);
MtqVec3 negated(MtqVec3 v);
MtqVec3 scaled(MtqVec3 v, float s);
inline MtqVec3 sum(MtqVec3 a, MtqVec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline float dot(MtqVec3 a, MtqVec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline void zero(MtqVec3& v) { v = {0, 0, 0}; }
inline float component(MtqVec3 v, int i) { return i == 0 ? v.x : i == 1 ? v.y : v.z; }

MtqMat3 skew(MtqVec3 v);
MtqMat3 outer(MtqVec3 a, MtqVec3 b);
MtqMat3 mul(const MtqMat3& a, const MtqMat3& b);
MtqVec3 mulVec(const MtqMat3& m, MtqVec3 v);
void add(MtqMat3& a, const MtqMat3& b);
void sub(MtqMat3& a, const MtqMat3& b);
void scale(MtqMat3& a, float s);
MtqMat3 identityMatrix();

void identity(MtqQuat& q);
// The Hamilton product b ⊗ a, normalised: compose(increment, state) applies
// the increment on the body side.
MtqQuat compose(MtqQuat a, MtqQuat b);
MtqQuat conjugate(MtqQuat q);
void normalize(MtqQuat& q);
MtqQuat fromRotationVector(MtqVec3 theta);
MtqVec3 rotate(MtqQuat q, MtqVec3 v);
MtqVec3 downInDevice(MtqQuat q);
MtqVec3 referenceXInDevice(MtqQuat q);

bool factorize(MtqUD3& ud, const MtqMat3& p);
float element(const MtqUD3& ud, int i, int j);
float trace(const MtqUD3& ud);
// Bierman's sequential scalar update; row i of H is measurement i's
// sensitivity. A non-positive pivot answers the zero vector.
MtqVec3 update(MtqUD3& ud, const MtqMat3& h, MtqVec3 r, MtqVec3 z);
inline int udIndex(int i, int j) { return 3 + i + j * (j - 1) / 2; }

}  // namespace mtq

template <typename T, uint32_t N>
struct MtqRing {
    uint16_t head = 0;
    uint16_t count = 0;
    uint32_t capacity = N;
    T items[N] = {};

    uint32_t slot(uint32_t i) const {
        uint32_t s = head + i;
        return s >= capacity ? s - capacity : s;
    }
    T& operator[](uint32_t i) { return items[slot(i)]; }
    const T& operator[](uint32_t i) const { return items[slot(i)]; }
    bool full() const { return count == capacity; }
    void clear() {
        head = 0;
        count = 0;
    }
    void push(const T& x) {
        items[slot(count)] = x;
        if (count == capacity) head = static_cast<uint16_t>(slot(1));
        else ++count;
    }
};

namespace mtq {

template <uint32_t N>
MtqVec3 ringMean(const MtqRing<MtqVec3, N>& ring, uint32_t from, uint32_t to) {
    MtqVec3 s = {0, 0, 0};
    for (uint32_t i = from; i < to; ++i) s = sum(s, ring[i]);
    return scaled(s, 1.0f / static_cast<float>(to - from));
}
template <uint32_t N>
MtqVec3 ringMean(const MtqRing<MtqVec3, N>& ring) {
    return ringMean(ring, 0, ring.count);
}
template <uint32_t N>
MtqVec3 ringNewest(const MtqRing<MtqVec3, N>& ring) {
    return ring[ring.count - 1u];
}
template <uint32_t N>
MtqVec3 ringVariance(const MtqRing<MtqVec3, N>& ring) {
    float k = 1.0f / static_cast<float>(ring.count);
    MtqVec3 mean = {0, 0, 0}, square = {0, 0, 0};
    for (uint32_t i = 0; i < ring.count; ++i) {
        MtqVec3 v = ring[i];
        mean = sum(mean, scaled(v, k));
        square = sum(square, MtqVec3{v.x * v.x * k, v.y * v.y * k, v.z * v.z * k});
    }
    return {square.x - mean.x * mean.x, square.y - mean.y * mean.y, square.z - mean.z * mean.z};
}

}  // namespace mtq

template <uint32_t N>
struct MtqWindowStats {
    uint8_t dirty = 1;
    float meanValue = 0;
    float varianceValue = 0;
    double total = 0;
    double totalSquares = 0;
    MtqRing<float, N> ring;

    void push(float x) {
        if (!ring.full()) {
            total += x;
            totalSquares += double(x) * x;
        } else {
            float o = ring[0];
            total += double(x) - o;
            totalSquares += double(x) * x - double(o) * o;
        }
        ring.push(x);
        dirty = 1;
    }
    void clear() {
        dirty = 1;
        total = 0;
        totalSquares = 0;
        ring.clear();
    }
    void refresh() {
        if (!dirty) return;
        double n = ring.count;
        meanValue = static_cast<float>(ring.count < 2 ? total : total / n);
        varianceValue = static_cast<float>(ring.count > 1 ? (totalSquares - (total / n) * total) / n : 0.0);
        dirty = 0;
    }
    float mean() {
        refresh();
        return meanValue;
    }
    float variance() {
        refresh();
        return varianceValue < 0 ? 0.0f : varianceValue;
    }
};

struct MtqSmoother {
    int32_t count = 0;
    float alpha = 1;
    float value = 0;
    void configure(float tau, float dt);
    void update(float x);
};

struct MtqVecSmoother {
    uint32_t count = 0;
    float alpha = 1;
    MtqVec3 value = {0, 0, 0};
    void configure(float tau, float dt);
    void update(MtqVec3 x);
};

// A vector smoother that outputs every `every`-th input (the output
// period over the input period), counting its outputs.
struct MtqDecimatingSmoother {
    MtqVecSmoother smoother;
    uint32_t every = 1, n = 0, outputs = 0;
    void configure(float inputPeriod, float outputPeriod, float tau);
    bool update(MtqVec3 v, MtqVec3* out);
};

struct MtqClampedLine {
    float lo, hi, slope, offset;
    float eval(float x) const;
};

struct _ziv_lock;
class MtqScopedLock {
public:
    explicit MtqScopedLock(_ziv_lock* lock);
    ~MtqScopedLock();
    MtqScopedLock(const MtqScopedLock&) = delete;
    MtqScopedLock& operator=(const MtqScopedLock&) = delete;

private:
    _ziv_lock* lock_;
};

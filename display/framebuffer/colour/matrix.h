// Colour matrices: the affine transform out = M (in + pre) + post in signed
// s7.24 (GLB::Matrix3x4), composed on the stack of the block programming it
// and converted into its registers; and MatrixHandler, the host-set matrix
// of one pipe location with its gain and save/restore. The exchange order
// of 15 values is pre-offsets, coefficients row by row, post-offsets.
#pragma once
#include "display/framebuffer/object/heap_object.h"
#include <stddef.h>
#include <stdint.h>

namespace GLB {

class MatrixHandler;

struct Matrix3x4 {
    static constexpr int32_t kOne = 0x1000000;

    uint8_t flag;  // 0 while the identity it was set to
    int32_t m[4][4];
    int32_t pre[3];

    void identity();
    // M' = A [M | post], A from `format`; pre unchanged.
    void multiply(const uint32_t a[9], uint32_t format);
    void multiplyDoubles(const int64_t a[9]);
    void scale(const uint32_t f[3], uint32_t format);
    // Into pre on an identity, into the post column once composed.
    void addOffsets(const int32_t o[3], uint32_t format);
    void addOffsetsDoubles(const int64_t o[3]);
    void applyArray(const int64_t v[15]);
    void applyFloats(const float v[15]);
    void applyHandler(const MatrixHandler* handler);
    // False for a singular matrix, which stays as it was.
    bool invert();
    int32_t maxRowSum() const;
    // Scales so that the largest row sum is 1.0, or the handler matrix's.
    void applyGain(const MatrixHandler* handler);
    void toFloat(float out[15]) const;
    void toRegisterFormat(uint32_t out[15], uint32_t preFormat, uint32_t coefFormat, uint32_t postFormat) const;
};

// The host's 72-byte matrix ("A422", the boot loader's "setMatrixRequest"),
// this system's own layout: nine signed 32.32 coefficients, row by row,
// little-endian. Into the 15-value exchange form, offsets 0.
constexpr uint32_t kHostMatrixBytes = 72;
void host_matrix_values(const void* record, int64_t out[15]);

class MatrixHandler : public HeapObject {
public:
    class Owner {
    public:
        virtual void reserved() {}
        virtual void matrixChanged(uint32_t id, uint64_t argument) = 0;

    protected:
        ~Owner() = default;
    };
    using Listener = void (*)(uint64_t argument);
    static constexpr uint16_t kSet = 1 << 0;
    static constexpr uint16_t kStashed = 1 << 2;
    static constexpr int32_t kUnityGain = 0x10000;
    // Bits 1 and 3: the kind nibble the pipe's handlers are made with; a
    // client counts a handler active only with both set.
    static constexpr uint16_t kPipeKind = 0xA;

    MatrixHandler(uint32_t id, Owner* owner, uint16_t flags = 0) : id_(id), flags_(flags), owner_(owner) {}
    ~MatrixHandler();

    // A null matrix does nothing.
    void set(const int64_t v[15], uint64_t argument);
    // The panel's primary calibration: nine coefficients (32.32) on zero
    // offsets; told to the owner and listeners only when `notify`.
    void load_coefficients(const int64_t coefficients[9], bool notify, uint64_t argument);
    // Back to no matrix: the effective one is the identity through the gain.
    void clear_matrix() {
        flags_ &= uint16_t(~kSet);
        inverseState_ = kInverseUnknown;
    }
    uint32_t id() const { return id_; }
    void set_owner(Owner* owner) { owner_ = owner; }
    // The effective matrix: the active one through the gain (clamped to
    // [0, 1.0]), or a scaled identity when none is set.
    const int64_t* get_fixed(int64_t scratch[15]) const;
    void get(int64_t out[15]) const;
    void stash(bool save, uint64_t argument);
    void setGain(int32_t gain) {
        if (gain != gain_) inverseState_ = kInverseUnknown;
        gain_ = gain;
    }
    int32_t gain() const { return gain_; }
    // The inverse of the effective matrix (pre-offsets the negated
    // post-offsets and back), worked out once per matrix; null when it is
    // singular.
    const int64_t* inverse();
    void addListener(Listener listener, uint64_t argument);
    void removeListener(Listener listener, uint64_t argument);
    uint16_t flags() const { return flags_; }
    // In use by a client: a pipe handler with a matrix or a gain other
    // than 1.0, or one whose matrix is stashed.
    bool active() const {
        const bool matrixOrGain = (flags_ & kSet) || gain_ != kUnityGain;
        return ((flags_ & kPipeKind) == kPipeKind && matrixOrGain) || (flags_ & kStashed);
    }
    bool applied = false;

private:
    struct ListenerEntry {
        ListenerEntry* next;
        Listener listener;
        uint64_t argument;
    };
    void changed(uint64_t argument);
    uint32_t id_;
    int64_t saved_[15] = {};
    bool savedSet_ = false;
    uint16_t flags_ = 0;
    int64_t active_[15] = {};
    ListenerEntry* listeners_ = nullptr;
    Owner* owner_;
    int32_t gain_ = kUnityGain;
    enum : uint8_t { kInverseUnknown, kInverseValid, kInverseSingular } inverseState_ = kInverseUnknown;
    int64_t inverse_[15] = {};
};

}  // namespace GLB

// GLB::UPBlock_OutputCSC: the output colour conversion of a pipe that
// drives an external display: an affine matrix from a conversion id, a
// mode stage with its own coefficients and clamps, and four 32-entry
// tables the host sends in a swap's extra block. A pipe on the built-in
// panel only writes the stage's off value, once.
#pragma once
#include <stdint.h>

#include "display/blocks/base/up_block.h"

namespace GLB {

namespace outcsc {
constexpr uint32_t kControl = 0xA8004, kPre = 0xA8010, kRound = 0xA801C, kCoef = 0xA8020, kPost = 0xA8044;
constexpr uint32_t kModeCoef = 0xA8050, kClampLow = 0xA8074, kClampHigh = 0xA8078, kModeSelect = 0xA807C;
constexpr uint32_t kStatus = 0xA8084, kReadback = 0xA8088, kTables = 0xAA000;
constexpr uint32_t kOff = 800, kTableWords = 4 * 32;
}  // namespace outcsc

class UPBlock_OutputCSC : public UPBlock {
public:
    static constexpr uint32_t kTraceId = 10;
    static constexpr uint8_t kDirtyMode = 1 << 0, kDirtyMatrix = 1 << 1, kDirtyTables = 1 << 2;

    class Host {
    public:
        virtual bool drives_external_display() { return false; }
        // Runtime property 0 ("BlendOutputCSCMethod").
        virtual uint32_t blend_output_csc() { return 0; }
        virtual ~Host() = default;
    };

    void set_host(Host* host) { host_ = host; }
    uint32_t program_swap(CorvaneRegisterStream* stream, SwapRequest* swap, bool disable) override;
    bool did_boot(CorvaneRegisterStream*) override {
        set_mode(0);
        return true;
    }
    bool did_power_on(CorvaneRegisterStream* stream) override;
    uint32_t read_status(CorvaneRegisterStream* stream) override { return stream->read(outcsc::kStatus); }
    bool read_channel_values(CorvaneRegisterStream* stream, uint32_t out[3]) override;

    void set_mode(uint32_t mode) {
        mode_ = mode;
        dirty_ |= kDirtyMode;
    }
    void set_conversion(uint32_t id) {
        conversion_ = id;
        dirty_ |= kDirtyMatrix;
    }
    void set_tables_allowed(bool allowed) {
        tablesAllowed_ = allowed;
        dirty_ |= kDirtyTables;
    }
    void set_mode_coefficients(const uint32_t c[9]);
    void matrix_changed() { dirty_ |= kDirtyMatrix; }
    bool tables_valid() const { return tablesValid_; }

private:
    void take_tables(const SwapRequest* swap);
    void write_matrix(CorvaneRegisterStream* stream);
    Host* host() { return host_ ? host_ : &defaultHost_; }

    Host* host_ = nullptr;
    Host defaultHost_;
    uint32_t mode_ = 0, conversion_ = 0;
    uint8_t dirty_ = 0;
    bool offWritten_ = false, tablesValid_ = false, tablesAllowed_ = false;
    uint32_t modeCoef_[9] = {};
    uint32_t control_ = outcsc::kOff;
    uint32_t tables_[outcsc::kTableWords] = {};
    uint32_t fieldA_ = 0, fieldB_ = 0;
};

}  // namespace GLB

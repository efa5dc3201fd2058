// GLB::UPBlock_PCC2DBrc_v1: the BRC stage of PCC2D generation 3. It loads
// two coefficient tables (A: 81 x 81 words; B: 23364 pairs of 23-bit
// fields) and a per-zone PSF buffer the hardware fetches from memory,
// tells the hardware where that buffer is and how large, and states its
// bandwidth. The host sends the table data (block type 51, optionally
// LZFSE-compressed) only while the display is off, and reads and patches
// the BRC words of the static tunables (type 54).
#pragma once
#include <stdint.h>

#include "display/blocks/base/up_block.h"
#include "display/framebuffer/m3/m3_hal.h"

namespace GLB {

class BlockManager;
class PropMgr;

namespace brc {
constexpr uint32_t kControl = 0x230004, kPsfHigh = 0x230108, kPsfLow = 0x23010C, kPsfSize = 0x230110,
                   kBandwidth = 0x230118, kOffset = 0x23070C;
constexpr uint32_t kAccumulators = 0x233000, kTableA = 0x235BC0, kPsfClear = 0x245BC0, kTableB = 0x390000;
constexpr uint32_t kZones = 2800, kTableAWords = 81 * 81, kTableAStride = 512, kTableBEntries = 23364;
constexpr uint32_t kBuiltInPsfBytes = 3405952;
constexpr uint32_t kDataType = 51, kDataRequestBytes = 56, kTunablesType = 54, kTunablesRequestBytes = 120;
constexpr uint8_t kDisableProperty = 98;  // DisablePCC2DBrc
constexpr int32_t kLzfse = 0x801;
}  // namespace brc

class UPBlock_PCC2DBrc : public UPBlock {
public:
    static constexpr uint8_t kDirtyTunables = 1 << 0, kDirtyBuffer = 1 << 1, kDirtyTables = 1 << 2;
    struct Bandwidth {
        float rate;
        uint32_t unused, factor;
    };

    // What the stage asks of its pipe.
    class Host {
    public:
        virtual uint32_t generation() { return 3; }
        virtual uint32_t tunables_target() { return 0; }
        virtual uint32_t tunables_set() { return 0; }
        // The PCC2D main block's zone geometry; false without one.
        virtual bool zone_geometry(uint32_t*, uint32_t*, uint32_t*, uint32_t*, uint32_t*) { return false; }
        virtual BlockManager* block_manager() { return nullptr; }

        virtual ~Host() = default;
    };
    void set_host(Host* host) { host_ = host ? host : &defaultHost_; }

    bool init(UPPipe* pipe) override;
    bool did_boot(CorvaneRegisterStream* stream) override;
    // "DisablePCC2DBrc": refused while the display is on.
    void add_runtime_properties(PropMgr& manager);
    void set_bandwidth(const Bandwidth* b) { bandwidth_ = b; }
    // At display-on the pipe makes the stage active when it is wanted.
    void display_on() { active_ = brcEnable_; }
    bool enabled() const { return enabled_; }
    bool active() const { return active_; }
    uint8_t dirty() const { return dirty_; }

protected:
    bool uses_set1_target3() const { return host_->tunables_set() == 1 && host_->tunables_target() == 3; }
    Host defaultHost_;
    Host* host_ = &defaultHost_;
    const Bandwidth* bandwidth_ = nullptr;
    bool enabled_ = false, psfFlag_ = false, active_ = false, brcEnable_ = false, optionA_ = false, optionB_ = false;
    uint8_t dirty_ = 0;
};

class UPBlock_PCC2DBrc_v1 : public UPBlock_PCC2DBrc {
public:
    ~UPBlock_PCC2DBrc_v1() override;
    bool init(UPPipe* pipe) override;
    bool did_boot(CorvaneRegisterStream* stream) override;
    bool did_power_on(CorvaneRegisterStream* stream) override;
    uint32_t program_swap(CorvaneRegisterStream* stream, SwapRequest* swap, bool flag) override;
    void will_power_off(CorvaneRegisterStream* stream) override;

    float get_bandwidth();
    void get_bwr(uint32_t* first, uint32_t* second);
    uint32_t psf_size() const;
    void pack_psf_data(uint64_t device, void* pointer, uint32_t size);
    void program_tables(CorvaneRegisterStream* stream);

    // Block type 51: the request and the host buffer it names.
    uint32_t set_table_data(const uint8_t* request, const void* buffer, uint32_t length);
    // Block type 54.
    uint32_t tunables_get(uint8_t* request);
    uint32_t tunables_set(const uint8_t* request);
    void register_data_blocks(BlockManager* manager);

    const uint32_t* table_a() const { return tableA_; }
    const uint64_t* table_b() const { return tableB_; }
    uint32_t table_entries() const { return tableEntries_; }
    bool psf_flag() const { return psfFlag_; }

    // The built-in PSF table's byte k (placeholder data, made on demand).
    static uint8_t built_in_psf_byte(uint32_t k);

private:
    uint32_t apply_table_data(uint32_t kind, const uint8_t* r, const uint8_t* data, uint32_t length);
    GLB::RegisterWriter* writer(CorvaneRegisterStream* stream);

    bool writerValid_ = false;
    GLB::StreamRegisterWriter* writer_ = nullptr;
    CorvaneRegisterStream* writerStream_ = nullptr;
    uint32_t rows_ = 0, cols_ = 0, depthA_ = 0, depthB_ = 0, zoneCapacity_ = 0;
    uint32_t tableEntries_ = 0, offsetValue_ = 0;
    bool offsetValid_ = false;
    uint32_t psfUnitA_ = 0, psfUnitB_ = 0;
    struct PsfBuffer {
        uint8_t* pointer;
        uint64_t device;
        uint32_t size;
    } psf_ = {};
    uint32_t* tableA_ = nullptr;
    uint64_t* tableB_ = nullptr;
};

}  // namespace GLB

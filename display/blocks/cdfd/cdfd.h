// GLB::UPBlock_CDFD_v1: the pipe's CDFD stage. A control word, three
// configuration values and a fourth, and two process-wide tables of five
// 65-entry sets (theta values and thresholds) that the host reads and
// replaces through block types 8, 9 and 10. The tables are written only
// while the platform pipe has the stage on (either enable).
#pragma once
#include <stdint.h>

#include "display/blocks/base/up_block.h"

namespace GLB {

class BlockManager;
class PropMgr;

namespace cdfd {
constexpr uint32_t kControl = 0x84004, kValues = 0x84008, kTheta = 0x84014, kUnity = 0x84528, kThresholds = 0x8452C,
                   kValue4 = 0x84A40;
constexpr uint32_t kSets = 5, kEntries = 65, kWords = kSets * kEntries;
constexpr uint32_t kConfigType = 8, kThresholdsType = 9, kThetaType = 10;
constexpr uint32_t kConfigBytes = 152, kThresholdsBytes = 140, kThetaBytes = 76;
}  // namespace cdfd

class UPBlock_CDFD_v1 : public UPBlock {
public:
    static constexpr uint32_t kTraceId = 4;
    static constexpr uint8_t kDirtyControl = 1 << 0, kDirtyTables = 1 << 1;

    class Host {
    public:
        virtual BlockManager* block_manager() { return nullptr; }
        virtual void request_refresh() {}
        virtual ~Host() = default;
    };
    void set_host(Host* host) { host_ = host ? host : &defaultHost_; }

    bool init(UPPipe* pipe) override;
    uint32_t program_swap(CorvaneRegisterStream* stream, SwapRequest* swap, bool flag) override;
    bool did_boot(CorvaneRegisterStream* stream) override;
    bool did_power_on(CorvaneRegisterStream* stream) override;
    // The same writes as a swap, straight into the register image.
    bool program_direct(CorvaneRegisterStream* stream);
    uint32_t read_tables() { return kUnsupported; }
    uint32_t tables_pending() { return 0; }
    // "GLBStatsTapPoint" for taps 3, 4 and 6.
    void add_runtime_properties(PropMgr& manager);

    // Host records (little-endian, as block types 8-10 carry them).
    uint32_t get_config(uint8_t* record);
    uint32_t set_config(const uint8_t* record);
    uint32_t get_thresholds(uint32_t index, uint8_t* record);
    uint32_t set_thresholds(uint32_t index, const uint8_t* record);
    uint32_t get_theta(uint32_t index, uint8_t* record);
    uint32_t set_theta(uint32_t index, const uint8_t* record);

    void set_enables(bool a, bool b) { enableA_ = a, enableB_ = b; }
    void set_tap_setting(uint32_t tap) { tap_ = tap; }
    uint8_t dirty() const { return dirty_; }
    bool direct() const { return direct_; }
    // The process-wide tables (placeholder defaults until the host sets them).
    static uint32_t* theta_table();
    static uint32_t* threshold_table();

private:
    template <class Put, class PutRun>
    void write_all(Put put, PutRun run, bool tables);
    bool watches_tap() const { return tap_ == 3 || tap_ == 4 || tap_ == 6; }

    Host defaultHost_;
    Host* host_ = &defaultHost_;
    bool enableA_ = false, enableB_ = false, configEnable_ = false, direct_ = false;
    uint8_t dirty_ = 0, mode_ = 1, values_[3] = {0x33, 0xB3, 0x1A}, value4_ = 2;
    uint16_t value5_ = 0x100;
    uint32_t tap_ = 7;
};

}  // namespace GLB

// LACSProcessor: the backlight's long-term per-zone compensation. Each LAS
// frame the hardware measures is added into a 64-bit history per zone;
// the history (or a gain map the host stored, an iLAC record) becomes the
// per-zone LAC gain map, and the parameters give the LAS and LAC tables
// the BLM block writes into the LACS bank. Host records are checked for
// their header, their size against the buffer that holds them and, for an
// iLAC record, their check word, before anything is read from them.
#pragma once
#include <stddef.h>
#include <stdint.h>

#include "display/framebuffer/object/heap_object.h"

namespace GLB {

namespace lacs {
constexpr uint32_t kPanelIdBytes = 200, kHeaderBytes = 14;
constexpr uint32_t kLasTable1 = 65, kLasTable2 = 129, kLacTable = 129;
constexpr uint32_t kParamsBytes = 92, kStatusBytes = 210, kDataRequestBytes = 20;
}  // namespace lacs

class LACSProcessor : public HeapObject {
public:
    class Client {
    public:
        // Fills up to 200 bytes; 0 when the pipe has no identifier.
        virtual uint32_t read_panel_id(uint8_t* buffer) = 0;
        virtual void gain_map_ready(const uint16_t* lut) = 0;

    protected:
        ~Client() = default;
    };

    LACSProcessor(uint32_t rows, uint32_t cols, Client* client);
    ~LACSProcessor();
    bool valid() const { return accumulators_ != nullptr; }

    void set_test_mode(bool on) { testMode_ = on; }
    void set_defaults();
    void set_level_range(uint32_t low, uint32_t high);
    void build_las_luts();
    void build_lac_luts();
    uint32_t update_gain_map(const uint16_t* gains, uint8_t shiftA, uint8_t shiftB);
    uint32_t gain_factor(uint32_t x);
    void accumulate(const uint8_t* buffer, uint32_t stride);
    void reset_history();

    // Block types 57 (history), 58 (gain map), 59 (parameters), 60 (status).
    uint32_t rw_lah_data(const uint8_t* request, uint8_t* buffer, uint32_t size);
    uint32_t rw_lac_data(const uint8_t* request, uint8_t* buffer, uint32_t size);
    uint32_t set_lacs_params(const uint8_t* record);
    uint32_t get_lacs_params(uint8_t* record) const;
    void get_status(uint8_t* record);
    void deploy_lac(const uint8_t* blob, uint32_t size);

    static uint32_t check_word(const uint8_t* words, uint32_t count);

    const uint32_t* las_table1() const { return las1_; }
    const uint32_t* las_table2() const { return las2_; }
    uint32_t las_reciprocal() const { return lasRecip_; }
    bool las_built() const { return lasFlags_ & 2; }
    const uint32_t* lac_table() const { return lac_; }
    const uint32_t* lac_words() const { return lacWords_; }
    bool lac_built() const { return lacFlags_ & 2; }
    bool deployed() const { return lacFlags_ & 4; }
    const uint16_t* gain_lut() const { return gains_; }
    uint32_t shift_a() const { return shiftAInUse_; }
    uint32_t shift_b() const { return shiftBInUse_; }
    uint64_t accumulator(uint32_t zone) const { return zone < zones_ ? accumulators_[zone] : 0; }
    uint32_t zones() const { return zones_; }

private:
    // The two directions of the history and gain-map requests, once checked.
    uint32_t read_history(uint8_t* buffer, uint32_t dataSize);
    uint32_t merge_history(const uint8_t* buffer, uint32_t dataSize);
    uint32_t read_gain_map(uint8_t* buffer, uint32_t dataSize);
    uint32_t write_gain_map(const uint8_t* buffer, uint32_t dataSize);
    uint32_t need(uint32_t idLength, uint32_t wordSize) const;
    bool verify_header(const uint8_t* record, uint32_t size, uint32_t wordSize, bool ilac = false);
    uint32_t populate_data_info(uint8_t* record, uint32_t size, uint32_t wordSize);
    void get_panel_id(const uint8_t** id, uint32_t* length);
    double poly(double x) const;

    uint64_t* accumulators_ = nullptr;
    bool merged_ = false;
    uint32_t zones_ = 0, rows_ = 0, cols_ = 0;
    uint32_t low_ = 5u << 16, high_ = 50u << 16;
    float l0_ = 35.0f, base_ = 1.0f, exponent_ = 1.0f;
    uint32_t divisor_ = 12084;
    uint32_t las1_[lacs::kLasTable1] = {}, las2_[lacs::kLasTable2] = {}, lasRecip_ = 0;
    uint8_t lasFlags_ = 0;
    float agingExponent_ = 0, c_[7] = {};
    double agingDivisor_ = 0;
    uint32_t xRef_ = 786432, lacWord_ = 0x1FFFFF, shiftA_ = 1, shiftB_ = 12;
    float maxGain_ = 0.25f, accScale_ = 0, lacScale_ = 1.5f;
    uint32_t lac_[lacs::kLacTable] = {}, lacWords_[3] = {};
    uint16_t* gains_ = nullptr;
    uint32_t shiftAInUse_ = 1, shiftBInUse_ = 12;
    uint8_t lacFlags_ = 0;
    bool fixedMaxGain_ = false, fixedFactor_ = false;
    float maxGainInUse_ = 0, gainFactor_ = 0;
    uint8_t panelId_[lacs::kPanelIdBytes] = {};
    uint32_t panelIdLength_ = 0;
    bool panelIdCached_ = false, testMode_ = false;
    Client* client_;
};

}  // namespace GLB

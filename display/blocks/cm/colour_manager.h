// GLB::UPBlock_ColorManager_v4: the pipe's colour management after the
// blender: an input matrix, a pre-matrix composed from the host's colour
// matrices, the three-dimensional table, per-channel degamma and gamma
// tables, an identity stage and the output conversion matrix, switched by
// one mode word. Setters only mark dirty bits and ask for a refresh; the
// registers are written at the next swap. The pipe's calibration state
// tells it of the host's global calibration: the next rebuild is then the
// extended one.
#pragma once
#include <stdint.h>

#include "display/blocks/base/up_block.h"
#include "display/framebuffer/colour/calibration_state.h"
#include "display/framebuffer/colour/matrix.h"

namespace GLB {

namespace cm {
constexpr uint32_t kMode = 0x64004, kInPre = 0x64008, kInCoef = 0x64014, kInPost = 0x64038;
constexpr uint32_t kTableStart = 0x64044, kRange = 0x64048, kExtendedRange = 0x6404C, kExtendedEntries = 161;
constexpr uint32_t kPrePre = 0x653E4, kPreCoef = 0x653F0, kPrePost = 0x65414;
constexpr uint32_t kIdPre = 0x66648, kIdCoef = 0x66654, kIdPost = 0x66678;
constexpr uint32_t kOutPre = 0x66684, kOutCoef = 0x66690, kOutPost = 0x666B4;
constexpr uint32_t kSelect = 0x666C0, kOverride = 0x666C4, kStatus = 0x666C8, kBlendSelector = 0x666D4;
constexpr uint32_t kReadback = 0x666D8, kTable = 0x68000;
constexpr uint32_t kGamma = 0x70000, kDegamma = 0x7240C;
constexpr uint32_t kGammaEntries = 769, kDegammaEntries = 513, kTableWords = 7803, kPlaneWords = 2601;
// The host's block of the table record (get only).
constexpr uint32_t kTableRecordType = 27, kTableRecordBytes = 24;
// Mode bits.
constexpr uint32_t kEnable = 0x1, kInputMatrix = 0x8, kTableA = 0x10, kTableB = 0x40, kPreMatrix = 0x80,
                   kIdentityStage = 0x200, kSelectZero = 0x400, kGammaOn = 0x800, kOutputMatrix = 0x1000,
                   kDegammaOn = 0x2000;
constexpr uint32_t kRangeAlternative = 0x028F5C27;
}  // namespace cm

class UPBlock_ColorManager_v4 : public UPBlock,
                                public MatrixHandler::Owner,
                                public ColorCalibrationState::Listener,
                                public ColorManagerLink::Manager {
public:
    static constexpr uint32_t kTraceId = 5;
    // dirty bits
    static constexpr uint16_t kDirtyInput = 1 << 0, kDirtyPre = 1 << 1, kDirtyOutput = 1 << 2, kDirtyDegamma = 1 << 3,
                              kDirtyGamma = 1 << 4, kDirtyTable = 1 << 6, kDirtySelect = 1 << 7, kDirtyRange = 1 << 8;

    // What the block asks of its pipe; the defaults are an internal panel
    // outside normal mode.
    class Host {
    public:
        virtual void request_refresh() {}
        virtual bool drives_external_display() { return false; }
        virtual bool is_normal_mode() { return false; }
        virtual uint32_t output_transfer_kind() { return 0; }
        virtual bool uses_blend_selector() { return false; }
        virtual bool no_output_wrapper() { return true; }
        virtual bool supports_high_gray_od() { return false; }
        // The panel's own space given the host's ideal one ("D204"): 2 is
        // Display P3, 0 unknown (taken as sRGB); the ideal one by default.
        virtual uint32_t native_color_space(uint32_t ideal) { return ideal; }
        // The product's "color-accuracy-index"; false when it has none.
        virtual bool color_accuracy_index(uint32_t*) { return false; }
        virtual void publish_color_accuracy_index(uint32_t) {}
        // The panel-response block's engamma, for "CMDegammaMethod" 1: its
        // {entry, input in 2^-20} pairs and level count, and its default
        // levels; false / non-zero when there is no such block or data.
        virtual bool has_panel_response() { return false; }
        virtual uint32_t engamma_layout(const uint32_t** pairs, uint32_t* count, uint32_t* levels) { return 1; }
        virtual uint32_t default_engamma(double* levels, uint32_t count) { return 1; }
        // The pipeline has a video interface and it reports no sink.
        virtual bool video_interface_unplugged() { return false; }
        // The scale the extended-range tables are built at.
        virtual float extended_scale() { return 1.0f; }
        virtual ~Host() = default;
    };

    UPBlock_ColorManager_v4() = default;
    ~UPBlock_ColorManager_v4() override;
    void set_host(Host* host) { host_ = host; }

    uint32_t program_swap(CorvaneRegisterStream* stream, SwapRequest* swap, bool disable) override;
    void will_power_off(CorvaneRegisterStream*) override;
    bool did_boot(CorvaneRegisterStream* stream) override;
    // With a gamma source the static programming writes the gamma tables.
    bool did_program_static(CorvaneRegisterStream* stream, bool keep) override;
    bool did_power_on(CorvaneRegisterStream* stream) override;
    uint32_t read_status(CorvaneRegisterStream* stream) override;
    bool read_channel_values(CorvaneRegisterStream* stream, uint32_t out[3]) override;
    bool is_settled() override;

    // The mode word the current state asks for. Under a valid global
    // calibration it also notes whether the output is inverted and marks
    // the extended tables for writing.
    uint32_t mode_word();
    // Handler ids 1, 2 and 3 (3: the internal display's own matrix);
    // another id is logged and ignored.
    void register_matrix_handler(uint32_t id, const MatrixHandler* handler);
    void matrix_changed(uint32_t id);
    void matrixChanged(uint32_t id, uint64_t) override { matrix_changed(id); }
    static bool handler_active(const MatrixHandler* handler);
    bool uses_pre_matrix();
    // The pre-matrix in its register format (pre, coefficients, post): from
    // the panel's space to sRGB, the host's matrices, then to the ideal
    // space (through the pipe's conversions; none without a pipe).
    void compute_pre_matrix(uint32_t out[15]);
    void set_gain_pointer(const int32_t* gain) { gain_ = gain; }
    void set_table_selector(uint32_t selector);
    uint32_t table_selector() const { return tableSelector_; }
    void set_contrast(float contrast);
    float contrast() const { return contrast_; }
    // "BlendOutputCSCMethod": the output conversion's conversion number.
    void set_output_csc_method(uint32_t method);
    // "CMDegammaMethod": 1 takes the inverse of the panel response's
    // engamma where the pipe has one, anything else the 2.2 decoding.
    void compute_degamma(uint32_t method);
    void set_range_mode(uint32_t mode);
    void output_changed() { mark(kDirtyTable); }
    // The pipe's pixel layout changed: its input conversion is written again.
    void pixel_layout_changed() { mark(kDirtyPre); }
    // The vendor's set into the shared store; always true.
    bool load_color_accuracy_tables();
    // Block type 27's record: {1, 0, the set's header, the selector}.
    void get_table_record(uint8_t out[24]) const;
    void register_table_record();
    int32_t table_id() const { return tableId_; }
    uint16_t dirty() const { return dirty_; }
    // The calibration state's listener: a location's change is not this
    // block's; a global one asks for the extended rebuild.
    void attached(ColorCalibrationState* state) override { calibration_ = state, extendedRebuild_ = false; }
    void locationChanged(uint32_t) override {}
    void globalChanged() override { extendedRebuild_ = true; }
    bool extended_rebuild() const { return extendedRebuild_; }
    const ColorCalibrationState* calibration_state() const { return calibration_; }
    // The gamma source's link: a new rate rebuilds the gamma table (the
    // extended rebuild under a global calibration); a forward with a
    // stream writes it when dirty; registering attaches the source and
    // answers the cleared three-word gamma record.
    void recompute() override { gamma_changed(); }
    void forward(uint64_t stream) override { write_gamma_if_dirty(reinterpret_cast<CorvaneRegisterStream*>(stream)); }
    const uint32_t* registerLink(ColorManagerLink* link, uint64_t) override { return set_gamma_source(link); }
    const uint32_t* set_gamma_source(ColorManagerLink* source);
    void gamma_changed();
    void write_gamma_if_dirty(CorvaneRegisterStream* stream);
    const ColorManagerLink* gamma_source() const { return gammaSource_; }
    const uint32_t* gamma_table() const { return gamma_; }
    const uint32_t* degamma_table() const { return degamma_; }

private:
    void mark(uint16_t bits);
    bool build_gamma();
    bool build_degamma();
    void write_gamma(CorvaneRegisterStream* stream);
    void write_matrices(CorvaneRegisterStream* stream, uint32_t mode);
    bool global_calibration() const { return calibration_ && calibration_->locationValid[3]; }
    uint32_t external_word(bool u);
    uint32_t global_word(uint32_t word);
    void write_extended_range(CorvaneRegisterStream* stream);
    void write_gamma_stage(CorvaneRegisterStream* stream, uint32_t mode);
    void upload_table(CorvaneRegisterStream* stream);
    uint32_t ideal_space();

    Host* host_ = nullptr;
    Host defaultHost_;
    uint16_t dirty_ = 0;
    const MatrixHandler *handler1_ = nullptr, *handler2_ = nullptr, *handler3_ = nullptr;
    const int32_t* gain_ = nullptr;
    uint32_t outputCsc_ = 0, rangeMode_ = 0;
    // The output colour space of the pipe's colour update; none here.
    uint32_t outputSpace_ = 0;
    bool modePending_ = false, identityPending_ = false;
    uint32_t mode_ = 0, tableSelector_ = 0x640000;
    int32_t tableId_ = 0;
    uint32_t* gamma_ = nullptr;
    uint32_t* degamma_ = nullptr;
    float contrast_ = 0;
    ColorCalibrationState* calibration_ = nullptr;
    bool extendedRebuild_ = false;
    ColorManagerLink* gammaSource_ = nullptr;
    uint32_t gammaRecord_[3] = {};
};

}  // namespace GLB

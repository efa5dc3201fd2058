// GLB::VideoInterfaceVidra: the video interface of a display the AV model
// drives. It finds the AV video interface ("VidraVideoInterface" in its
// log lines) and the AV power controller through publish and terminate
// notifications, which only schedule work; every state change runs under
// its own gate on "glb_video_if", and events reach the pipeline from the
// scheduler "glb_video_async" (event 4, the compression set-up, excepted:
// the plug waits for its answer). The AV interface's elements are copied
// into the pipeline's element records when the display offers them.
#pragma once
#include "display/pipeline/video/video_interface.h"
#include "display/pipeline/workloop/up_workloop.h"

class CorvaneLyxAVPowerController;
class LyxAVVideoColorElement;
class LyxAVVideoInterface;
class LyxAVVideoTimingElement;
class QumbService;
class QumbServiceNotification;

namespace GLB {

class VideoInterfaceVidra : public VideoInterface {
public:
    static constexpr uint32_t kDefaultLinkParameter = 0x140000;  // 20.0
    static constexpr uint32_t kHpdRemoved = 0x80000104u, kNoMode = 0x80000001u;

    uint32_t getType() const override { return fourcc("VIDI"); }
    using VideoInterface::init;
    bool init(UPIOSvcProxy* provider, Callback callback, void* reference, bool flag) override;
    void free() override;

    uint32_t power_on(uint32_t* result, bool keep) override;
    void enter_self_refresh() override;
    void did_power_off(bool keep) override;
    void disable_link_output() override;
    bool is_link_ready() override;
    uint32_t link_query() override;
    bool is_plugged() override { return plugged_; }
    uint32_t element_count(bool colour) override;
    RefCounted* element(bool colour, uint32_t index) override;
    QumbArray* copy_element_list(bool colour) override;
    TimingElement* current_timing_element() override;
    ColorElement* current_color_element() override;
    uint32_t timing_record(uint8_t* out) override;
    uint32_t link_bits_per_pixel(uint16_t* out) override;
    uint32_t set_link_record(const uint8_t* record) override;
    QumbObject* copy_display_property(const char* name) override;
    bool chromaticities(bool hdr, float* primaries, float* white) override;
    bool set_mode(uint32_t colorId, uint32_t timingId, uint32_t* out1, uint32_t* out2,
                  const QumbArray* colours = nullptr, const QumbArray* timings = nullptr) override;
    void set_link_parameter(uint32_t value) override;
    uint32_t forward_value(uint32_t value) override;
    bool self_refresh_supported() override { return selfRefreshSupported_; }
    void set_link_flag(uint32_t which, bool on) override;
    void set_link_level(uint16_t level) override;
    void set_link_byte(uint8_t value) override;
    void wait_for_unplug_notif() override;
    void set_waiting_for_unplug(bool on) override;
    void unplug() override;
    // Registers for the AV power controller's publication.
    bool lcd_fn_search(bool synchronous) override;

    LyxAVVideoInterface* av_interface() const { return vidra_; }
    CorvaneLyxAVPowerController* power_controller() const { return power_; }
    bool mode_flag() const { return modeFlag_; }
    bool keep_flag() const { return keepFlag_; }
    uint32_t timing_rate() const { return timingRate_; }
    // The compressed bits-per-pixel limit (sixteenths) for a colour depth.
    static uint32_t compression_limit(uint32_t bitsPerComponent);

protected:
    // The display service provider's link configuration word: this
    // board's provider carries none, which reads 0.
    virtual uint32_t link_config_word() { return 0; }
    // The AV interface is opened for the display service.
    virtual QumbService* av_client();

private:
    template <class F>
    uint32_t gated(F f) {
        return gate_->runAction(
            [](void*, void* fn, void*, void*, void*) -> uint64_t { return (*static_cast<F*>(fn))(); }, &f);
    }
    // Every job holds a reference of the interface until it has run.
    bool schedule(void (*action)(uint64_t, uint64_t, uint64_t, uint64_t), uint64_t a2 = 0, uint64_t a3 = 0,
                  uint64_t a4 = 0);
    void schedule_event(uint32_t event, uint64_t a = 0, uint64_t b = 0);
    static void plug_job(uint64_t self, uint64_t vidra, uint64_t, uint64_t);
    static void unplug_job(uint64_t self, uint64_t vidra, uint64_t, uint64_t);
    static void event_job(uint64_t self, uint64_t event, uint64_t a, uint64_t b);
    static void power_job(uint64_t self, uint64_t power, uint64_t, uint64_t);
    CorvaneLyxAVPowerController* take_power_controller(bool keep);
    bool watch_interfaces();

    // Plug and link bring-up (video_interface_vidra_link.cpp).
    uint32_t plug_gated(LyxAVVideoInterface* vidra);
    uint32_t bring_up_gated(bool withInterface);
    bool open_vidra_gated();
    bool choose_elements_gated();
    void configure_pixel_clock();
    bool prepare_link_gated();
    bool start_link_gated();
    void reset_link_gated();
    void unplug_gated(LyxAVVideoInterface* vidra);
    void drop_interface_gated();
    uint32_t set_mode_gated(uint32_t colorId, uint32_t timingId, uint32_t* out1, uint32_t* out2,
                            const QumbArray* colours, const QumbArray* timings);
    bool av_link_ready() const;

    // Element records (video_interface_vidra_elements.cpp).
    void set_current(LyxAVVideoColorElement* colour, LyxAVVideoTimingElement* timing);
    void copy_lists_gated();
    void drop_lists();

    UPWorkloop* workloop_ = nullptr;
    UPGate* gate_ = nullptr;
    LyxAVVideoInterface* vidra_ = nullptr;
    CorvaneLyxAVPowerController* power_ = nullptr;
    QumbServiceNotification* published_ = nullptr;
    QumbServiceNotification* terminated_ = nullptr;
    QumbServiceNotification* powerPublished_ = nullptr;
    LyxAVVideoColorElement* colour_ = nullptr;
    LyxAVVideoTimingElement* timing_ = nullptr;
    ColorElement* colourCopy_ = nullptr;
    TimingElement* timingCopy_ = nullptr;
    RefCounted** lists_[2] = {nullptr, nullptr};  // timing copies, colour copies
    uint32_t listCounts_[2] = {0, 0};
    uint32_t timingRate_ = 0;
    uint32_t linkParameter_ = kDefaultLinkParameter;
    uint32_t linkConfig_ = 0;
    bool opened_ = false, plugged_ = false, linkEnabled_ = false, linkStarted_ = false, linkPrepared_ = false;
    bool firstPlugSeen_ = false, selfRefreshSupported_ = false, waitingForUnplug_ = false;
    bool modeFlag_ = false, keepFlag_ = false;
};

}  // namespace GLB

// GLB::VideoInterface: how the unified pipeline reaches the display behind
// its pipe: plug and unplug, mode set by colour and timing element ids,
// link power, self refresh and the display's attributes. Every report to
// the pipeline goes through one client callback (events below). The stub
// (`VideoInterfaceStub`, boot argument "glb_vistub") stands for a panel
// that is always there: every mode request is done at once. The AV
// model's interface comes with the external outputs.
#pragma once
#include <stdint.h>

#include "display/framebuffer/object/ref_counted.h"

class QumbArray;
class QumbObject;

namespace GLB {

class UPIOSvcProxy;
class UPWorkloop;
class UPGate;
class UPAsynchronousScheduler;
class UPQRFProxy;

// The pipeline's copy of a timing element the display offers.
class TimingElement : public RefCounted {
public:
    uint32_t getType() const override { return fourcc("TMEL"); }
    uint32_t id = 0;
    uint32_t refreshRate = 0;  // an integer below 0x10000, else 16.16
    uint32_t activeWidth = 0, activeHeight = 0;
    uint32_t totals[4] = {};  // the four horizontal and vertical totals
    uint32_t divisor = 1;
    bool splitLink = false;
    uint32_t values[2] = {};  // what a mode set hands back
    uint32_t priority = 0;
    bool valid = true;
};

// The pipeline's copy of a colour element the display offers.
class ColorElement : public RefCounted {
public:
    uint32_t getType() const override { return fourcc("CLEL"); }
    uint32_t id = 0;
    uint32_t encoding = 0, dynamicRange = 0, colorimetry = 0, depth = 0, bitsPerComponent = 8;
    uint32_t priority = 0;
    bool valid = true;
};

class VideoInterface : public RefCounted {
public:
    // (reference, event, argument 1, argument 2) -> status.
    using Callback = uint32_t (*)(void* reference, uint32_t event, uint64_t a, uint64_t b);
    enum Event : uint32_t {
        kPlugged = 0,
        kUnplugged = 1,
        kLinkReady = 2,
        kModeInUse = 3,
        kCompressionSetup = 4,
        kLinkRefused = 5,
        kPowerController = 6,
    };
    static constexpr uint32_t kNoLink = 0xFFFFFFFFu;

    // What an interface without an AV link answers its link queries with.
    static constexpr uint32_t kNoAVLink = 0xE00002BCu;

    bool init() override { return false; }
    void free() override;

    virtual uint32_t power_on(uint32_t* result, bool keep) = 0;
    virtual void enter_self_refresh() = 0;
    virtual void did_power_off(bool keep) = 0;
    virtual void disable_link_output() = 0;
    virtual bool is_link_ready() = 0;
    virtual uint32_t link_query() = 0;
    virtual bool is_plugged() = 0;
    // The offered element lists (null: none) and the chosen elements.
    virtual uint32_t element_count(bool) { return 0; }
    virtual RefCounted* element(bool, uint32_t) { return nullptr; }
    // A new array of the display's own element objects, for the caller.
    virtual QumbArray* copy_element_list(bool) { return nullptr; }
    virtual TimingElement* current_timing_element() { return nullptr; }
    virtual ColorElement* current_color_element() { return nullptr; }
    // The link's 32-byte timing record, its compressed bits per pixel
    // (sixteenths) and its 128-byte compression record.
    virtual uint32_t timing_record(uint8_t*) { return kNoAVLink; }
    virtual uint32_t link_bits_per_pixel(uint16_t*) { return kNoAVLink; }
    virtual uint32_t set_link_record(const uint8_t*) { return kNoAVLink; }
    // The display's "DisplayAttributes", "Transport", "EDID UUID" and
    // "DisplayContainerID", retained for the caller; null when absent.
    virtual QumbObject* copy_display_property(const char*) { return nullptr; }
    // Red, green and blue x and y, then the white point; false when any is missing.
    virtual bool chromaticities(bool, float*, float*) { return false; }
    // Sets the mode, from the given element lists or the display's; the
    // timing element's two values come back.
    virtual bool set_mode(uint32_t colorId, uint32_t timingId, uint32_t* out1, uint32_t* out2,
                          const QumbArray* colours = nullptr, const QumbArray* timings = nullptr) = 0;
    virtual void set_link_parameter(uint32_t) {}
    virtual uint32_t forward_value(uint32_t) { return 0; }
    virtual bool init(UPIOSvcProxy* provider, Callback callback, void* reference, bool flag);
    virtual bool self_refresh_supported() { return false; }
    virtual void set_self_refresh_mode(bool on) { selfRefresh_ = on; }
    bool self_refresh_mode() const { return selfRefresh_; }
    // The pipeline's notices of the display going off and of the pipe's
    // timings enabled; neither interface has anything to do on them yet.
    virtual void did_display_off() {}
    virtual void did_enable_timings() {}
    // The link's attributes: three flags (0-2), a 16-bit level and a byte.
    virtual void set_link_flag(uint32_t, bool) {}
    virtual void set_link_level(uint16_t) {}
    virtual void set_link_byte(uint8_t) {}
    virtual void wait_for_unplug_notif() {}
    virtual void set_waiting_for_unplug(bool) {}
    virtual void unplug() {}
    virtual bool lcd_fn_search(bool) { return true; }
    // The client going away: events still queued are no longer delivered.
    void detach_client() { __atomic_store_n(&callback_, nullptr, __ATOMIC_RELEASE); }

protected:
    VideoInterface() = default;
    uint32_t report(uint32_t event, uint64_t a = 0, uint64_t b = 0) {
        Callback callback = __atomic_load_n(&callback_, __ATOMIC_ACQUIRE);
        return callback ? callback(reference_, event, a, b) : 0;
    }
    UPIOSvcProxy* provider_ = nullptr;
    Callback callback_ = nullptr;
    void* reference_ = nullptr;
    UPAsynchronousScheduler* scheduler_ = nullptr;
    bool selfRefresh_ = false;
};

// The panel that is always there: ready from init (and power-on), every
// mode set done at once with event 2.
class VideoInterfaceStub : public VideoInterface {
public:
    uint32_t getType() const override { return fourcc("VIDS"); }
    using VideoInterface::init;
    bool init(UPIOSvcProxy* provider, Callback callback, void* reference, bool flag) override;
    void free() override;

    uint32_t power_on(uint32_t* result, bool keep) override;
    void enter_self_refresh() override { ready_ = false; }
    void did_power_off(bool) override {}
    void disable_link_output() override {}
    bool is_link_ready() override { return ready_; }
    uint32_t link_query() override { return 0x80000000u; }
    bool is_plugged() override { return true; }
    bool set_mode(uint32_t colorId, uint32_t timingId, uint32_t* out1, uint32_t* out2, const QumbArray* = nullptr,
                  const QumbArray* = nullptr) override;
    void unplug() override { ready_ = false; }
    // The host's panel-enable function ("function-lcd_enable").
    bool lcd_fn_search(bool async) override;
    uint32_t lcd_function() const;

private:
    static void arm_fn_search(UPQRFProxy* proxy, void* stub, void* name, void* result);
    bool ready_ = false;
    UPWorkloop* workloop_ = nullptr;
    UPGate* gate_ = nullptr;
    UPQRFProxy* lcdFunction_ = nullptr;
};

}  // namespace GLB

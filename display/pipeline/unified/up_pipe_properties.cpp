// The pipe's runtime properties: one row per property with its default and
// what a change does. Every callback acts only when the value changed (the
// manager's registration counts as one: the owner sees its default), and
// answers the status of what it called; those that drive the pipe through
// its register stream answer 0x80000104 without one. Properties that undo
// themselves do it through the manager, on the workloop.
#include "display/blocks/wpc/uniformity_compensator.h"
#include "display/framebuffer/colour/compensator_2d.h"
#include "display/framebuffer/colour/lateral_leakage.h"
#include "display/framebuffer/colour/table_compensator.h"
#include "display/framebuffer/colour/temp_monitor.h"
#include "display/pipeline/platform/platform_helpers.h"
#include "display/pipeline/unified/unified_pipeline.h"
#include "display/pipeline/unified/up_pipe.h"
#include "display/runtime/startup/boot_args.h"

namespace GLB {

namespace {

// Reads the boot arguments into a settings record and registers the pipe's properties from one
// constant table. A row gives the starting value and the action; a shared callback receives the
// row as its context and the pipe as its owner, and runs the action on a change. The starting
// values look at the compensators, handlers and boot arguments, so those must be in place before
// registration. pipeProps_ then serves the actions that set a property themselves.
constexpr uint32_t kNoStream = 0x80000104u, kPoweredOn = 0x80000006u, kNoLevel = 0xFFFFFFFFu;
constexpr uint32_t kOne = 0x10000;
constexpr RuntimeProperty kEnable2DTemperature = 26, kDeprecated2DTemperature = 25;

// A did_boot default from the loader's arguments (absent or not allowed:
// `otherwise`). The loader's permission is one for every pipe; it is asked
// once per registration.
bool argsAllowed = false;
// The permission is tested first, so without it the argument is not even parsed. An argument given
// as 0 is a real answer: "glb_omkv_prc" is on when absent and off when 0.
uint32_t boot_value(const char* name, uint32_t otherwise) {
    uint32_t v = 0;
    return argsAllowed && parse_boot_arg(name, &v, sizeof v) ? v : otherwise;
}
bool boot_flag(const char* name, bool otherwise) { return boot_value(name, otherwise) != 0; }

bool on(const PropBase& property) { return property.value() != 0; }

}  // namespace

// The system type sets the defaults and the boot arguments then override them. All is built in a
// fresh record and stored at the end, so a second read starts over instead of mixing with the
// first.
void UPPipe::read_boot_settings(uint32_t systemType) {
    constexpr uint32_t kSystemType2 = 2;
    BootSettings b;
    b.bicsMode = systemType == kSystemType2;
    b.normalModeDisallowed = systemType == kSystemType2;
    uint32_t v = 0;
    // All the calls share v, so a value has to be used before the next arg() call overwrites it.
    auto arg = [&v](const char* name) { return parse_boot_arg(name, &v, sizeof v); };
    if (bootArgsAllowed()) {
        if (arg("bics_mode")) {
            b.bicsMode = v;
            if (v >= 2) {
                GLB_LOG("GLB %s: Illegal bics mode requested; setting secure mode\n", "set_bics_mode");
                // An illegal request ends at 0 even on system type 2, whose own default is 1:
                // asking for 5 there gives 0.
                b.bicsMode = 0;
            }
        }
        // On when the argument is absent or nonzero, off for an explicit 0. When arguments are not
        // allowed, this line is skipped and the record's own default stands.
        b.latencyStats = !arg("glb_latency_stats") || v != 0;
        if (arg("glb_disallow_normal_mode")) b.normalModeDisallowed = v != 0;
        if (arg("glb_panic_m3_err_detect")) b.panicM3ErrDetect = v;
        if (arg("glb_rack_debug")) b.rackDebug = v;
    }
    bootSettings_ = b;
}

void UPPipe::init_boot_settings(UnifiedPipeline* owner) {
    // A pipe without an owner is read as system type 0; it still gets its settings, but nothing is
    // published.
    read_boot_settings(owner ? owner->system_type() : 0);
    if (owner) owner->set_property_u32("bics_mode", bootSettings_.bicsMode);
}

// Does nothing until add_pipe_properties has stored the manager. The table's actions call it just
// for a value that is on, so the change back to 0 does not call it again.
void UPPipe::reset_property(RuntimeProperty id) {
    if (pipeProps_) pipeProps_->setProp<kBoolean>(id, 0);
}

void UPPipe::narrow_property(RuntimeProperty id, uint32_t value) {
    if (pipeProps_) pipeProps_->setDefault(id, value);
}

void UPPipe::add_pipe_properties(PropMgr& manager) {
    using Pipe = UPPipe;
    // The members are plain function pointers, so the lambdas in the table cannot capture;
    // whatever belongs to one pipe has to come through the Pipe argument.
    struct Row {
        RuntimeProperty id;
        uint32_t (*initial)(Pipe&);
        uint32_t (*act)(Pipe&, PropBase&);  // null: only stored
        bool needsStream = false;
        bool (*present)(Pipe&) = nullptr;  // null: always registered
    };
    static constexpr auto zero = [](Pipe&) -> uint32_t { return 0; };
    static constexpr auto one = [](Pipe&) -> uint32_t { return 1; };
    static constexpr auto unit = [](Pipe&) -> uint32_t { return kOne; };
    // All ones stands for "nothing requested", since 0 is a level that can be asked for. Rows 16
    // and 17 return early on it, which keeps their registration from touching the backlight.
    static constexpr auto noLevel = [](Pipe&) -> uint32_t { return kNoLevel; };
    // Shared by several rows. It passes on the stream but not which property changed, and it
    // relies on those rows setting needsStream, so that the stream is not null here.
    static constexpr auto omkvEnable = [](Pipe& p, PropBase&) { return p.omkv_enable_changed(p.current_stream()); };
    // "temperature-compensation" 2 turned the 2D compensator on without a
    // map; its default follows the compensator, so registering it does not
    // turn it off again.
    static constexpr auto twoDOn = [](Pipe& p) -> uint32_t {
        return p.temperature2D_ && p.temperature2D_->is_enabled();
    };
    // Static because the address of a row is given to the manager as callback context and is used
    // long after this function has returned.
    static constexpr Row rows[] = {
        {20, [](Pipe& p) -> uint32_t { return p.temperatureComp_ && p.temperatureComp_->is_enabled(); },
         [](Pipe& p, PropBase& v) -> uint32_t {
             if (!p.temperatureComp_) return kAbsent;
             p.temperatureComp_->set_enabled(on(v));
             p.temperatureComp_->refresh();
             return kSuccess;
         }},
        {19, [](Pipe& p) -> uint32_t { return p.brightnessComp_ && p.brightnessComp_->is_enabled(); },
         [](Pipe& p, PropBase& v) -> uint32_t {
             if (!p.brightnessComp_) return kAbsent;
             p.brightnessComp_->set_enabled(on(v));
             return kSuccess;
         }},
        {kEnable2DTemperature, twoDOn,
         [](Pipe& p, PropBase& v) -> uint32_t {
             if (!p.temperature2D_) return kAbsent;
             p.temperature2D_->set_enabled(on(v));
             p.temperature2D_->refresh();
             return kSuccess;
         }},
        // The old id forwards to the new one; at registration there is
        // nothing to forward.
        {kDeprecated2DTemperature, twoDOn,
         [](Pipe& p, PropBase& v) -> uint32_t {
             // A change made during registration is the default arriving, not a request. Later
             // ones are passed on to property 26, and its status becomes the answer.
             if (p.registeringProps_ || !p.pipeProps_) return kSuccess;
             GLB_LOG("GLB UPPipe: using property %s, which is deprecated\n", getRuntimePropertyName(v.id()));
             return p.pipeProps_->setProp<kBoolean>(kEnable2DTemperature, on(v));
         }},
        {27,
         [](Pipe& p) -> uint32_t {
             // A compensator that is off settles it; one that is on also needs a map or a point
             // sensor for the default to be 1.
             if (!twoDOn(p)) return 0;
             return p.has_2d_temp_map() || p.has_point_temp_sensor();
         },
         [](Pipe& p, PropBase& v) -> uint32_t {
             if (!p.tempMonitor_) return kAbsent;
             p.tempMonitor_->set_default_correction(on(v));
             return kSuccess;
         }},
        {28,
         [](Pipe& p) -> uint32_t {
             const UniformityCompensator* u = p.uniformity_compensator();
             return u && u->enabled();
         },
         [](Pipe& p, PropBase& v) -> uint32_t {
             UniformityCompensator* u = p.uniformity_compensator();
             if (!u) return kAbsent;
             // Changes the one bit and keeps the others, which share the same word.
             u->flags =
                 on(v) ? u->flags | UniformityCompensator::kEnabled : u->flags & ~UniformityCompensator::kEnabled;
             return kSuccess;
         }},
        {15, unit,
         [](Pipe& p, PropBase& v) -> uint32_t {
             p.set_brightness_level(v.value());
             return kSuccess;
         }},
        {132, one, nullptr},
        {34, unit, [](Pipe& p, PropBase& v) { return p.set_ambient_brightness(v.value()); }},
        {16, noLevel,
         [](Pipe& p, PropBase& v) -> uint32_t {
             if (v.value() == kNoLevel) return kSuccess;
             // The value is 16.16 milliamps: 0x18000 becomes 1.5.
             return p.backlight_ ? p.backlight_->set_backlight_milliamps(float(v.value()) / 65536.0f) : kAbsent;
         }},
        {17, noLevel,
         [](Pipe& p, PropBase& v) -> uint32_t {
             if (v.value() == kNoLevel) return kSuccess;
             return p.backlight_ ? p.backlight_->set_backlight_dac(v.value()) : kAbsent;
         }},
        {32, one,
         [](Pipe& p, PropBase& v) -> uint32_t {
             // Used without a null test because the row's last entry registers the property only
             // when the handler exists. The handler must therefore stay for as long as the
             // property can change.
             LateralLeakageHandler* l = p.lateral_leakage();
             l->set_enabled(on(v));
             l->notify_listener();
             return kSuccess;
         },
         false, [](Pipe& p) { return p.lateral_leakage() != nullptr; }},
        {70, [](Pipe&) -> uint32_t { return boot_flag("glb_omkv_cdfd", false); }, omkvEnable, true},
        {71, [](Pipe&) -> uint32_t { return boot_flag("glb_omkv_prc", true); }, omkvEnable, true},
        {72, [](Pipe&) -> uint32_t { return boot_flag("glb_omkv_ca", true); }, omkvEnable, true},
        {81, zero,
         [](Pipe& p, PropBase& v) -> uint32_t {
             if (!on(v)) return kSuccess;
             // Cleared before the power check, so a refused request does not stay set and the next
             // one counts as a change again.
             p.reset_property(v.id());
             UnifiedPipeline* owner = p.pipeline_owner();
             return owner && owner->power_on() ? kPoweredOn : p.reset_charge_state();
         }},
        {109, [](Pipe&) -> uint32_t { return boot_flag("glb_pdc", true); }, omkvEnable, true},
        {110, one, omkvEnable, true},
        {111, zero, nullptr},
        {112, one, nullptr},
        {113, zero, nullptr},
        {114, zero, nullptr},
        {74, zero, [](Pipe& p, PropBase&) { return p.omkv_events_changed(p.current_stream()); }, true},
        {75, zero, nullptr},
        {69, [](Pipe&) -> uint32_t { return boot_flag("glb_omkv_logs", false); },
         [](Pipe& p, PropBase&) { return p.omkv_logs_changed(p.current_stream()); }, true},
        {68, [](Pipe&) -> uint32_t { return boot_flag("glb_pcc_logs", false); },
         [](Pipe& p, PropBase&) { return p.pcc_logs_changed(p.current_stream()); }, true},
        {76, [](Pipe& p) -> uint32_t { return p.normal_mode_default(); },
         [](Pipe& p, PropBase& v) -> uint32_t {
             UnifiedPipeline* owner = p.pipeline_owner();
             if (owner) owner->load_display_size();
             // With no owner, normal_mode_allowed() alone decides. A refused request to turn the
             // mode on is also undone in the manager, so the property does not show a mode that is
             // not running.
             if ((owner && owner->headless()) || !p.normal_mode_allowed()) {
                 if (on(v)) p.reset_property(v.id());
                 return kAbsent;
             }
             // Tested here and not through needsStream, because dispatch would then answer
             // kNoStream before the refusal above could put the property back.
             CorvaneRegisterStream* stream = p.current_stream();
             return stream ? p.omkv_normal_mode_changed(stream) : kNoStream;
         }},
        {67, [](Pipe&) { return boot_value("glb_forced_rr", 0); },
         [](Pipe& p, PropBase&) { return p.omkv_fixed_rr_changed(p.current_stream()); }, true},
        {77, one, [](Pipe& p, PropBase&) { return p.omkv_default_gray_enable_changed(p.current_stream()); }, true},
        {78, [](Pipe&) -> uint32_t { return 255; },
         [](Pipe& p, PropBase&) { return p.omkv_default_gray_value_changed(p.current_stream()); }, true},
        {84, [](Pipe&) -> uint32_t { return boot_flag("glb_panic_ca_oob", false); }, nullptr},
        {85, [](Pipe&) -> uint32_t { return boot_flag("glb_panic_ca_imparity", false); }, nullptr},
        {86, [](Pipe&) -> uint32_t { return boot_flag("glb_panic_stuck_polarity", false); }, nullptr},
        {87, zero, [](Pipe& p, PropBase&) { return p.omkv_limit_refresh_rate_changed(p.current_stream()); }},
        // No charge values are kept here to publish or reset: the
        // properties only clear themselves.
        {82, zero,
         [](Pipe& p, PropBase& v) -> uint32_t {
             if (on(v)) p.reset_property(v.id());
             return kSuccess;
         }},
        {83, zero,
         [](Pipe& p, PropBase& v) -> uint32_t {
             if (on(v)) p.reset_property(v.id());
             return kSuccess;
         }},
        {80, zero, nullptr},
        {RuntimeProperties::AOTEnable, zero,
         [](Pipe& p, PropBase& v) -> uint32_t {
             // The refusal returns before aotEnable_ is written, so the unsupported request never
             // reaches the pipe's own flag.
             if (on(v) && !aot_supported(p.pipeline_owner())) {
                 GLB_LOG("GLB: AOT not supported.\n");
                 p.reset_property(v.id());
                 return kAbsent;
             }
             p.aotEnable_ = on(v);
             return kSuccess;
         }},
    };
    static constexpr PropBase::Callback dispatch = [](void* a, PropBase* property, const PropBase::Args* args,
                                                      void* b) -> uint32_t {
        const Row& row = *static_cast<const Row*>(b);
        // Comes before the stream test, so setting an unchanged value succeeds even without a
        // stream.
        if (!args->changed) return kSuccess;
        auto& pipe = *static_cast<Pipe*>(a);
        if (row.needsStream && !pipe.current_stream()) return kNoStream;
        // act is not null here: rows without an action are registered with no callback at all.
        return row.act(pipe, *property);
    };
    pipeProps_ = &manager;
    // This flag and pipeProps_ are set before the loop because adding a property can run its
    // callback at once. argsAllowed must be current too, as the rows' initial functions read it
    // through boot_value.
    registeringProps_ = true;
    argsAllowed = bootArgsAllowed();
    for (const Row& row : rows) {
        // An id the manager already has is left alone with its value and callback, so registering
        // again does not duplicate or reset it.
        if (manager.find(row.id) || (row.present && !row.present(*this))) continue;
        PropBase::Callback callback = row.act ? dispatch : nullptr;
        // The const is dropped just to fit the void* context; dispatch turns it back into a const
        // Row and does not write to it.
        void* context = const_cast<Row*>(&row);
        const uint32_t value = row.initial(*this);
        switch (getRuntimePropertyType(row.id)) {
            case kBoolean: manager.addTypedProp<kBoolean>(row.id, value, callback, this, context); break;
            case kUInt32: manager.addTypedProp<kUInt32>(row.id, value, callback, this, context); break;
            case kIOFixed: manager.addTypedProp<kIOFixed>(row.id, value, callback, this, context); break;
        }
    }
    // From here on a change to the deprecated property is forwarded.
    registeringProps_ = false;
}

}  // namespace GLB

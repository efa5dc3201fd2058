/*
 * Requests on a display become calls on its pipeline, and the pipeline's status is mostly handed
 * back unchanged. Modes travel as six-word records built from the video interface's elements; they
 * carry no element id, so setting a mode builds the lists again and finds the chosen record by its
 * contents. Both brightness calls go through setParameter, and properties given by name are
 * resolved to an id first. The code here takes no lock itself and relies on running inside the
 * display's gate.
 */
#include "display/pipeline/service/display_interface.h"

#include <string.h>

#include "display/framebuffer/colour/matrix.h"
#include "display/framebuffer/object/glb_log.h"
#include "display/pipeline/memory/up_io_memory.h"
#include "display/pipeline/unified/unified_pipeline.h"

namespace GLB {

namespace {

constexpr uint32_t kNoVideoInterface = 0x80000007u, kModeNotFound = 0x8000000Cu;
// The reply buffer holds 20 mode records of a kind.
constexpr uint32_t kMaxModes = 20;

// Several codes fold into one reply value, and an unknown code is logged and reported as 1, so its
// element is still listed.
uint32_t colorimetry(uint32_t c) {
    switch (c) {
        case 1:
        case 4:
        case 10:
        case 11:
        case 12:
        case 16: return 1;
        case 6:
        case 7:
        case 9: return 3;
        case 14:
        case 15: return 2;
        default: GLB_LOG("GLB: unsupported colorimetry: %u\n", c); return 1;
    }
}

uint32_t eotf(uint32_t e) {
    if (e == 2) return 2;
    if (e != 0) GLB_LOG("GLB: unsupported EOTF: %u\n", e);
    return 1;
}

uint32_t encoding(uint32_t e) {
    switch (e) {
        case 0: return 1;
        case 1: return 5;
        case 2:
        case 6:
        case 7: return 4;
        case 3: return 3;
        case 13:
        case 14: return 2;
        default: GLB_LOG("GLB: unsupported color encoding: %u\n", e); return 1;
    }
}

LyxDisplayInterface::Mode colourMode(const ColorElement& c) {
    // Word 4 is four times the component depth: 10 bits give 40, and an unknown depth of 0 gives
    // 32, the same as 8 bits.
    return {{1, colorimetry(c.colorimetry), eotf(c.dynamicRange), encoding(c.encoding),
             c.bitsPerComponent ? 4 * c.bitsPerComponent : 32, 0}};
}

LyxDisplayInterface::Mode timingMode(const TimingElement& t) {
    // The rate is reported as 16.16. A value below 0x10000 is taken as whole units and shifted, so
    // 60 becomes 0x3C0000; a larger one is taken as 16.16 already.
    return {{1, t.activeHeight, t.activeWidth, t.refreshRate < 0x10000 ? t.refreshRate << 16 : t.refreshRate, 0, 0}};
}

// The elements of one kind as mode records, with their element ids.
uint32_t elementModes(VideoInterface& vi, bool colour, LyxDisplayInterface::Mode* modes, uint32_t* ids) {
    uint32_t n = 0;
    const uint32_t count = vi.element_count(colour);
    // n moves on only for elements that exist, so ids[k] belongs to modes[k] even when null
    // elements are skipped. Both arrays need room for kMaxModes entries; elements beyond that are
    // not listed.
    for (uint32_t i = 0; i < count && n < kMaxModes; ++i) {
        RefCounted* e = vi.element(colour, i);
        if (!e) continue;
        if (colour) {
            auto* c = static_cast<ColorElement*>(e);
            modes[n] = colourMode(*c), ids[n++] = c->id;
        } else {
            auto* t = static_cast<TimingElement*>(e);
            modes[n] = timingMode(*t), ids[n++] = t->id;
        }
    }
    return n;
}

// Compares words 0 to 4; the last word is ignored.
bool sameColour(const LyxDisplayInterface::Mode& a, const LyxDisplayInterface::Mode& b) {
    return memcmp(a.words, b.words, 5 * sizeof(uint32_t)) == 0;
}

// Compares height, width and 16.16 rate only; word 0 and the last two words may differ.
bool sameTiming(const LyxDisplayInterface::Mode& a, const LyxDisplayInterface::Mode& b) {
    return a.words[1] == b.words[1] && a.words[2] == b.words[2] && a.words[3] == b.words[3];
}

}  // namespace

LyxDisplayInterface::LyxDisplayInterface(UnifiedPipeline* pipeline) {
    displays_[0].kind = displays_[0].internal = 1;
    displays_[0].enabled = 1;
    displays_[0].pipeline = pipeline;
    // The zeroed table would read as surface id 0 on each layer, so the layers are marked empty
    // explicitly.
    for (uint32_t& s : displays_[0].layerSurface) s = kNoSurface;
    internals_[0] = {1, 1, 0, 1};
    count_ = 1;
}

LyxDisplayInterface::~LyxDisplayInterface() {
    for (uint32_t i = 0; i < count_; ++i) {
        releaseSlots(displays_[i]);
        for (unsigned l = 0; l < kSwapLayers; ++l) forgetLayer(displays_[i], l);
    }
}

// The pointer leads into displays_ and is valid as long as this object; null means no display of
// kind 1 has that instance.
LyxDisplayInterface::Display* LyxDisplayInterface::find(uint32_t instance) {
    for (uint32_t i = 0; i < count_; ++i)
        if (displays_[i].kind == 1 && displays_[i].instance == instance) return &displays_[i];
    return nullptr;
}

uint32_t LyxDisplayInterface::setPower(Display& d, bool on) {
    if (!d.pipeline) return kRefused;
    d.started = 1;  // the pipeline started with the display service
    // A request for the state the pipeline is already in succeeds without a power request.
    if ((d.pipeline->power_on() != 0) == on) return kSuccess;
    return d.pipeline->power_request(on ? 1 : 0, 1, nullptr);
}

// Missing hardware is not an error: without a pipeline or video interface the answer is success
// with *connected false.
uint32_t LyxDisplayInterface::hotPlug(Display& d, bool* connected) {
    *connected = d.pipeline && d.pipeline->video_interface() && d.pipeline->video_interface()->is_plugged();
    return kSuccess;
}

uint32_t LyxDisplayInterface::modeList(Display& d, Mode* colour, Mode* timing, uint32_t* colours, uint32_t* timings) {
    VideoInterface* vi = d.pipeline ? d.pipeline->video_interface() : nullptr;
    if (!vi) return kRefused;
    uint32_t ids[kMaxModes];
    *colours = elementModes(*vi, true, colour, ids);
    *timings = elementModes(*vi, false, timing, ids);
    // One empty list is enough to replace both with a single made-up mode, so a caller never gets
    // a colour without a timing.
    if (*colours && *timings) return kSuccess;
    GLB_LOG("%s: WARNING: no color or timing modes from the link.Faking, since we have non-null VI.\n",
            "lyx_mode_list");
    // The size is loaded before the timing record below reads the height and width.
    d.pipeline->load_display_size();
    colour[0] = {{1, 1, 1, 1, 32, 0}};
    // 0x3C0000 is 60 in 16.16, the form timingMode produces.
    timing[0] = {{1, d.pipeline->display_height(), d.pipeline->display_width(), 0x3C0000, 0, 0}};
    *colours = *timings = 1;
    return kSuccess;
}

uint32_t LyxDisplayInterface::setMode(Display& d, const Mode& colour, const Mode& timing) {
    VideoInterface* vi = d.pipeline ? d.pipeline->video_interface() : nullptr;
    if (!vi) return kNoVideoInterface;
    Mode colours[kMaxModes], timings[kMaxModes];
    uint32_t colourIds[kMaxModes], timingIds[kMaxModes];
    const uint32_t nc = elementModes(*vi, true, colours, colourIds), nt = elementModes(*vi, false, timings, timingIds);
    if (!nc || !nt) {
        // The built-in panel's one faked mode: it is the mode the panel runs.
        uint32_t one = 0;
        modeList(d, colours, timings, &one, &one);
        if (!sameColour(colour, colours[0]))
            return GLB_LOG("%s: Color mode not found\n", "lyx_mode_set"), kModeNotFound;
        if (!sameTiming(timing, timings[0]))
            return GLB_LOG("%s: Timing mode not found\n", "lyx_mode_set"), kModeNotFound;
        return kSuccess;
    }
    // The first match wins. Elements can give equal records, since encodings 2 and 6 both become
    // 4, and then the lower index is used.
    uint32_t c = 0, t = 0;
    while (c < nc && !sameColour(colour, colours[c])) ++c;
    if (c == nc) return GLB_LOG("%s: Color mode not found\n", "lyx_mode_set"), kModeNotFound;
    while (t < nt && !sameTiming(timing, timings[t])) ++t;
    if (t == nt) return GLB_LOG("%s: Timing mode not found\n", "lyx_mode_set"), kModeNotFound;
    const TimingElement* currentTiming = vi->current_timing_element();
    const ColorElement* currentColour = vi->current_color_element();
    // Setting the mode on the link is skipped when both ids already match and the link is ready;
    // the pipeline is told of the mode either way.
    const bool current = currentTiming && currentColour && currentTiming->id == timingIds[t] &&
                         currentColour->id == colourIds[c] && vi->is_link_ready();
    uint32_t a = 0, b = 0;
    if (!current && !vi->set_mode(colourIds[c], timingIds[t], &a, &b)) return kRefused;
    // The timing id comes first here, while set_mode takes the colour id first.
    return d.pipeline->mode_set_gated(timingIds[t], colourIds[c]);
}

// Brightness and parameters go through the framebuffer's parameter call.
// The boot loader's nits become 16.16, truncated; a value the word cannot
// hold (negative, not a number, 65536 nits or more) is held to its ends
// rather than converted, which the language leaves undefined.
uint32_t LyxDisplayInterface::setBrightness(Display& d, float nits) {
    // The product is exact in double, and so is the upper bound, which a float would round up to
    // 4294967296. For example, 500.5 nits give 32800768, or 0x1F48000.
    const double fixed = double(nits) * 65536.0;
    // Written as !(fixed > 0) so that not-a-number, which fails every ordered comparison, ends up
    // as 0 as well.
    const uint32_t value = !(fixed > 0) ? 0 : fixed >= 4294967295.0 ? 0xFFFFFFFFu : uint32_t(fixed);
    return setParameter(d, 1, &value, 1);
}

// Sets the same parameter 1 as setBrightness, but the value is passed on as it comes, with no
// conversion from nits.
uint32_t LyxDisplayInterface::setBrightnessConfig(Display& d, uint32_t version, uint32_t value) {
    if (version != 1) {
        GLB_LOG("%s: unsupported brightness config version\n", "lyx_brightness_config_set");
        return kRefused;
    }
    return setParameter(d, 1, &value, 1);
}

uint32_t LyxDisplayInterface::setParameter(Display& d, uint32_t id, const uint32_t* values, uint32_t count) {
    // Checked before the copy, since wide has 16 entries. The values are widened because the
    // pipeline takes 64-bit words.
    if (count > 16) return kBadArgument;
    uint64_t wide[16] = {};
    for (uint32_t i = 0; i < count; ++i) wide[i] = values[i];
    return d.pipeline ? d.pipeline->set_parameter(id, wide, count) : kRefused;
}

uint32_t LyxDisplayInterface::setMatrix(Display& d, uint32_t id, const uint8_t matrix[72]) {
    int64_t v[15];
    host_matrix_values(matrix, v);
    return d.pipeline ? d.pipeline->set_matrix(id, v) : kRefused;
}

// Each path ends in kRefused. *value becomes 0 for commands 0 to 3 and is left untouched for a
// higher one.
uint32_t LyxDisplayInterface::diagnostics(Display&, const uint32_t command[3], uint8_t* value) {
    if (command[0] > 3) {
        GLB_LOG("%s: diags command invalid\n", "lyx_bcon_regs_rw");
        return kRefused;
    }
    // No pipe of this build runs a diagnostics handler on its microcontroller.
    *value = 0;
    GLB_LOG("GLB: M3DiagsHandler not found\n");
    return kRefused;
}

uint32_t LyxDisplayInterface::setProperty(Display& d, uint32_t id, uint32_t value) {
    return d.pipeline ? d.pipeline->apply_host_property(id, value) : kRefused;
}

uint32_t LyxDisplayInterface::getProperty(Display& d, uint32_t id, uint32_t* value) {
    *value = 0;
    return d.pipeline ? d.pipeline->getProp(id, value) : kRefused;
}

uint32_t LyxDisplayInterface::setPropertyByName(Display& d, const char* name, uint32_t value) {
    uint32_t id = 0;
    if (!d.pipeline) return kRefused;
    // A non-zero status from the name lookup is returned as it is, and no property is set.
    if (uint32_t status = d.pipeline->getPropRTPForName(name, &id)) return status;
    return setProperty(d, id, value);
}

uint32_t LyxDisplayInterface::getPropertyByName(Display& d, const char* name, uint32_t* value) {
    uint32_t id = 0;
    *value = 0;
    if (!d.pipeline) return kRefused;
    if (uint32_t status = d.pipeline->getPropRTPForName(name, &id)) return status;
    return getProperty(d, id, value);
}

}  // namespace GLB

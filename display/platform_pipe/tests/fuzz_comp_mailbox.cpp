// The compensation cores' mailboxes under the fuzzing engine. One input is
// a script of what the BLM and LED cores do: each step is a choice byte
// and its fields (descriptor slot and word, print words, an EventQ entry,
// a repeated slot, drop counters, a diagnostics answer nobody asked for, a
// diagnostics command with the core's answer, or a pause that may change
// the print switch and an event mask). Steps follow back to back; the BLM
// core's line raises its interrupt and the LED block's interrupt is raised
// as its block would. Whatever the cores write, the firmware never stops,
// every slot the BLM core names is given back consumed, every event
// delivered is an EventQ entry the core wrote and its mask lets through,
// completions carry a status the channel answers, and the heap ends every
// input where it began. A fatal print stops the firmware by design; the
// target takes it as a print, whose text path is the same. One boot
// serves every input.
#include <string.h>

#include <set>
#include <vector>

#include "display/blocks/tests/stream_recorder.h"
#include "display/framebuffer/m3/tests/gated.h"
#include "display/platform_pipe/comp_mailbox.h"
#include "display/platform_pipe/tests/comp_cores.h"
#include "display/runtime/testing/qumb_test.h"
#include "display/runtime/workloop/qumb_workloop.h"
#include "kernel/dev/intc.h"
#include "sim/board/glazon_board.h"
#include "tools/fuzz/fuzz_target.h"
#include "ziv/device.h"
#include "ziv/heap.h"

namespace {

using Mcu = sim::GlazonCompMcu;
using Diags = GLB::BLMDiagsMailboxChannel;
using comp_test::kBlm;
using comp_test::kBlmIrq;
using comp_test::kLed;
using m3_test::gated;
constexpr size_t kMaxSteps = 64;
constexpr uint32_t kDrainMs = 6;
// A step pauses 3 ms at most; the drain and the clean-up take the rest.
constexpr uint64_t kInputBudgetUs = (3 * kMaxSteps + 4 * kDrainMs) * 1000 + 100000;

struct Cursor {
    const uint8_t* data;
    size_t size, at = 0;
    bool more() const { return at < size; }
    uint8_t u8() { return at < size ? data[at++] : 0; }
    uint32_t u32() {
        uint32_t v = 0;
        for (unsigned i = 0; i < 4; ++i) v |= uint32_t(u8()) << (8 * i);
        return v;
    }
};

// An EventQ entry as the core wrote it, its control word split as the
// core's handler splits it.
struct Entry {
    uint32_t a, b, id, argument, d;
    auto operator<=>(const Entry&) const = default;
};

// Every delivered event is one the core wrote, under a mask that let its
// id through.
struct Events final : GLB::CompEventListener {
    void event(const GLB::CompEventRecord& r) override {
        ++seen;
        if (r.id > 31 || r.argument > maxArgument) ziv_fuzz::fail("an event field wider than its bits");
        if (!written.count({r.a, r.b, r.id, r.argument, r.d})) ziv_fuzz::fail("an event the core never wrote");
        if (!(mask >> r.id & 1)) ziv_fuzz::fail("an event its mask keeps out");
    }
    Entry split(uint32_t a, uint32_t b, uint32_t c, uint32_t d) const {
        return {a, b, c & 0x1F, c >> argumentShift & maxArgument, d};
    }
    uint32_t seen = 0, maxArgument = 0, argumentShift = 0, mask = ~0u;
    Entry now[Mcu::kEvents] = {};
    std::set<Entry> written;  // this input's and what it began with
};

struct Completions {
    static void on(void* self, Diags::Completion* r) {
        auto* c = static_cast<Completions*>(self);
        ++c->seen;
        if (r->status != 0 && r->status != 2) ziv_fuzz::fail("a completion status the channel does not answer");
        if (r->status == 2 && r->value) ziv_fuzz::fail("a failed completion with a value");
        Diags::free_completion(r);
    }
    uint32_t seen = 0;
};

template <class Hal>
Hal* start_core(block_test::Stream& s, const GLB::M3Hal::descriptor& d) {
    auto* hal = new Hal();
    hal->GLB::RefCounted::init();
    if (!hal->init(d)) ziv_fuzz::fail("no HAL");
    hal->setRunState(&s.stream, 1, true);
    if (hal->program_mems(&s.stream, false)) ziv_fuzz::fail("the program did not load");
    hal->setRunState(&s.stream, 2, true);
    return hal;
}

struct Rig {
    Mcu* mcu[2];
    uint64_t dmem[2];
    GLB::PCC2DBLMMailboxHandler* blm;
    Diags* diags;
    GLB::PCC2DMailboxHandler* led;
    Events blmEvents, ledEvents;
    Completions completions;
};

void area(const Rig& r, unsigned core, uint32_t offset, uint32_t value) {
    ZIV_reg_write32(block_test::kSpace + r.dmem[core] + offset, value);
}

void led_interrupt(Rig& r) { r.led->filterInterrupt(); }

// What was posted under the old mask is delivered first, so every event
// afterwards was taken under the new one.
void set_mask(Rig& r, unsigned core, uint32_t mask) {
    led_interrupt(r);
    QumbSleepMilliseconds(2);
    if (core) gated(r.led, [mask](GLB::PCC2DMailboxHandler* x) { x->set_event_mask_gated(mask); });
    else gated(r.blm, [mask](GLB::PCC2DBLMMailboxHandler* x) { x->set_event_mask_gated(mask); });
    (core ? r.ledEvents : r.blmEvents).mask = mask;
}

// One step; the slots the BLM core names with a fresh descriptor go into
// `named`.
void step(Rig& r, Cursor& c, std::set<uint32_t>& named) {
    const uint8_t choice = c.u8();
    const unsigned core = choice >> 7;
    Mcu& m = *r.mcu[core];
    switch (choice & 7) {
        case 0: {
            const uint32_t slot = c.u8() & 0x7F;
            uint32_t d = c.u32();
            if ((d & 7) == 4) d = (d & ~7u) | 3;
            if (m.post_descriptor(slot, d) && core == 0) named.insert(slot);
            break;
        }
        case 1: {
            const uint32_t first = c.u8() & 0x7F, count = c.u8() & 0xF;
            std::vector<uint32_t> words;
            for (uint32_t i = 0; i < count; ++i) words.push_back(c.u32());
            m.write_print_words(first, words);
            break;
        }
        case 2: {
            const uint32_t k = c.u8() % Mcu::kEvents;
            const uint32_t offsets[4] = {Mcu::kEventA, Mcu::kEventB, Mcu::kEventControl, Mcu::kEventD};
            uint32_t w[4];
            for (unsigned i = 0; i < 4; ++i) area(r, core, offsets[i] + 4 * k, w[i] = c.u32());
            Events& e = core ? r.ledEvents : r.blmEvents;
            e.now[k] = e.split(w[0], w[1], w[2], w[3]);
            e.written.insert(e.now[k]);
            break;
        }
        case 3: m.post_slot_only(c.u8() & 0x7F); break;
        case 4: {
            const uint32_t out = c.u32();
            m.set_drops(out, c.u32());
            break;
        }
        case 5: r.mcu[0]->post_diag_answer(c.u32()); break;
        case 6: {
            const Diags::Command command = {c.u8(), c.u32(), c.u32()};
            const uint32_t answer = c.u8(), value = c.u32();
            r.mcu[0]->set_diag_answer(answer, value, answer == 0xFF);
            gated(r.blm, [&](GLB::PCC2DBLMMailboxHandler*) { r.diags->send_cmd_gated(command); });
            break;
        }
        default:
            if (choice & 0x10) set_mask(r, core, c.u32());
            gated(r.blm, [on = (choice & 8) == 0](GLB::PCC2DBLMMailboxHandler* x) { x->setPrintEnabled(on); });
            if (core) led_interrupt(r);
            QumbSleepMilliseconds(1);
            break;
    }
}

void drain(Rig& r) {
    for (uint32_t i = 0; i < kDrainMs; ++i) {
        led_interrupt(r);
        QumbSleepMilliseconds(1);
    }
}

// What one input may change goes back: the print switch, the event masks,
// the drop counters, a command the core left unanswered.
void restore(Rig& r) {
    gated(r.blm, [](GLB::PCC2DBLMMailboxHandler* x) { x->setPrintEnabled(true); });
    for (unsigned core = 0; core < 2; ++core) set_mask(r, core, ~0u);
    r.mcu[0]->set_diag_answer(0, 0);
    r.mcu[0]->post_diag_answer(0);
    for (Mcu* m : r.mcu) m->set_drops(0, 0);
    drain(r);
}

// Returns false when the input outlasted its simulated time.
bool play(Rig& r, const uint8_t* data, size_t size) {
    const uint64_t begun = QumbSystemTimeMicroseconds();
    const size_t heap = ZIV_heap_free();
    const size_t backBefore = r.mcu[0]->given_back().size();
    for (Events* e : {&r.blmEvents, &r.ledEvents}) e->written = std::set<Entry>(std::begin(e->now), std::end(e->now));
    Cursor c{data, size};
    std::set<uint32_t> named;
    for (size_t n = 0; n < kMaxSteps && c.more(); ++n) step(r, c, named);
    drain(r);
    const auto& back = r.mcu[0]->given_back();
    for (size_t i = backBefore; i < back.size(); ++i) {
        if (!back[i].consumed) ziv_fuzz::fail("a BLM slot given back without its consumed bit");
        if (back[i].word > 0x7F) ziv_fuzz::fail("a BLM slot word beyond the descriptors");
        named.erase(back[i].word);
    }
    if (!named.empty()) ziv_fuzz::fail("a BLM slot never given back");
    restore(r);
    if (ZIV_heap_free() < heap) ziv_fuzz::fail("firmware heap taken by an input");
    qumb_test::g_lines.clear();
    return QumbSystemTimeMicroseconds() - begun <= kInputBudgetUs;
}

// A print, an event and a diagnostics command before the first input: the
// heap's baseline is taken with what the first use sets up.
const uint8_t kWarmUp[] = {1, 0, 1, 0x41, 0x42, 0, 0, 0, 3, 0x03, 0x80, 0, 0, 7, 2, 0, 0, 0, 0,
                           0, 0, 0, 0,    0,    1, 0, 0, 0, 0,    0,    0, 0, 0, 4, 0, 0, 0, 0,
                           7, 6, 1, 5,    0,    0, 0, 6, 0, 0,    0,    0, 9, 0, 0, 0, 7};

}  // namespace

void ziv_fuzz_run(ziv_fuzz::Inputs& inputs) {
    ziv_test::KernelHarness h;
    sim::GlazonBoard board(h.board());
    bool ended = false, late = false;
    h.run_as_thread(
        [&] {
            qumb_test::capture_log();
            block_test::Stream s;
            Rig r{};
            r.mcu[0] = &board.display().comp_mcu(sim::GlazonCompBanks::kBlmMcu);
            r.mcu[1] = &board.display().comp_mcu(sim::GlazonCompBanks::kLedMcu);
            r.dmem[0] = Mcu::kBlm.dmem, r.dmem[1] = Mcu::kLed.dmem;
            r.blmEvents.maxArgument = 0x1F, r.ledEvents.maxArgument = 0xFF;
            r.blmEvents.argumentShift = 5, r.ledEvents.argumentShift = 8;
            GLB::BLMM3Hal* blmHal = start_core<GLB::BLMM3Hal>(s, kBlm);
            GLB::M3Hal_v1* ledHal = start_core<GLB::M3Hal_v1>(s, kLed);
            r.blm = new GLB::PCC2DBLMMailboxHandler();
            r.diags = new Diags();
            if (!r.blm->init(blmHal, ZIV_dev_wrapper_icu, kBlmIrq, &s.stream) ||
                !r.diags->init(blmHal, &s.stream, 1, r.blm->ints_callback(), r.blm->async_scheduler()))
                ziv_fuzz::fail("no BLM handler");
            r.diags->set_callback({Completions::on, &r.completions});
            r.blm->attach_channel(r.diags);
            r.blm->set_event_listener(&r.blmEvents);
            r.led = GLB::PCC2DMailboxHandler::create(ledHal, ZIV_dev_wrapper_icu, &s.stream);
            if (!r.led) ziv_fuzz::fail("no LED handler");
            r.led->set_event_listener(&r.ledEvents);
            gated(r.blm, [](GLB::PCC2DBLMMailboxHandler* x) {
                x->set_event_mask_gated(~0u);
                x->set_active_gated(true);
            });
            gated(r.led, [](GLB::PCC2DMailboxHandler* x) {
                x->set_event_mask_gated(~0u);
                x->set_active_gated(true);
            });
            play(r, kWarmUp, sizeof kWarmUp);
            const uint8_t* data;
            size_t size;
            while (!late && inputs.next(data, size)) late = !play(r, data, size);
            r.led->release();
            r.blm->release();
            r.diags->release();
            ledHal->release();
            blmHal->release();
            ended = true;
        },
        kInputBudgetUs * (ziv_fuzz::kEngineInputsPerProcess + 2), 30);
    if (h.halted()) ziv_fuzz::fail("the firmware stopped: " + h.halt_message());
    if (!ended || late) ziv_fuzz::fail("an input that outlasts its simulated time");
}

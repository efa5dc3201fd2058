// The DSP path's microphone connects and mute switch, as the board sees
// them while 'hpai' holds the path powered: the composite connect's eleven
// PDM channels (nine receiving, paced by three frame-generator pulse
// multiplexers, two transmitting) held to their register words by the
// frame-generator arithmetic of the connects (source groups 16, 16, 10,
// 2); a burst of FIFO overflows on one channel's line (a PDM channel's,
// then the first data path's DMA channel's) masks that channel's overflow
// interrupt and no other; and the hardware mute switch (the
// board's mute pin) muting the DSP's gain and ramp words and reported by
// 'lacd' property 207. Then, with 'hpai' idle, every word is off again.
#include <string>

#include "sim/board/kernel_board.h"
#include "sim/board/wakrel_board.h"
#include "sim/host/wakrel_peer.h"

namespace sim {

namespace {

constexpr uint16_t kFramework = 32;
constexpr uint32_t kNodeGet = 0xC3000004, kNodeSet = 0xC3000005;
constexpr uint32_t kNotWritable = 0xE00002CF;
constexpr uint32_t kLacd = 0x6C616364;
// The wrapper's misc block and the DSP's control block (GREGS at 0xF00000 of its space).
constexpr uint32_t kFrameGenMux = 0x188, kFifoMuxControl = 0x108, kFifoMuxSelect = 0x148, kPdmEdge = 0x004;
constexpr uint32_t kPdmCsr = 0x71C, kPdmRxIrqEnable = 0x614, kPdmTxIrqEnable = 0x654;
constexpr uint64_t kGregs = 0xF00000, kFramePulse = 0xF4;
constexpr uint32_t kGroupA = 16, kGroupB = 16, kGroupC = 10, kGroupD = 2;
constexpr uint32_t kGainWord = 0x1201B8, kRampWord = 0x110388;
constexpr uint32_t kGainOpen = 0x3F800000, kGainMuted = 0, kRampOpen = 223696, kRampMuted = 894785;
constexpr uint32_t kHardwareMute = 207;
constexpr uint64_t kStormGapUs = 5000;
constexpr uint32_t kOverflowBit = 1u << 0, kUnderflowBit = 1u << 1;
constexpr uint32_t kDmaIrqStatus = 0x38C, kDmaIrqEnable = 0x40C, kDmaOverflowBit = 1u << 0, kDmaUnderflowBit = 1u << 2;

// A receive channel of the composite: its frame generator, source number,
// edge bit and pulse multiplexer {index, setting}; every divider is 10.
struct Channel {
    uint32_t index, frame_gen, source, edge, mux, setting;
};
constexpr Channel kReceive[9] = {{4, 36, 0, 0, 0, 20}, {5, 37, 0, 1, 0, 20}, {6, 38, 0, 0, 0, 20},
                                 {7, 39, 0, 1, 0, 20}, {8, 40, 0, 0, 0, 20}, {2, 34, 1, 0, 1, 18},
                                 {3, 35, 1, 1, 1, 18}, {0, 32, 2, 0, 2, 16}, {1, 33, 2, 1, 2, 16}};
constexpr uint32_t kTransmitFrameGens[2] = {47, 48};
constexpr uint32_t kDivider = 10;

std::vector<uint8_t> node_get(uint32_t node, uint32_t id) {
    std::vector<uint8_t> in;
    put_le(in, node);
    put_le(in, id);
    put_le(in, uint32_t(4));
    return wakrel_framework_packet(kNodeGet, 54, in);
}

}  // namespace

void WakrelPeer::add_dsp_connect_steps() {
    steps_.push_back(
        {"radez-audio: the composite's microphone channels",
         [this] {
             const WakrelUlka& dsp = board_->ulka();
             const uint32_t pulse_base = kGroupA + kGroupB + kGroupD + kGroupC + 2;
             bool framed = true, pulsed = true;
             uint32_t edges = 0, enables = 0;
             for (const Channel& c : kReceive) {
                 framed &= dsp.misc(kFrameGenMux + 4 * c.frame_gen) == pulse_base + c.source;
                 pulsed &= dsp.word(kGregs + kFramePulse + 4 * c.index) == (0x40u | (kDivider - 1));
                 edges |= c.edge << (c.index + kGroupA);
                 enables |= 1u << (c.index >> 1);
                 pulsed &= dsp.misc(kPdmRxIrqEnable + 4 * c.index) == (kOverflowBit | kUnderflowBit);
             }
             for (uint32_t n : kTransmitFrameGens)
                 framed &= dsp.misc(kFrameGenMux + 4 * n) == kGroupA + kGroupB + kGroupC;
             for (uint32_t t = 0; t < 2; ++t)
                 pulsed &= dsp.misc(kPdmTxIrqEnable + 4 * t) == (kOverflowBit | kUnderflowBit);
             check(framed, "radez-audio: each PDM connect's frame generator counts from its source");
             check(pulsed, "radez-audio: each receive channel's pulse divider is 10, every FIFO interrupt unmasked");
             check(dsp.misc(kPdmEdge) == (0x80000000u | edges),
                   "radez-audio: the odd microphones sample on the other clock edge");
             check(dsp.misc(kPdmCsr) == (enables | 0x10000u),
                   "radez-audio: the PDM channels run in pairs, the transmit pair on bit 16");
             const uint32_t settings[3] = {20, 18, 16};
             bool muxes = true;
             for (uint32_t m = 0; m < 3; ++m)
                 muxes &= dsp.misc(kFifoMuxControl + 4 * m) == (0x10000u | (kDivider - 1)) &&
                          dsp.misc(kFifoMuxSelect + 4 * m) == settings[m];
             check(muxes && dsp.misc(kFifoMuxControl + 12) == 0,
                   "radez-audio: three pulse multiplexers run, the fourth is unused");
         },
         nullptr, 1});
    // Four overflows of channel 4, 5 ms apart: the fourth masks its
    // overflow interrupt; its underflow and the other channels stay.
    for (int i = 0; i < 4; ++i)
        steps_.push_back(
            {host_format("radez-audio: PDM channel 4 overflows (%d of 4)", i + 1),
             [this] { board_->ulka().raise_fifo_status(WakrelUlka::FifoKind::kPdmReceive, 4, kOverflowBit); }, nullptr,
             kStormGapUs});
    steps_.push_back({"radez-audio: the overflow storm is masked",
                      [this] {
                          const WakrelUlka& dsp = board_->ulka();
                          check(dsp.misc(0x594 + 16) == 0, "radez-audio: every overflow of channel 4 is cleared");
                          check(dsp.misc(kPdmRxIrqEnable + 16) == kUnderflowBit,
                                "radez-audio: four overflows within 50 ms mask channel 4's overflow interrupt");
                          check(dsp.misc(kPdmRxIrqEnable + 20) == (kOverflowBit | kUnderflowBit),
                                "radez-audio: the neighbouring channel keeps its interrupts");
                      },
                      nullptr, 1});
    // The same through the DMA line: channel 0 ('hpdc''s, receiving) takes
    // underflow in bit 2 and overflow in bit 0 of its registers.
    for (int i = 0; i < 4; ++i)
        steps_.push_back({host_format("radez-audio: DMA channel 0 overflows (%d of 4)", i + 1),
                          [this] { board_->ulka().raise_fifo_status(WakrelUlka::FifoKind::kDma, 0, kDmaOverflowBit); },
                          nullptr, kStormGapUs});
    steps_.push_back({"radez-audio: the DMA overflow storm is masked",
                      [this] {
                          const WakrelUlka& dsp = board_->ulka();
                          check(
                              dsp.misc(kDmaIrqStatus) == 0 && dsp.misc(kDmaIrqEnable) == kDmaUnderflowBit,
                              "radez-audio: four overflows of DMA channel 0 within 50 ms mask its overflow interrupt");
                      },
                      nullptr, 1});
    auto mute = [this](bool engaged) {
        const char* what =
            engaged ? "radez-audio: the hardware mute switch engaged" : "radez-audio: the mute switch open";
        // The switch bounces: three edges 100 µs apart before it settles.
        for (bool level : {!engaged, engaged})
            steps_.push_back({std::string(what) + " (a bounce)",
                              [this, level] { board_->main_gpio().set_input(WakrelBoard::kMuteSwitchPin, level); },
                              nullptr, 100});
        steps_.push_back({what,
                          [this, engaged] { board_->main_gpio().set_input(WakrelBoard::kMuteSwitchPin, !engaged); },
                          nullptr, 1000});
        steps_.push_back(
            {std::string(what) + ": 'lacd' property 207",
             [this] { request(kAudio, 0, kFramework, node_get(kLacd, kHardwareMute)); },
             [this, engaged, what](uint32_t, const WakrelRecord* r, uint64_t) {
                 if (!response(r, kFramework, tag_)) return false;
                 bool whole = status_of(*r) == 0 && r->payload.size() == 12 && get_le(r->payload, 4, 4) == 4;
                 check(whole && get_le(r->payload, 8, 4) == (engaged ? 1u : 0u), std::string(what) + ": 207 says so");
                 const WakrelUlka& dsp = board_->ulka();
                 check(dsp.word(kGainWord) == (engaged ? kGainMuted : kGainOpen) &&
                           dsp.word(kRampWord) == (engaged ? kRampMuted : kRampOpen),
                       std::string(what) + ": the DSP's gain and ramp words follow it");
                 return true;
             }});
    };
    mute(true);
    mute(false);
    steps_.push_back({"radez-audio: 'lacd' property 207 is the switch's, not the host's",
                      [this] {
                          std::vector<uint8_t> in;
                          put_le(in, kLacd);
                          put_le(in, kHardwareMute);
                          put_le(in, uint32_t(4));
                          put_le(in, uint32_t(1));
                          request(kAudio, 0, kFramework, wakrel_framework_packet(kNodeSet, 55, in));
                      },
                      [this](uint32_t, const WakrelRecord* r, uint64_t) {
                          if (!response(r, kFramework, tag_)) return false;
                          check(status_of(*r) == kNotWritable && r->payload.size() == 4,
                                "radez-audio: a host write of 'lacd' property 207 is refused (0xE00002CF)");
                          check(board_->ulka().word(kGainWord) == kGainOpen,
                                "radez-audio: and the microphones stay open");
                          return true;
                      }});
}

void WakrelPeer::check_dsp_connects_stopped() {
    const WakrelUlka& dsp = board_->ulka();
    bool off = dsp.misc(kPdmCsr) == 0;
    for (const Channel& c : kReceive)
        off &= dsp.word(kGregs + kFramePulse + 4 * c.index) == 0 && dsp.misc(kPdmRxIrqEnable + 4 * c.index) == 0;
    for (uint32_t m = 0; m < 3; ++m) off &= dsp.misc(kFifoMuxControl + 4 * m) == 0;
    check(off, "radez-audio: the PDM channels, their pulses, interrupts and multiplexers are off again");
}

}  // namespace sim

#include "sim/devices/glazon_dptx_blocks.h"

namespace sim {

GlazonDPTXBlocks::GlazonDPTXBlocks(Clock& clock, Bus& bus, SetLine set_line)
    : bus_(bus),
      set_line_(std::move(set_line)),
      edp_core_(clock, [this](bool level) { set_line_(kEdpLine, level); }),
      external_cores_{GlazonDPTXCore(clock, [this](bool) { update_external_line(); }),
                      GlazonDPTXCore(clock, [this](bool) { update_external_line(); })} {
  edp_core_.attach_sink(&panel_);
  edp_core_.set_hot_plug(true);
  for (unsigned i = 0; i < 2; ++i) external_cores_[i].attach_sink(&external_sinks_[i]);
  bus_.map(kEdpCoreBase, GlazonDPTXCore::kWindowBytes, &edp_core_);
  bus_.map(kEdpWrapBase, GlazonDPTXWrap::kWindowBytes, &edp_wrap_);
  bus_.map(kEdpPhyBase, GlazonLPDPPhy::kWindowBytes, &edp_phy_);
  for (unsigned i = 0; i < 2; ++i)
    bus_.map(kExternalCoreBase + kExternalCoreStride * i, GlazonDPTXCore::kWindowBytes, &external_cores_[i]);
  bus_.map(kExternalWrapBase, GlazonDPTXWrap::kWindowBytes, &external_wrap_);
}

GlazonDPTXBlocks::~GlazonDPTXBlocks() {
  bus_.unmap(&edp_core_);
  bus_.unmap(&edp_wrap_);
  bus_.unmap(&edp_phy_);
  for (auto& c : external_cores_) bus_.unmap(&c);
  bus_.unmap(&external_wrap_);
}

// The two external cores share their block's line.
void GlazonDPTXBlocks::update_external_line() {
  set_line_(kExternalLine, external_cores_[0].line() || external_cores_[1].line());
}

}  // namespace sim

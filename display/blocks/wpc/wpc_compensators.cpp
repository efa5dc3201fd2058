// The white-point block's side of the pipe's compensators: its listener
// entries (temperature, 2D temperature, backlight) and the tables it reads
// through them.
#include "display/blocks/wpc/wpc.h"

namespace GLB {

void UPBlock_WPC::listen_to(TemperatureCompensator* single, TemperatureCompensator2D* grid) {
    temperatureListener_.listen_to(single);
    gridListener_.listen_to(grid);
}

// The adapter takes c before the block is handed a table, and a null c withdraws the table itself,
// so a test of the table pointer is enough to tell that no compensator is there.
void UPBlock_WPC::set_temperature_compensator(TemperatureCompensator* c) {
    temperatureTable_.use(c);
    set_temperature_table(c ? &temperatureTable_ : nullptr);
}

void UPBlock_WPC::set_temperature_compensator_2d(TemperatureCompensator2D* c) {
    temperatureTable2D_.use(c);
    set_temperature_table_2d(c ? &temperatureTable2D_ : nullptr);
}

void UPBlock_WPC::set_backlight_compensator(BacklightCompensator* c) {
    backlightTableView_.use(c);
    set_backlight_table(c ? &backlightTableView_ : nullptr);
}

// The host is asked again on each call while either dimension is 0; once both are nonzero the
// stored pair is reused.
void UPBlock_WPC::get_display_size(uint32_t* width, uint32_t* height) {
    if (!displayWidth_ || !displayHeight_) host_->display_size(&displayWidth_, &displayHeight_);
    *width = displayWidth_, *height = displayHeight_;
}

// With no source the key and the three gains all come out 0, so callers can use the outputs
// without a status.
void UPBlock_WPC::CompensatorTable::point(uint32_t k, int32_t* key, int32_t gains[3]) const {
    Gains g = {};
    *key = 0;
    if (source_) source_->getEntry(k, key, &g);
    for (uint32_t c = 0; c < 3; ++c) gains[c] = g.c[c];
}

void UPBlock_WPC::CompensatorTable::evaluate(int32_t key, int32_t gains[3]) const {
    Gains g = {};
    if (source_) source_->lookup(key, &g);
    for (uint32_t c = 0; c < 3; ++c) gains[c] = g.c[c];
}

}  // namespace GLB

// Board and chip-revision overrides of the configuration as built.
#include "powermgmt/config/core_chip.h"
#include "powermgmt/config/pm_config.h"
#include "powermgmt/core/zura.h"

namespace {

bool in(uint32_t v, uint32_t first, uint32_t last) { return v >= first && v <= last; }

void switch_tables(pm_config_t& c) {
    for (uint32_t i = 0; i < 5; ++i)
        if (c.board_alt_tables[i]) c.board_tables[i] = c.board_alt_tables[i];
}

}  // namespace

void zura_apply_overrides(uint32_t board, uint32_t revision) {
    pm_config_t& c = pm_config;
    if (in(board, 8, 15) || in(board, 36, 39)) {
        c.board_descriptor[0] = core_chip::kBoardDescriptor;
        c.board_descriptor[1] = core_chip::kBoardDescriptorNext;
        c.board_flag = 0;
    }
    if (in(board, 8, 15) || in(board, 24, 31)) switch_tables(c);
    if (revision == 0 || revision == 1) {
        c.revision_words[0] = core_chip::kRevisionWord;
        c.revision_words[1] = core_chip::kRevisionWord;
    }
    if (revision == 1) c.revision_byte = core_chip::kRevisionByte;
}

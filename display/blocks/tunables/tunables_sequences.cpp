// The banks' register sequences. Each bank is one function over its runs;
// the named sequences choose the image, the tables and, for LTM, the
// target's immediates.
#include "display/blocks/tunables/tunables_sequences.h"

namespace GLB {

namespace tunables {

// The shipped values are not part of this build: the images and tables
// are placeholders of the right shape (zeros), writable where the banks
// say so.
namespace {
// Five targets times two sets: set 0 fills rows 0 to 4, set 1 rows 5 to 9, in the order ltm_index
// gives.
uint32_t ltmImages[10][kLtmImageWords];
uint32_t ledImage[kLedImageWords];
uint32_t ledTableImage[kLedTableImageWords];
uint32_t brcImage[kBrcImageWords];
// Read when a sequence runs, not when set, so a new value reaches the hardware only with the next
// LED table or BRC sequence.
uint32_t runtimeWords[kRuntimeWords];

const uint32_t kLtmTable1804[3] = {}, kLtmTable1804T3S1[3] = {}, kLtmTable1814[3] = {};
const uint32_t kAuxTableA[15] = {}, kAuxTableB[25] = {};
const uint32_t kLedTables[4][71] = {};
const uint32_t kLedLut[2800] = {};
const uint32_t kBlmTable[8] = {};

// Index of a target's LTM image: targets 1, 3, 4, 5, 6 of set 0, then set 1.
int ltm_index(uint32_t target, uint32_t set) {
    // Targets 0 and 2 have no image and map to -1. Target 4 maps to 2, so set 1 gives row 2 + 5 =
    // 7.
    static const int kByTarget[7] = {-1, 0, -1, 1, 2, 3, 4};
    // The range tests must stay ahead of the table lookup, which would otherwise read past its
    // seven entries.
    if (target > 6 || set > 1 || kByTarget[target] < 0) return -1;
    return kByTarget[target] + int(set) * 5;
}
}  // namespace

// Returns null for a pair without an image. The pointer is to the live array, so words stored
// through it are used by the next run of that target's sequence.
uint32_t* ltm_image(uint32_t target, uint32_t set) {
    const int i = ltm_index(target, set);
    return i < 0 ? nullptr : ltmImages[i];
}
uint32_t* led_image() { return ledImage; }
uint32_t* led_table_image() { return ledTableImage; }
uint32_t* brc_image() { return brcImage; }
void set_runtime_word(RuntimeWord word, uint32_t value) {
    if (word < kRuntimeWords) runtimeWords[word] = value;
}
uint32_t runtime_word(RuntimeWord word) { return word < kRuntimeWords ? runtimeWords[word] : 0; }

}  // namespace tunables

namespace {

using namespace tunables;

// Turns runs of values into single writes in ascending order. Registers are 4 bytes apart, so a
// run of n words from reg ends at reg + 4 * (n - 1).
struct Emit {
    RegisterWriter& w;
    void one(uint32_t reg, uint32_t value) { w.write(reg, value); }
    void run(uint32_t reg, uint32_t n, const uint32_t* values) {
        for (uint32_t i = 0; i < n; ++i) w.write(reg + 4 * i, values[i]);
    }
    void fill(uint32_t reg, uint32_t n, uint32_t value) {
        for (uint32_t i = 0; i < n; ++i) w.write(reg + 4 * i, value);
    }
};

// The immediates of an LTM sequence that depend on its target and set.
struct LtmImmediates {
    // Each field is named after the low digits of the register it goes to, above 0x180000: r200C
    // goes to 0x18200C. In all five instances r208 is each 16-bit half of r204 divided by two,
    // rounded up: in kT3S0, 0x200 and 0x221 give 0x100 and 0x111. Change the two together.
    uint32_t r200, r204, r208, r20C, r210, r304, r310, r2008, r200C, r2010;
};
constexpr LtmImmediates kT1 = {0x8000A,  0x1A001DC, 0xD000EE, 0x79A078D, 0x54B,
                               0xA60095, 0x2A64,    0x6A007B, 0x1135D,   0x13B14};
constexpr LtmImmediates kT3S0 = {0x8000A,  0x2000221, 0x1000111, 0x7800779, 0x3C1,
                                 0xCC00AA, 0x1E3C,    0x80008A,  0xF00F,    0x10000};
constexpr LtmImmediates kT3S1 = {0x50007,  0x331030C, 0x1990186, 0x735073E, 0x1A5,
                                 0xCC00AA, 0x1E3C,    0xCE00C4,  0xA80B,    0xA03C};
constexpr LtmImmediates kT45 = {0x8000A,  0x1900200, 0xC80100, 0x79C0780, 0x51E,
                                0xA000A0, 0x28F5,    0x640080, 0x10000,   0x147AE};
constexpr LtmImmediates kT6 = {0x8000A,  0x2750380, 0x13B01C0, 0x7630720, 0x1DC,
                               0xFC0118, 0xEDC,     0x9E00E0,  0x9249,    0xD00D};

// Consumes image words 0 to 490 in order, so kLtmImageWords must be at least 491. The image
// pointer is used unchecked: pass only targets 1, 3, 4, 5 or 6 with set 0 or 1, for which
// ltm_image is not null.
void ltm_bank(RegisterWriter& writer, uint32_t target, uint32_t set, const LtmImmediates& t,
              const uint32_t* table1804) {
    Emit e{writer};
    const uint32_t* img = ltm_image(target, set);
    e.one(0x180010, img[0]);
    e.one(0x180020, 0x1000);
    e.one(0x18003C, 1);
    e.one(0x180200, t.r200);
    e.one(0x180204, t.r204);
    e.one(0x180208, t.r208);
    e.one(0x18020C, t.r20C);
    e.one(0x180210, t.r210);
    e.one(0x180300, 0xA0010);
    e.fill(0x180304, 2, t.r304);
    e.one(0x18030C, 0);
    e.one(0x180310, t.r310);
    // 224 words end at 0x18077C, so the single write after this run continues it without a gap.
    e.run(0x180400, 224, img + 1);
    e.one(0x180780, img[225]);
    e.one(0x180C00, img[226]);
    // These three words end at 0x180C0C and the next run starts at 0x180C14; 0x180C10 is left
    // unwritten.
    e.run(0x180C04, 3, img + 227);
    e.run(0x180C14, 3, img + 230);
    e.run(0x180D00, 129, img + 233);
    e.run(0x181804, 3, table1804);
    e.run(0x181814, 3, kLtmTable1814);
    e.run(0x181A00, 128, img + 362);
    e.one(0x181C00, img[490]);
    e.one(0x181C04, 0x10A3D);
    e.one(0x181C08, 0x8000);
    e.one(0x181C0C, 0x1000);
    e.one(0x181C10, 0);
    e.one(0x181C14, 0x60000);
    // The first two registers here repeat r200 and r208, already written at 0x180200 and 0x180208,
    // so one edit to the immediates changes both places.
    e.one(0x182000, t.r200);
    e.one(0x182004, t.r208);
    e.one(0x182008, t.r2008);
    e.one(0x18200C, t.r200C);
    e.one(0x182010, t.r2010);
}

// Writes five consecutive registers of which only the third varies: with base 0x183F04, value
// lands at 0x183F0C.
void control_bank(RegisterWriter& writer, uint32_t base, uint32_t value) {
    Emit e{writer};
    const uint32_t words[5] = {10, 1, value, 2, 0};
    e.run(base, 5, words);
}

}  // namespace

// The target and set given here choose the image, and the immediates must be those of the same
// pair. Targets 4 and 5 share kT45 but still have separate images.
void write_tunables_t1_ltm_set0(RegisterWriter& w) { ltm_bank(w, 1, 0, kT1, kLtmTable1804); }
void write_tunables_t3_ltm_set0(RegisterWriter& w) { ltm_bank(w, 3, 0, kT3S0, kLtmTable1804); }
void write_tunables_t4_ltm_set0(RegisterWriter& w) { ltm_bank(w, 4, 0, kT45, kLtmTable1804); }
void write_tunables_t5_ltm_set0(RegisterWriter& w) { ltm_bank(w, 5, 0, kT45, kLtmTable1804); }
void write_tunables_t6_ltm_set0(RegisterWriter& w) { ltm_bank(w, 6, 0, kT6, kLtmTable1804); }
void write_tunables_t1_ltm_set1(RegisterWriter& w) { ltm_bank(w, 1, 1, kT1, kLtmTable1804); }
// Target 3 is the only one whose immediates and 1804 table change with the set; for the others
// just the image differs.
void write_tunables_t3_ltm_set1(RegisterWriter& w) { ltm_bank(w, 3, 1, kT3S1, kLtmTable1804T3S1); }
void write_tunables_t4_ltm_set1(RegisterWriter& w) { ltm_bank(w, 4, 1, kT45, kLtmTable1804); }
void write_tunables_t5_ltm_set1(RegisterWriter& w) { ltm_bank(w, 5, 1, kT45, kLtmTable1804); }
void write_tunables_t6_ltm_set1(RegisterWriter& w) { ltm_bank(w, 6, 1, kT6, kLtmTable1804); }

// run_ltm passes this same base and value to control_bank itself instead of calling these
// functions, so a change to either must be made in both places.
void write_tunables_t1_ltm_ctl_set1(RegisterWriter& w) { control_bank(w, 0x183F04, 0x2C008); }
void write_tunables_t3_ltm_ctl_set1(RegisterWriter& w) { control_bank(w, 0x183F04, 0x2C008); }
void write_tunables_t4_ltm_ctl_set1(RegisterWriter& w) { control_bank(w, 0x183F04, 0x2C008); }
void write_tunables_t5_ltm_ctl_set1(RegisterWriter& w) { control_bank(w, 0x183F04, 0x2C008); }
void write_tunables_t6_ltm_ctl_set1(RegisterWriter& w) { control_bank(w, 0x183F04, 0x2C008); }
void write_tunables_t3_led_ctl_set1(RegisterWriter& w) { control_bank(w, 0x1E1F04, 0x24008); }
void write_tunables_t3_blm_ctl_set1(RegisterWriter& w) { control_bank(w, 0x293F04, 0x10008); }

// The blocks at 0x1A0000 and 0x1A0400 follow one layout, 0x400 apart, but differ in the 0x18
// register, the table length and the extra word at 0x1A0504 that moves the second table up by one
// register.
void write_tunables_t3_aux_set1(RegisterWriter& w) {
    Emit e{w};
    e.one(0x1A0008, 0);
    e.one(0x1A0014, 0x50007);
    e.one(0x1A0018, 0x10040);
    e.one(0x1A0020, 1);
    e.one(0x1A0030, 0x102);
    e.one(0x1A0100, 0x14);
    e.run(0x1A0104, 15, kAuxTableA);
    e.one(0x1A0408, 0);
    e.one(0x1A0414, 0x50007);
    e.one(0x1A0418, 0x10000);
    e.one(0x1A0420, 1);
    e.one(0x1A0430, 0x102);
    e.one(0x1A0500, 0x16);
    e.one(0x1A0504, 1);
    e.run(0x1A0508, 25, kAuxTableB);
    e.one(0x1A0C30, 0x102);
}

// Consumes LED image words 0 to 3074 in order. Each offset is the previous one plus the previous
// run's length, so resizing a run shifts all the later offsets.
void write_tunables_t3_led_set1(RegisterWriter& w) {
    Emit e{w};
    const uint32_t* img = led_image();
    e.fill(0x1DC000, 4, 0);
    e.one(0x1DC024, 1);
    e.one(0x1DC028, 0x2C3B);
    // The four tables lie end to end: 71 words take 0x11C bytes, 70 take 0x118. The last two rows
    // therefore send only their first 70 entries; a 71st would overwrite the start of what
    // follows.
    e.run(0x1DC200, 71, kLedTables[0]);
    e.run(0x1DC31C, 71, kLedTables[1]);
    e.run(0x1DC438, 70, kLedTables[2]);
    e.run(0x1DC550, 70, kLedTables[3]);
    e.one(0x1DC700, img[0]);
    e.run(0x1DC704, 9, img + 1);
    e.run(0x1DC728, 9, img + 10);
    e.one(0x1DC74C, img[19]);
    e.run(0x1DC750, 1024, img + 20);
    e.run(0x1DDB00, 70, img + 1044);
    e.run(0x1DDC18, 70, img + 1114);
    e.run(0x1DDD30, 70, img + 1184);
    e.run(0x1DDE48, 70, img + 1254);
    // From here to the 1024-word run the layout of 0x1DC700 repeats 0x1900 higher, taking image
    // words 1324 further on: img[20] went to 0x1DC750, img[1344] goes to 0x1DE050.
    e.one(0x1DE000, img[1324]);
    e.run(0x1DE004, 9, img + 1325);
    e.run(0x1DE028, 9, img + 1334);
    e.one(0x1DE04C, img[1343]);
    e.run(0x1DE050, 1024, img + 1344);
    const uint32_t f400[3] = {0, 0x8000AAC, 0x8000A};
    e.run(0x1DF400, 3, f400);
    e.fill(0x1DF40C, 2, 0x1000111);
    e.one(0x1DF414, 0);
    e.one(0x1DF418, 0xF01);
    const uint32_t f600[4] = {0, 0x8000AAC, 0x180, 0x200};
    e.run(0x1DF600, 4, f600);
    // From here to 0x1DF810 there is no gap, as 128 words take 0x200 bytes. The image words carry
    // on from 2367, the last one of the 1024-word run.
    e.run(0x1DF610, 128, img + 2368);
    e.one(0x1DF810, img[2496]);
    e.run(0x1DFA00, 320, img + 2497);
    e.one(0x1DFF00, img[2817]);
    e.run(0x1DFF04, 256, img + 2818);
    e.one(0x1E0304, img[3074]);
}

// Consumes words 0 to 177 of the LED table image, plus runtime words A to D, which have to be set
// before this runs.
void write_tunables_t3_led_lut_set1(RegisterWriter& w) {
    Emit e{w};
    const uint32_t* img = led_table_image();
    e.one(0x1EC020, 0);
    e.one(0x1EC030, 0x102);
    e.one(0x1EC100, img[0]);
    e.run(0x1EC108, 3, img + 1);
    e.one(0x1EC114, 3);
    e.run(0x1EC118, 81, img + 4);
    e.run(0x1EC25C, 4, img + 85);
    // 2800 words take 0x2BC0 bytes, so the table ends just below 0x1EEE2C, the next register
    // written.
    e.run(0x1EC26C, 2800, kLedLut);
    e.one(0x1EEE2C, img[89]);
    e.one(0x1EEE34, 0xFFFF);
    e.one(0x1F2120, 1);
    e.one(0x1F2130, 0x102);
    e.one(0x1F2200, img[90]);
    e.run(0x1F2244, 3, img + 91);
    e.run(0x1F2250, 4, img + 94);
    // Runtime words fill single registers between image runs and use no image word: the image goes
    // on from 97 to 98 across this one.
    e.one(0x1F2260, runtime_word(kWordA));
    e.run(0x1F2264, 4, img + 98);
    e.one(0x1F2274, runtime_word(kWordB));
    e.run(0x1F2278, 2, img + 102);
    e.one(0x1F2320, 0);
    e.one(0x1F2330, 0x102);
    e.one(0x1F2400, img[104]);
    e.run(0x1F2410, 65, img + 105);
    // The 65-word run ends at 0x1F2510, so 0x1F2514 is skipped before this one.
    e.run(0x1F2518, 6, img + 170);
    e.one(0x1F2530, 1);
    e.one(0x1F2620, 0);
    e.one(0x1F2630, 0x102);
    e.one(0x1F2700, 5);
    e.one(0x1F2704, 0x8000);
    e.one(0x1F270C, img[176]);
    e.one(0x1F2714, runtime_word(kWordC));
    e.one(0x1F2820, 0);
    e.one(0x1F2830, 0x102);
    e.one(0x1F2900, 0xD);
    e.one(0x1F2904, 0x8000);
    e.one(0x1F290C, img[177]);
    e.one(0x1F2914, runtime_word(kWordD));
    const uint32_t f920[3] = {0x13, 0x1FFFFF, 1};
    e.run(0x1F2920, 3, f920);
}

// Consumes BRC image words 0 to 26. The literal arrays are named after the low digits of their
// first register, f080 for 0x230080.
void write_tunables_t3_brc_set1(RegisterWriter& w) {
    Emit e{w};
    const uint32_t* img = brc_image();
    e.one(0x230008, 0xE);
    const uint32_t f080[6] = {0x22, 0x11, 0xCD00DC, 0x3E403DE, 0x4232B, 0x41CCA};
    e.run(0x230080, 6, f080);
    e.one(0x230100, 4);
    e.one(0x230104, 0);
    e.one(0x230114, 2);
    const uint32_t f11c[4] = {0xD245B7, 0, 0x2F0292, 0xD00001};
    e.run(0x23011C, 4, f11c);
    e.run(0x23068C, 9, img);
    e.run(0x2306BC, 2, img + 9);
    e.run(0x2306D0, 9, img + 11);
    e.run(0x230700, 4, img + 20);
    // Taken from the runtime words at this moment, so a replay sends the latest value set.
    e.one(0x230780, runtime_word(kWordE));
    e.one(0x23079C, 0);
    e.run(0x2307A8, 3, img + 24);
    e.one(0x2307B8, 0xE0000);
    e.one(0x2307BC, 0x40FF);
}

void write_tunables_t3_blm_set1(RegisterWriter& w) {
    Emit e{w};
    e.one(0x290014, 0x2000000);
    e.run(0x290044, 8, kBlmTable);
    e.one(0x290950, 0x180384);
    e.one(0x290968, 2);
    e.one(0x2914F0, 0x1204010);
    e.one(0x293C40, 0);
}

namespace {

using Sequence = void (*)(RegisterWriter&);

// Null means the pair has no LTM sequence. The non-null entries must match the targets ltm_index
// accepts, since the bank behind them uses its image unchecked.
Sequence ltm_sequence(uint32_t target, uint32_t set) {
    static const Sequence kSet0[7] = {nullptr,
                                      write_tunables_t1_ltm_set0,
                                      nullptr,
                                      write_tunables_t3_ltm_set0,
                                      write_tunables_t4_ltm_set0,
                                      write_tunables_t5_ltm_set0,
                                      write_tunables_t6_ltm_set0};
    static const Sequence kSet1[7] = {nullptr,
                                      write_tunables_t1_ltm_set1,
                                      nullptr,
                                      write_tunables_t3_ltm_set1,
                                      write_tunables_t4_ltm_set1,
                                      write_tunables_t5_ltm_set1,
                                      write_tunables_t6_ltm_set1};
    if (target > 6 || set > 1) return nullptr;
    return (set ? kSet1 : kSet0)[target];
}

// Set 1's LTM sequence is followed by its control sequence.
bool run_ltm(RegisterWriter& w, uint32_t target, uint32_t set) {
    Sequence s = ltm_sequence(target, set);
    // The false result also tells write_static_tunables to stop, so an unsupported target, such as
    // 0 for none, leaves the registers untouched.
    if (!s) return false;
    s(w);
    if (set == 1) control_bank(w, 0x183F04, 0x2C008);
    return true;
}

bool is_t3_set1(uint32_t target, uint32_t set) { return target == 3 && set == 1; }

}  // namespace

// LTM goes first for each supported pair, and the other banks follow for target 3 of set 1 alone.
// Target 5 with set 1 gets its LTM and control sequences and then returns.
void write_static_tunables(RegisterWriter& w, uint32_t target, uint32_t set) {
    if (!run_ltm(w, target, set) || !is_t3_set1(target, set)) return;
    write_tunables_t3_aux_set1(w);
    write_tunables_t3_led_set1(w);
    write_tunables_t3_led_ctl_set1(w);
    write_tunables_t3_led_lut_set1(w);
    write_tunables_t3_brc_set1(w);
    write_tunables_t3_blm_set1(w);
    write_tunables_t3_blm_ctl_set1(w);
}

// The four replay functions split up what write_static_tunables writes, so one part can be sent
// again by itself. The aux bank belongs to the LTM part; a bank added to the full sequence needs a
// place in one of them too.
void replay_ltm_tunables(RegisterWriter& w, uint32_t target, uint32_t set) {
    if (run_ltm(w, target, set) && is_t3_set1(target, set)) write_tunables_t3_aux_set1(w);
}

// Keeps the order of the full write: LED bank, control, then lookup tables. Image and runtime
// words are read afresh, so values changed since the last write go out now.
void replay_led_tunables(RegisterWriter& w, uint32_t target, uint32_t set) {
    if (!is_t3_set1(target, set)) return;
    write_tunables_t3_led_set1(w);
    write_tunables_t3_led_ctl_set1(w);
    write_tunables_t3_led_lut_set1(w);
}

void replay_brc_tunables(RegisterWriter& w, uint32_t target, uint32_t set) {
    if (is_t3_set1(target, set)) write_tunables_t3_brc_set1(w);
}

// Does nothing for other pairs, like the LED and BRC replays, so callers need not test the target
// first.
void replay_blm_tunables(RegisterWriter& w, uint32_t target, uint32_t set) {
    if (!is_t3_set1(target, set)) return;
    write_tunables_t3_blm_set1(w);
    write_tunables_t3_blm_ctl_set1(w);
}

}  // namespace GLB

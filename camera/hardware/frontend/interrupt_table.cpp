/*
 * Builds, at compile time, the constant table that maps each interrupt line to the status and
 * enable registers and bit masks of its sources. Small constexpr helpers shape the rows: one
 * derives the enable address from the status address, one places the paired statistics blocks, and
 * the others close a row with the end entry. Several lines share one status register and are told
 * apart only by their masks, so a change to one mask has to be checked against the other rows
 * naming that register.
 */
#include "camera/hardware/frontend/interrupt_table.h"

namespace {

constexpr sAispInterruptEntry kEnd = {kAispRowEnd, 0, 0, 0};

// One source whose enable register lies 4 below its status register.
constexpr sAispInterruptEntry Below(uint32_t source, uint32_t status, uint32_t mask) {
    // Status 0x724 gives enable 0x720. Rows whose registers lie 8 apart, such as 0x07C and 0x074,
    // have to be spelled out instead.
    return {source, status, status - 4, mask};
}

// The unused entries after kEnd are zero-filled, and 0 is a real source number, so a row without
// kEnd would appear to go on with source 0.
constexpr sAispInterruptLine One(uint32_t line, sAispInterruptEntry a) { return {line, {a, kEnd}}; }
constexpr sAispInterruptLine Two(uint32_t line, sAispInterruptEntry a, sAispInterruptEntry b) {
    return {line, {a, b, kEnd}};
}

// The statistics pairs of lines 50..75: block 1's registers lie 0x50 above block 0's.
constexpr sAispInterruptLine Stats(uint32_t source, uint32_t status0, uint32_t mask) {
    const bool block1 = (source & 1) == 0;
    return One(25 + source, Below(source, status0 + (block1 ? 0x50 : 0), mask));
}

// The spacing is uneven, hence a list. Each register serves two lines: mask 0x3FEF leaves out bit
// 4, which the 0x10 rows pick up.
constexpr uint32_t kSifStatus[5] = {0x724, 0x774, 0x7C0, 0x7D4, 0x7E8};

}  // namespace

const sAispInterruptLine kAispInterruptLineTable[kAispLineRows] = {
    Two(32, {0, 0x018, 0x014, 0x00FFFFFF}, {1, 0x010, 0x00C, 0x003FFFFF}),
    One(33, Below(2, kSifStatus[0], 0x3FEF)),
    One(34, Below(3, kSifStatus[1], 0x3FEF)),
    One(35, Below(4, kSifStatus[2], 0x3FEF)),
    One(36, Below(5, kSifStatus[3], 0x3FEF)),
    One(37, Below(6, kSifStatus[4], 0x3FEF)),
    One(38, {7, 0x070, 0x06C, 0xFFFFFFFF}),
    Two(39, Below(8, 0x7FC, 0x3FF), Below(9, 0x824, 0x1F)),
    Two(40, Below(10, 0x804, 0x3FF), Below(11, 0x82C, 0x1F)),
    Two(41, Below(12, 0x80C, 0x3FF), Below(13, 0x834, 0x1F)),
    Two(42, Below(14, 0x814, 0x3FF), Below(15, 0x83C, 0x1F)),
    Two(43, Below(16, 0x81C, 0x3FF), Below(17, 0x844, 0x1F)),
    One(44, Below(18, kSifStatus[0], 0x10)),
    One(45, Below(19, kSifStatus[1], 0x10)),
    One(46, Below(20, kSifStatus[2], 0x10)),
    One(47, Below(21, kSifStatus[3], 0x10)),
    One(48, Below(22, kSifStatus[4], 0x10)),
    Two(49, {23, 0x96C, 0x968, 0xFF}, {24, 0x090, 0x08C, 0x3C0}),
    Stats(25, 0x740, 0xF),
    Stats(26, 0x740, 0xF),
    Stats(27, 0x740, 0x4000),
    Stats(28, 0x740, 0x4000),
    Stats(29, 0x740, 0x2000),
    Stats(30, 0x740, 0x2000),
    Stats(31, 0x740, 0x1E00),
    Stats(32, 0x740, 0x1E00),
    Stats(33, 0x738, 0x1FE),
    Stats(34, 0x738, 0x1FE),
    Stats(35, 0x738, 0x1001),
    Stats(36, 0x738, 0x1001),
    Stats(37, 0x738, 0x800),
    Stats(38, 0x738, 0x800),
    Stats(39, 0x738, 0x200),
    Stats(40, 0x738, 0x200),
    Stats(41, 0x738, 0x400),
    Stats(42, 0x738, 0x400),
    Stats(43, 0x740, 0x70),
    Stats(44, 0x740, 0x70),
    Stats(45, 0x740, 0x80),
    Stats(46, 0x740, 0x80),
    Stats(47, 0x740, 0x100),
    Stats(48, 0x740, 0x100),
    Stats(49, 0x748, 0xFF),
    Stats(50, 0x748, 0xFF),
    One(76, {51, 0x07C, 0x074, 0x2800}),
    One(77, {52, 0x07C, 0x074, 0x5000}),
    Two(78, Below(54, 0x8FC, 0x3), {53, 0x07C, 0x074, 0x200}),
    Two(79, Below(56, 0x90C, 0x3), {55, 0x07C, 0x074, 0x400}),
    One(80, {57, 0x090, 0x08C, 0x3F}),
    {81,
     {{58, 0x07C, 0x074, 0x60000},
      {59, 0x07C, 0x074, 0x1F9801F},
      {60, 0x080, 0x078, 0x7FFFF},
      {77, 0x07C, 0x074, 0x20},
      {78, 0x07C, 0x074, 0x40},
      {79, 0x07C, 0x074, 0x80},
      {80, 0x07C, 0x074, 0x100},
      kEnd}},
    Two(82, {61, 0x09C, 0x094, 0xFFFFFF}, {62, 0x0A0, 0x098, 0x1FFF}),
    One(83, Below(63, 0x9FC, 0xFF)),
    One(84, Below(64, 0x088, 0xF)),
    One(85, Below(65, 0x0A8, 0x1)),
    Two(86, Below(66, 0x89C, 0x1), Below(67, 0x8AC, 0xFFFFFFFF)),
    Two(87, Below(68, 0x89C, 0x2), Below(69, 0x8B4, 0xFFFFFFFF)),
    Two(88, Below(70, 0x89C, 0x4), Below(71, 0x8BC, 0xFFFFFFFF)),
    Two(89, Below(72, 0x89C, 0x8), Below(73, 0x8C4, 0xFFFFFFFF)),
    Two(90, Below(74, 0x89C, 0x10), Below(75, 0x8CC, 0xFFFFFFFF)),
};

/*
 * Describes pixel formats with constant tables searched by four-character code. getPixelDef first
 * turns a compressed code into its base through kCompressed, then finds the row in kFormats;
 * formatPlanes, hasAlpha and channelBits answer from that row and accept null. Compressed sizes
 * take a second path: compressionFormatIndex turns a base code and a plane into an index, and
 * compressedBlock turns that index into a row of kBlocks. The tables are read-only, so the calls
 * need no order and no lock, and the pointers and references handed out stay valid while the
 * program runs.
 */
#include "display/pipeline/surface/pixel_formats.h"

#include "display/framebuffer/object/glb_log.h"

namespace GLB {

namespace {

// Packs the first character into the top byte, so cc("BGRA") is 0x42475241. The uint8_t casts keep
// a character above 127 from sign-extending over its neighbours. The array parameter takes exactly
// four characters and the terminator, so a literal of another length does not compile.
constexpr uint32_t cc(const char (&s)[5]) {
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

constexpr uint32_t kOrderRGBA = 0x03000102;

// Linear search in this order.
constexpr PixelDef kFormats[] = {
    {cc("BGRA"), 3, 2, 0, 0, 4, 0, 0},          {cc("ARGB"), 3, 2, 0, 0, 4, 0, 0},
    {cc("RGBA"), 3, 2, 0, 0, 4, 0, kOrderRGBA}, {cc("L565"), 3, 0, 0, 0, 2, 0, 0},
    {cc("w40a"), 3, 3, 0, 0, 8, 0, 0},          {cc("w10p"), 3, 1, 0, 0, 4, 0, 0},
    {cc("w30r"), 3, 1, 0, 0, 4, 0, 0},          {cc("w18p"), 3, 4, 1, 1, 5, 0, 0},
    {cc("b3a8"), 3, 4, 1, 1, 5, 0, 0},          {cc("RGhA"), 3, 8, 0, 0, 8, 0, kOrderRGBA},
    {cc("yuvf"), 0, 6, 2, 1, 8, 0, 0},          {cc("yuvs"), 1, 6, 2, 1, 8, 0, 0},
    {cc("xf4p"), 0, 5, 1, 1, 10, 0, 0},         {cc("x44p"), 1, 5, 1, 1, 10, 0, 0},
    {cc("420f"), 0, 7, 2, 2, 8, 0, 0},          {cc("420v"), 1, 7, 2, 2, 8, 0, 0},
    {cc("v0a8"), 5, 7, 2, 2, 8, 0, 0},          {cc("f0a8"), 4, 7, 2, 2, 8, 0, 0},
    {cc("l20v"), 7, 7, 2, 2, 8, 0, 0},          {cc("pf20"), 0, 7, 2, 2, 10, 1, 0},
    {cc("p420"), 1, 7, 2, 2, 10, 1, 0},         {cc("xf20"), 0, 7, 2, 2, 10, 0, 0},
    {cc("x420"), 1, 7, 2, 2, 10, 0, 0},         {cc("ypf0"), 0, 7, 2, 2, 12, 1, 0},
    {cc("ypv0"), 1, 7, 2, 2, 12, 1, 0},         {cc("422f"), 0, 6, 2, 1, 8, 0, 0},
    {cc("422v"), 1, 6, 2, 1, 8, 0, 0},          {cc("v2a8"), 5, 6, 2, 1, 8, 0, 0},
    {cc("f2a8"), 4, 6, 2, 1, 8, 0, 0},          {cc("l22v"), 7, 6, 2, 1, 8, 0, 0},
    {cc("pf22"), 0, 6, 2, 1, 10, 1, 0},         {cc("p422"), 1, 6, 2, 1, 10, 1, 0},
    {cc("xf22"), 0, 6, 2, 1, 10, 0, 0},         {cc("x422"), 1, 6, 2, 1, 10, 0, 0},
    {cc("ypf2"), 0, 6, 2, 1, 12, 1, 0},         {cc("ypv2"), 1, 6, 2, 1, 12, 1, 0},
    {cc("444f"), 0, 5, 1, 1, 8, 0, 0},          {cc("444v"), 1, 5, 1, 1, 8, 0, 0},
    {cc("v4a8"), 5, 5, 1, 1, 8, 0, 0},          {cc("f4a8"), 4, 5, 1, 1, 8, 0, 0},
    {cc("l44v"), 7, 5, 1, 1, 8, 0, 0},          {cc("pf44"), 0, 5, 1, 1, 10, 1, 0},
    {cc("p444"), 1, 5, 1, 1, 10, 1, 0},         {cc("xf44"), 0, 5, 1, 1, 10, 0, 0},
    {cc("x444"), 1, 5, 1, 1, 10, 0, 0},         {cc("tv20"), 1, 7, 2, 2, 12, 0, 0},
    {cc("tv22"), 1, 6, 2, 1, 12, 0, 0},         {cc("tv44"), 1, 5, 1, 1, 12, 0, 0},
    {cc("tf20"), 0, 7, 2, 2, 12, 0, 0},         {cc("tf22"), 0, 6, 2, 1, 12, 0, 0},
    {cc("tf44"), 0, 5, 1, 1, 12, 0, 0},         {cc("ypf4"), 0, 5, 1, 1, 12, 1, 0},
    {cc("ypv4"), 1, 5, 1, 1, 12, 1, 0},         {cc("xw20"), 2, 7, 2, 2, 10, 0, 0},
    {cc("xw22"), 2, 6, 2, 1, 10, 0, 0},         {cc("xw44"), 2, 5, 1, 1, 10, 0, 0},
    {cc("xw4p"), 2, 5, 1, 1, 10, 0, 0},         {cc("pw20"), 2, 7, 2, 2, 10, 1, 0},
    {cc("pw22"), 2, 6, 2, 1, 10, 1, 0},         {cc("pw44"), 2, 5, 1, 1, 10, 1, 0},
    {cc("tw20"), 2, 7, 2, 2, 12, 0, 0},         {cc("tw22"), 2, 6, 2, 1, 12, 0, 0},
    {cc("tw44"), 2, 5, 1, 1, 12, 0, 0},         {cc("ptw0"), 2, 7, 2, 2, 12, 1, 0},
    {cc("ptw2"), 2, 6, 2, 1, 12, 1, 0},         {cc("ptw4"), 2, 5, 1, 1, 12, 1, 0},
    {cc("===1"), 3, 2, 0, 0, 4, 2, 0},          {cc("===2"), 0, 5, 1, 1, 12, 2, 0},
    {cc("===3"), 0, 6, 2, 1, 12, 2, 0},
};
// Stops the build when a row is lost or added by accident; change the number together with the
// table.
static_assert(sizeof kFormats / sizeof kFormats[0] == 69);

// Compressed codes: the last three characters and, per first character
// ('#', '&', '[', ']', then '-' '/' '|' together), the base code; 0 none.
struct CompressedName {
    char suffix[4];
    uint32_t base[5];
};
// A suffix can mean different bases under different first characters: "&xf0" is pf20, "[xf0" is
// xf20, and "#xf0" has no base. Keep each suffix in one row only, because baseCode stops at the
// first match.
constexpr CompressedName kCompressed[] = {
    {"8f0", {cc("420f"), cc("420f"), cc("420f"), cc("420f"), cc("420f")}},
    {"8f2", {cc("422f"), cc("422f"), cc("422f"), cc("422f"), 0}},
    {"8f4", {cc("444f"), cc("444f"), cc("444f"), cc("444f"), 0}},
    {"8v0", {cc("420v"), cc("420v"), cc("420v"), cc("420v"), cc("420v")}},
    {"8v2", {cc("422v"), cc("422v"), cc("422v"), cc("422v"), 0}},
    {"8v4", {cc("444v"), cc("444v"), cc("444v"), cc("444v"), 0}},
    {"xf0", {0, cc("pf20"), cc("xf20"), cc("xf20"), cc("pf20")}},
    {"xf2", {0, cc("pf22"), cc("xf22"), cc("xf22"), 0}},
    {"xf4", {0, cc("pf44"), cc("xf44"), cc("xf44"), 0}},
    {"xv0", {0, cc("p420"), cc("x420"), cc("x420"), cc("p420")}},
    {"xv2", {0, cc("p422"), cc("x422"), cc("x422"), 0}},
    {"xv4", {0, cc("p444"), cc("x444"), cc("x444"), 0}},
    {"tf0", {0, cc("ypf0"), cc("tf20"), 0, 0}},
    {"tf2", {0, cc("ypf2"), cc("tf22"), 0, 0}},
    {"tf4", {0, cc("ypf4"), cc("tf44"), 0, 0}},
    {"tv0", {0, cc("ypv0"), cc("tv20"), 0, 0}},
    {"tv2", {0, cc("ypv2"), cc("tv22"), 0, 0}},
    {"tv4", {0, cc("ypv4"), cc("tv44"), 0, 0}},
    {"BGA", {0, cc("BGRA"), 0, 0, cc("BGRA")}},
    {"RhA", {0, cc("RGhA"), 0, 0, 0}},
    {"b38", {0, cc("b3a8"), 0, 0, 0}},
    {"w3r", {0, cc("w30r"), 0, 0, 0}},
    {"w4a", {0, cc("w40a"), 0, 0, 0}},
    {"44p", {0, cc("x44p"), 0, 0, 0}},
    {"f4p", {0, cc("xf4p"), 0, 0, 0}},
    {"yuf", {0, cc("yuvf"), 0, 0, 0}},
    {"yus", {0, cc("yuvs"), 0, 0, 0}},
};

int compressedColumn(char first) {
    switch (first) {
        case '#': return 0;
        case '&': return 1;
        case '[': return 2;
        case ']': return 3;
        // These three first characters share the last column, so "-8f0", "/8f0" and "|8f0" all
        // become 420f.
        case '-':
        case '/':
        case '|': return 4;
        default: return -1;
    }
}

// Splits the code into its top byte, which picks the column, and its low 24 bits, which pick the
// row. For "&BGA" (0x26424741) the byte 0x26 gives column 1 and 0x424741 matches the suffix "BGA",
// so the result is BGRA. A code with another first character comes back unchanged.
uint32_t baseCode(uint32_t code) {
    int column = compressedColumn(char(code >> 24));
    if (column < 0) return code;
    for (const CompressedName& n : kCompressed) {
        uint32_t suffix =
            uint32_t(uint8_t(n.suffix[0])) << 16 | uint32_t(uint8_t(n.suffix[1])) << 8 | uint32_t(uint8_t(n.suffix[2]));
        // A zero base hands back the compressed code itself. No kFormats row starts with one of
        // the compressed first characters, so getPixelDef then answers null.
        if (suffix == (code & 0xFFFFFF)) return n.base[column] ? n.base[column] : code;
    }
    return code;  // "&L12" and the like have no row
}

// Rows are fetched by position, so a row's first field must equal its place in the array. bytes[]
// and second[] are indexed by compression level 0 to 3; row 21, for example, has 1024, 768, 640
// and 512 bytes per block. Row 27 is all zeros and stands for no format, so it must stay last and
// agree with kNoCompressionFormat.
constexpr CompressedBlock kBlocks[] = {
    {0, 16, 16, 8, {256, 128, 128, 128}, {32, 16, 16, 16}},
    {1, 32, 32, 32, {1024, 768, 640, 512}, {32, 24, 20, 16}},
    {2, 32, 32, 32, {2048, 1024, 768, 640}, {40, 32, 24, 20}},
    {3, 32, 32, 32, {1280, 1024, 768, 640}, {40, 32, 24, 20}},
    {4, 32, 32, 32, {2048, 1152, 1024, 768}, {48, 36, 32, 24}},
    {5, 32, 32, 32, {1536, 1152, 1024, 768}, {48, 36, 32, 24}},
    {6, 16, 16, 8, {512, 384, 256, 256}, {64, 48, 32, 32}},
    {7, 32, 32, 32, {2048, 1536, 1280, 1024}, {64, 48, 40, 32}},
    {8, 16, 16, 8, {512, 384, 256, 256}, {64, 48, 32, 32}},
    {9, 16, 16, 8, {1024, 512, 384, 384}, {80, 64, 48, 48}},
    {10, 16, 16, 8, {640, 512, 384, 384}, {80, 64, 48, 48}},
    {11, 16, 16, 8, {1024, 640, 512, 384}, {96, 80, 64, 48}},
    {12, 16, 16, 8, {768, 640, 512, 384}, {96, 80, 64, 48}},
    {13, 16, 16, 8, {512, 0, 0, 0}, {64, 0, 0, 0}},
    {14, 16, 16, 8, {512, 0, 0, 0}, {64, 0, 0, 0}},
    {15, 16, 16, 8, {512, 0, 0, 0}, {64, 0, 0, 0}},
    {16, 16, 16, 8, {512, 0, 0, 0}, {64, 0, 0, 0}},
    {17, 16, 16, 8, {1024, 768, 640, 512}, {128, 96, 80, 64}},
    {18, 16, 16, 8, {1024, 0, 0, 0}, {128, 0, 0, 0}},
    {19, 16, 16, 8, {1024, 896, 640, 512}, {128, 112, 80, 64}},
    {20, 16, 16, 8, {1024, 0, 0, 0}, {128, 0, 0, 0}},
    {21, 16, 16, 8, {1024, 768, 640, 512}, {128, 96, 80, 64}},
    {22, 16, 16, 8, {1024, 512, 512, 512}, {128, 64, 64, 64}},
    {23, 16, 16, 8, {2048, 1024, 1024, 1024}, {256, 128, 128, 128}},
    {24, 16, 16, 8, {2048, 1536, 1280, 1024}, {256, 192, 160, 128}},
    {25, 16, 16, 8, {2048, 1024, 768, 768}, {160, 128, 96, 96}},
    {26, 16, 16, 8, {4096, 2048, 2048, 2048}, {512, 256, 256, 256}},
    {27, 0, 0, 0, {0, 0, 0, 0}, {0, 0, 0, 0}},
};

// One row serves up to six codes that share the same index for each plane. Unused code slots hold
// 0, and a plane without a compression format holds 27.
struct PlaneIndices {
    uint32_t codes[6];
    uint32_t planes[3];
};
constexpr PlaneIndices kPlaneIndices[] = {
    {{cc("420f"), cc("420v"), cc("422f"), cc("422v"), cc("444f"), cc("444v")}, {1, 8, 27}},
    {{cc("f0a8"), cc("v0a8"), cc("f2a8"), cc("v2a8"), cc("f4a8"), cc("v4a8")}, {1, 8, 1}},
    {{cc("xf20"), cc("x420"), cc("xf22"), cc("x422"), cc("xf44"), cc("x444")}, {2, 9, 27}},
    {{cc("pf44"), cc("p444"), 0, 0, 0, 0}, {3, 10, 27}},
    {{cc("tv20"), cc("tv22"), cc("tv44"), cc("tf20"), cc("tf22"), cc("tf44")}, {4, 11, 27}},
    {{cc("ypf0"), cc("ypv0"), cc("ypf2"), cc("ypv2"), cc("ypf4"), cc("ypv4")}, {5, 12, 27}},
    {{cc("BGRA"), 0, 0, 0, 0, 0}, {21, 27, 27}},
    {{cc("w30r"), 0, 0, 0, 0, 0}, {19, 27, 27}},
    {{cc("b3a8"), 0, 0, 0, 0, 0}, {19, 0, 27}},
    {{cc("RGhA"), 0, 0, 0, 0, 0}, {24, 27, 27}},
    {{cc("w40a"), 0, 0, 0, 0, 0}, {25, 27, 27}},
};

}  // namespace

// Takes base and compressed codes alike: "&xv0" yields the p420 row. The row's own code field is
// therefore the base code, not necessarily the one passed in.
const PixelDef* getPixelDef(uint32_t code) {
    code = baseCode(code);
    for (const PixelDef& def : kFormats)
        if (def.code == code) return &def;
    return nullptr;
}

// Matches the code as given, without baseCode's mapping, so the caller must pass a base code.
// Plane 1 of 420f gives 8, plane 2 of f0a8 gives 1, and plane 1 of BGRA gives 27.
uint32_t compressionFormatIndex(uint32_t code, uint32_t plane) {
    // Code 0 must be turned away before the search: it would match the empty slots of the pf44 row
    // and return that row's indices. The plane bound protects the three-entry planes array.
    if (!code || plane > 2) return kNoCompressionFormat;
    for (const PlaneIndices& row : kPlaneIndices)
        for (uint32_t c : row.codes)
            if (c == code) return row.planes[plane];
    return kNoCompressionFormat;
}

const CompressedBlock& compressedBlock(uint32_t index) {
    // Clamps the index, so an unknown format reads the zero row instead of memory past the table.
    return kBlocks[index < kNoCompressionFormat ? index : kNoCompressionFormat];
}

uint32_t formatPlanes(const PixelDef* def) {
    if (!def) return 0;
    // The chroma field decides here, not the kind: the RGB rows w18p and b3a8 have hChroma 1 and
    // so count as two planes, while BGRA has 0 and counts as one.
    if (!def->hChroma) return 1;
    if (def->kind == 4 || def->kind == 5 || def->kind == 7) return 3;
    return 2;
}

namespace UPSurface {

bool hasAlpha(const PixelDef* def) {
    if (!def) return false;
    switch (def->layout) {
        case 2:
        case 3:
        case 4:
        case 8: return true;
        case 5:
        case 6:
        // For the YUV layouts alpha depends on the kind, not the layout: 420f (kind 0) has none,
        // v0a8 (kind 5) has it.
        case 7: return def->kind >= 4 && def->kind <= 7;
        case 0:
        case 1: return false;
        default: GLB_LOG("GLB %s: Unexpected pixel layout found", "hasAlpha"); return false;
    }
}

// Gives the bits of one channel, with 3 as the alpha channel; a null row gives 0.
uint32_t channelBits(const PixelDef* def, uint32_t channel) {
    if (!def) return 0;
    // YUV colour channels take the row's depth directly. RGB rows must go on to the layout switch
    // because their depth is bytes per pixel: BGRA would otherwise answer 4 instead of 8. Channel
    // 3 of a YUV row also goes on, since its alpha can be wider than its colour.
    if (def->kind != kKindRGB && channel != 3) return def->depth;
    switch (def->layout) {
        case 0: return channel == 1 ? 6 : 5;
        case 1: return channel == 3 ? 2 : 10;
        case 2: return 8;
        case 3: return 10;
        case 4: return channel == 3 ? 8 : 10;
        case 5:
        case 6:
        case 7:
            // Only alpha of a YUV format arrives here: v0a8 gives 8, l20v (kind 7) gives 16
            // although its depth is 8, and 420f gives 0.
            switch (def->kind) {
                case 4:
                case 5: return 8;
                case 6:
                case 7: return 16;
                default: return 0;
            }
        case 8: return 16;
        default: GLB_LOG("GLB %s: Unexpected pixel layout found", "channelBits"); return 0;
    }
}

}  // namespace UPSurface

}  // namespace GLB

/*
 * Maps enumeration values to printable string objects. Each LYX_AV_NAMES line defines one public
 * function with its own list of pairs and its own table, which is built on the function's first
 * call and then lives on as a static. A call searches that table by value and returns either the
 * matching string or the table's fallback, so the result is never null. Repeated calls with one
 * value return the same object.
 */
#include "display/av/log/lyx_av_names.h"

#include <stddef.h>

#include <new>

#include "display/runtime/object/qumb_values.h"

namespace {

// The value is written out with each text, so an enumeration may have gaps and its rows may stand
// in any order.
struct Name {
    uint32_t value;
    const char* text;
};

// The strings of one enumeration, made on the first look-up.
template <size_t N>
class NameTable {
public:
    // `names` is kept by reference and must outlive the table; the macro passes a static array.
    // The strings are constructed in place inside the table's own storage, so building it
    // allocates no memory for the string objects themselves.
    NameTable(const Name (&names)[N], const char* fallback) : names_(names) {
        for (size_t i = 0; i < N; ++i) strings_[i] = new (storage_[i]) QumbStaticString(names[i].text);
        fallback_ = new (fallbackStorage_) QumbStaticString(fallback);
    }
    // A linear search in which the first match wins, so a second row with the same value would
    // never be found.
    QumbStaticString* get(uint32_t value) const {
        for (size_t i = 0; i < N; ++i)
            if (names_[i].value == value) return strings_[i];
        return fallback_;
    }

private:
    const Name (&names_)[N];
    // One slot per string. The size of a type is a multiple of its alignment, so aligning the
    // array aligns each slot.
    alignas(QumbStaticString) unsigned char storage_[N][sizeof(QumbStaticString)];
    alignas(QumbStaticString) unsigned char fallbackStorage_[sizeof(QumbStaticString)];
    // These point into this very object's storage. A copied table would still refer to the strings
    // of the one it was copied from, so a table has to stay where it was built.
    QumbStaticString* strings_[N];
    QumbStaticString* fallback_;
};

// The array length sets the template argument, so adding a pair needs no other change. The macro
// is used outside the unnamed namespace, which gives the functions the external linkage their
// header declares. Fallback strings are separate objects per function, so compare their text, not
// their addresses, across functions.
#define LYX_AV_NAMES(function, fallback, ...)                                       \
    QumbStaticString* function(uint32_t value) {                                    \
        static constexpr Name kNames[] = {__VA_ARGS__};                             \
        static NameTable<sizeof kNames / sizeof kNames[0]> table(kNames, fallback); \
        return table.get(value);                                                    \
    }

}  // namespace

// Values 10 to 12 have no row: LyxAVCommandString(10) runs through the list and returns "Unknown",
// and so does 0.
LYX_AV_NAMES(LyxAVCommandString, "Unknown", {1, "Open"}, {2, "Close"}, {3, "PrepareLink"}, {4, "StartLink"},
             {5, "DidStartLink"}, {6, "UpdateLink"}, {7, "WillStopLink"}, {8, "StopLink"}, {9, "CompleteLink"},
             {13, "StartInfoFrame"}, {14, "StopInfoFrame"}, {15, "SetPower"}, {16, "SleepDisplay"}, {17, "WakeDisplay"},
             {18, "RestartInterfaces"})
LYX_AV_NAMES(LyxAVEventTypeString, "Unknown", {0, "Command"}, {1, "Link Command"}, {3, "Link Command (with source)"},
             {5, "Hot Plug"}, {6, "Add Child"}, {7, "Remove Child"}, {8, "Set Power"})
LYX_AV_NAMES(LyxAVAudioFormatString, "Unknown", {0, "Reserved"}, {1, "LinearPCM"}, {2, "AC3"}, {3, "MPEG1"}, {4, "MP3"},
             {5, "MPEG2"}, {6, "AAC"}, {7, "DTS"}, {8, "ATRAC"}, {9, "OneBitAudio"}, {10, "DTSHD"}, {11, "DST"},
             {12, "WMAPro"}, {13, "EAC3"}, {14, "Dolby Atmos (EAC3)"}, {15, "Dolby Atmos (EAC3 7.1)"},
             {16, "Dolby TrueHD (MAT1.0)"}, {17, "Dolby TrueHD (MAT2.0)"}, {18, "Dolby Atmos (MAT2.0)"},
             {19, "Dolby TrueHD (MAT2.1)"}, {20, "Dolby Atmos (MAT2.1)"})
LYX_AV_NAMES(LyxAVLinkModeString, "Unknown", {0, "Master"}, {1, "Capture"}, {3, "Slave"})
LYX_AV_NAMES(LyxAVAxisString, "Unknown", {0, "Horizontal"}, {1, "Vertical"})
LYX_AV_NAMES(LyxAVPixelEncodingString, "Unknown", {0, "RGB 4:4:4"}, {1, "YCbCr 4:2:0"}, {2, "YCbCr 4:2:2"},
             {3, "YCbCr 4:4:4"}, {4, "DolbyVision (native)"}, {5, "DolbyVision (HDMI tunneling)"},
             {6, "YCbCr 4:2:2 (DP tunneling)"}, {7, "YCbCr 4:2:2 (HDMI tunneling)"}, {8, "DolbyVision LL YCbCr 4:2:2"},
             {9, "DolbyVision LL YCbCr 4:2:2 (DP tunneling)"}, {10, "DolbyVision LL YCbCr 4:2:2 (HDMI tunneling)"},
             {11, "DolbyVision LL YCbCr 4:4:4"}, {12, "DolbyVision LL RGB 4:4:4"},
             {13, "GRGB Tunneled as YCbCr422 (Even line blue)"}, {14, "GRGB Tunneled as YCbCr422 (Even line red)"})
LYX_AV_NAMES(LyxAVDynamicRangeString, "Unknown", {0, "Full"}, {1, "Limited"})
LYX_AV_NAMES(LyxAVColorimetryString, "Unknown", {0, "SMPTE 170M/BT.601"}, {1, "BT.709"}, {2, "xvYCC601"},
             {3, "xvYCC709"}, {4, "sYCC601"}, {5, "AdobeYCC601"}, {6, "BT.2020 (YcCbcCrc)"}, {7, "BT.2020 (YCbCr)"},
             {8, "DolbyVision VSVDB"}, {9, "BT.2020 (RGB)"}, {10, "sRGB"}, {11, "scRGB"}, {12, "scRGBfixed"},
             {13, "AdobeRGB"}, {14, "DCI-P3 (D65)"}, {15, "DCI-P3 (Theater)"}, {16, "Default RGB"})
LYX_AV_NAMES(LyxAVTransferFunctionString, "Unknown", {0, "Traditional gamma (SDR)"}, {1, "Traditional gamma (HDR)"},
             {2, "SMPTE ST 2084 (PQ)"}, {3, "BT.2100 HLG"})
LYX_AV_NAMES(LyxAVLocationString, "Unknown", {0, "External"}, {1, "Embedded"})
LYX_AV_NAMES(LyxAVLinkTypeString, "Unknown", {0, "Audio"}, {1, "Video"})
LYX_AV_NAMES(LyxAVSourceLocationString, "Unknown", {0, "Upstream"}, {1, "Intermediate"}, {2, "Downstream"}, {3, "All"})
LYX_AV_NAMES(LyxAVInfoFrameTypeString, "Unknown", {0x80, "Reserved"}, {0x81, "Vendor Specific"}, {0x82, "AVI"},
             {0x83, "Product Description"}, {0x84, "Audio"}, {0x85, "MPEG"}, {0x86, "NTSC"},
             {0x87, "Dynamic Range & Mastering"})
LYX_AV_NAMES(LyxAVTimingStandardString, "Unknown", {0, "None"}, {1, "VESA"}, {2, "CEA"})
LYX_AV_NAMES(LyxAVTransportString, "Other", {0, "DP"}, {1, "VGA"}, {2, "DVI"}, {3, "HDMI"}, {4, "MIPI"})
LYX_AV_NAMES(LyxAVScanInformationString, "Unknown", {0, "None"}, {1, "Overscan"}, {2, "Underscan"}, {3, "Selectable"})

// What the algorithm-control filter keeps per channel, beside the rules'
// descriptor, and the adapter that gives the channel machines and the
// command dispatcher the filter's actions. Only the filter's own sources
// include this.
#pragma once
#include "camera/control/algo/algo_control.h"

struct CAlgoControl::sChannelData {
    algoctl::sChannel m;  // descriptor, machine, hooks
    CAlgoControl* owner;
    CMsgQueue *preview, *still, *sent;
    algoctl::sSentQueue sentQueue;
    sEntry *current, *heldStill, *heldPreview;
    bool stillByte, prevStill, started, syncDelivery;
    // The tag of the last complete synchronised still posted to the still
    // flow, and whether one was.
    uint32_t lastStillTag;
    bool stillTagSent;
    // The tag of the last complete synchronised frame posted to the video flow.
    uint32_t lastPreviewTag;
    CFlowBase *video, *stillFlow;
    void* client;
    CLuxAdaptiveController* lux;
    // Kept results: defect settings, input 9, local tone map (current,
    // previous, multi-pass), the pending tone curve.
    CBuffer *dpc, *kept9, *ltm, *ltmPrev, *ltmMp, *toneCurve;
    bool newLtm, newData, block8Valid, toneNew;
    uint16_t toneValue;
    uint64_t toneExtra;
    int32_t toneFrame;
    uint8_t keptAwb[kAwbBytes];
    uint8_t block8[kBlock8Bytes];
    uint32_t faces;
    uint32_t keyFrame;
    uint8_t keyTables[2][50];
    uint8_t keyBytes[4];
    bool keyValid;  // a keypoint result came since the channel's start
    // Preview frames started while a still's pass waits for a result.
    uint32_t passWaitFrames;
    // The results (pass-need bits) the channel has ever been sent.
    int32_t resultsSeen;
    bool statEnabled[kStatUnits];
    bool statHeaderEnabled[kStatUnits];
    uint8_t* statHeader[kStatUnits];
    sAlgoControlStatUnit statUnit[kStatUnits];
    uint64_t lastTime;
    uint64_t metaRequired[2];
    bool yuvReplay, yuvReplayChanged, msMember;
    uint32_t framesIn, refused, statsIn, unmatched, sentVideo, sentStill;
    uint64_t errors;
    // Back-end output commands (algo_cmd_backend_output.cpp).
    sBackEndOutputState backEnd;
    // The Bayer-domain commands' settings (algo_cmd_bayer.cpp).
    sBayerSettings bayer;
    // General channel commands (algo_cmd_general.cpp); the local-tone-map
    // table is released with the channel.
    sGeneral general;
    // Face-detection output commands (algo_cmd_face_detection.cpp).
    sFaceDetection faceDetection;
    // Noise and colour commands (algo_cmd_noise_colour.cpp).
    sNoiseColour noiseColour;
    // Properties (algo_cmd_property.cpp).
    sProperties properties;
    // A finger-occlusion result waits for the channel's host metadata.
    bool fodPending;
    // What the host is shown of the vision geometry (a width, the heights
    // for outputs up to 1.4 wide and wider) and of the distortion driver's
    // memory table (kGdcTableBytes; null while no distortion driver gives
    // one).
    uint16_t visionGeometry[3];
    const uint8_t* gdcTable;
    sGdcMetaState gdcMeta;
};

void GeneralRelease(CAlgoControl::sGeneral& g);

struct CAlgoControl::sHooks final : algoctl::IChannelHooks, algoctl::ICommandHooks {
    explicit sHooks(CAlgoControl* s) : self(s) {}
    static sChannelData& Of(algoctl::sChannel& ch) { return *reinterpret_cast<sChannelData*>(&ch); }
    void ChannelInit(algoctl::sChannel& ch) override;
    void GetResource(algoctl::sChannel& ch) override { self->PassGetResource(Of(ch)); }
    void StartOfPass(algoctl::sChannel& ch) override { self->PassStartOfPass(Of(ch)); }
    void StartOfStep(algoctl::sChannel& ch) override { self->PassStartOfStep(Of(ch)); }
    bool Process(algoctl::sChannel& ch) override { return self->PassProcess(Of(ch)); }
    void Output(algoctl::sChannel& ch) override { self->PassOutput(Of(ch)); }
    void Stop(algoctl::sChannel& ch) override { self->PassStop(Of(ch)); }
    void DownstreamInit(algoctl::sChannel& ch, size_t length, const uint8_t* payload) override;
    void DeferAcknowledge() override { self->CmdDeferringRequest(), self->mGoDeferred = true; }
    CAlgoControl* self;
};

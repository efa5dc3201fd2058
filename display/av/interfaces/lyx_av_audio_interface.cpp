#include "display/av/interfaces/lyx_av_audio_interface.h"

QUMB_DEFINE_CLASS(LyxAVAudioInterface, QumbService)

// The audio output module's entry, looked up by name after the command
// loads the module.
#include "audio_output.h"
#include "pulse_output.h"

extern "C" __attribute__((visibility("default"))) tavik::render::AudioOutput*
TavikCreateAudioOutput(int interruption) {
    return new tavik::render::PulseOutput(interruption);
}

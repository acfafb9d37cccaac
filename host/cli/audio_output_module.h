// The audio output module (libpulse's user), loaded only by a command that
// plays aloud: the others neither load libpulse nor need it installed.
#pragma once

#include <memory>
#include <string>

#include "audio_output.h"

namespace tavik::cli {

// A new output from the command's audio output module, loaded at the first
// call and kept to the end of the process; `interruption` as the module's
// entry takes it. Null, with the reason in
// `failure`, when the module is not there or cannot be loaded (as when
// libpulse is not installed).
std::unique_ptr<render::AudioOutput> LoadAudioOutput(int interruption, std::string* failure);

}  // namespace tavik::cli

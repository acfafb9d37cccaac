/*
 * Loads the audio output module on the first call, keeps its entry function in a static, and makes
 * each output by calling that function.
 */
#include "audio_output_module.h"

#include <dlfcn.h>

#include "command_module.h"

namespace tavik::cli {

std::unique_ptr<render::AudioOutput> LoadAudioOutput(int interruption, std::string* failure) {
    // Never unloaded: the outputs it made may live to the process's end.
    static render::CreateAudioOutputFunction create = nullptr;
    // A failed load leaves the pointer null, so the next call tries again from the start.
    if (create == nullptr) {
        const std::string path =
            FindCommandModule(TAVIK_AUDIO_MODULE_FILE_NAME, TAVIK_AUDIO_MODULE_BUILD_PATH);
        if (path.empty()) {
            *failure = "the audio output module " + std::string(TAVIK_AUDIO_MODULE_FILE_NAME) +
                       " is not installed with the command";
            return nullptr;
        }
        // RTLD_NOW resolves the module's functions here, so that one that cannot be found is
        // reported as a load failure instead of ending the process at its first use.
        void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (module == nullptr) {
            *failure = "cannot load the audio output module " + path + " (" + dlerror() + ")";
            return nullptr;
        }
        create = reinterpret_cast<render::CreateAudioOutputFunction>(
            dlsym(module, render::kCreateAudioOutputName));
        if (create == nullptr) {
            *failure = path + " has no " + render::kCreateAudioOutputName;
            dlclose(module);
            return nullptr;
        }
    }
    return std::unique_ptr<render::AudioOutput>(create(interruption));
}

}  // namespace tavik::cli

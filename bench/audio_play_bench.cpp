// `tavik play` aloud, in real time, into a private PulseAudio daemon's null
// sink: the CPU time of the whole process (user + system, from wait4) per
// minute of audio played. The file is the 48 kHz fixture's frames repeated
// to about 20 s, so that the start-up weighs little.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "pulse_server.h"
#include "test_data.h"

extern char** environ;

namespace {

const int kRepeats = 10;  // of the fixture's 2 s of audio

double Seconds(const timeval& time) {
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

void BM_PlayAloudCpuPerAudioMinute(benchmark::State& state) {
    const std::string folder =
        std::filesystem::temp_directory_path() / ("tavik-audio-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder);
    const std::string file = folder + "/long.mp3";
    {
        std::ifstream in(tavik::test::TestData("host/tone-48k-mono-64k.mp3"), std::ios::binary);
        const std::vector<char> fixture{std::istreambuf_iterator<char>(in),
                                        std::istreambuf_iterator<char>()};
        std::ofstream out(file, std::ios::binary);
        // The first frame is the encoder's header frame; the others are audio.
        for (int i = 0; i < kRepeats; ++i) {
            out.write(fixture.data() + 192, static_cast<std::streamsize>(fixture.size() - 192));
        }
    }
    std::string why;
    auto server = tavik::test::PulseServer::Start(folder, 48000, 1, &why);
    if (!server) {
        state.SkipWithError(why.c_str());
        std::filesystem::remove_all(folder);
        return;
    }
    std::vector<std::string> variables;
    for (char** entry = environ; *entry != nullptr; ++entry) variables.push_back(*entry);
    variables.push_back("PULSE_SERVER=" + server->Address());
    variables.push_back("TAVIK_REGISTRY=" + folder + "/registry");
    std::vector<char*> envp;
    for (std::string& variable : variables) envp.push_back(variable.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {TAVIK_COMMAND, "play", file};
    std::vector<char*> argv;
    for (std::string& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    double cpu = 0;
    double audio = 0;
    for (auto _ : state) {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int spawned =
            posix_spawn(&pid, TAVIK_COMMAND, &actions, nullptr, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0) {
            state.SkipWithError("cannot start tavik");
            break;
        }
        int status = 0;
        struct rusage usage {};
        while (wait4(pid, &status, 0, &usage) < 0 && errno == EINTR) {
        }
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("tavik play failed");
            break;
        }
        cpu += Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
        audio += kRepeats * (2.04 - 0.024);  // each repeat lacks the header frame
    }
    if (audio > 0) state.counters["cpu_s_per_audio_min"] = cpu / audio * 60;
    server.reset();
    std::filesystem::remove_all(folder);
}
BENCHMARK(BM_PlayAloudCpuPerAudioMinute)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

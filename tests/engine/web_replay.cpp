// `tamberly replay MAP INPUTS` in the browser build, for the parity test
// (replay_parity.js) to run beside the native command: the same files in, the
// lines of engine/replay.h out.
#include "assets/shipped_registries.h"
#include "engine/game_file.h"
#include "engine/replay.h"

#include <cstdio>
#include <fstream>
#include <sstream>

namespace {

bool readFile(const char* path, std::string& text) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    text = bytes.str();
    return bool(in);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: web_replay MAP INPUTS\n");
        return 2;
    }
    std::string mapText, inputText;
    if (!readFile(argv[1], mapText) || !readFile(argv[2], inputText)) {
        std::fprintf(stderr, "web_replay: cannot read its files\n");
        return 1;
    }
    auto read = Engine::readMapOrGameFile(mapText);
    auto* map = std::get_if<Engine::MapInput>(&read);
    auto inputs = Engine::parseJson(inputText);
    auto* json = std::get_if<Engine::Json>(&inputs);
    if (!map || !json) {
        std::fprintf(stderr, "web_replay: its files are not a map and JSON\n");
        return 1;
    }
    auto input = Engine::replayInputFromJson(*json);
    if (auto* bad = std::get_if<std::string>(&input)) {
        std::fprintf(stderr, "web_replay: %s\n", bad->c_str());
        return 1;
    }
    Engine::replayLines(map->map, std::get<Engine::ReplayInput>(input), Assets::shippedRegistries(),
                        [](std::string& out) { std::fwrite(out.data(), 1, out.size(), stdout); });
    return std::fflush(stdout) == 0 ? 0 : 1;
}

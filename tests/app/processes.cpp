/*
 * Finds this process and all its descendants by scanning /proc and reading each process's parent
 * from its stat file, then counts those whose command name starts with the browser engine
 * helper's.
 */
#include "processes.hpp"

#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace orvu::app::test {

namespace {

int parent_of(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The second field is the name in brackets; after the last ')' come a space, the state and the
    // parent, e.g. "123 (a) b) S 45 ..." gives "S 45 ..." and parent 45.
    const auto close = line.rfind(')');  // the name may hold spaces and brackets
    // A process that vanished leaves an empty line, giving -1, which matches no member.
    if (close == std::string::npos) return -1;
    std::istringstream fields(line.substr(close + 2));
    std::string state;
    int parent = -1;
    fields >> state >> parent;
    return parent;
}

}  // namespace

std::vector<int> process_family() {
    std::vector<int> family{getpid()};
    bool grew = true;
    // The scan repeats until a pass adds nothing, since a grandchild may be listed before its
    // parent has joined the family.
    while (grew) {
        grew = false;
        for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
            const std::string name = entry.path().filename().string();
            if (!std::all_of(name.begin(), name.end(), ::isdigit)) continue;
            const int pid = std::stoi(name);
            if (std::find(family.begin(), family.end(), pid) != family.end()) continue;
            if (std::find(family.begin(), family.end(), parent_of(pid)) != family.end()) {
                family.push_back(pid);
                grew = true;
            }
        }
    }
    return family;
}

int engine_process_count() {
    const std::vector<int> family = process_family();
    return static_cast<int>(std::count_if(family.begin(), family.end(), [](int pid) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        std::getline(comm, name);
        // A prefix test, as the kernel's cut name may not hold the whole helper name.
        return name.rfind("QtWebEngineProc", 0) == 0;  // the kernel cuts names at 15 bytes
    }));
}

}  // namespace orvu::app::test

// A separate process that uses the device lock:
//   signin_lock_helper hold <dir> <milliseconds>   takes the lock, prints "held", waits, releases
//   signin_lock_helper stress <dir> <times> <counter file>
//       takes the lock <times> times and each time adds one to the number in <counter file>
#include <sched.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "shared-signin/src/net/device_lock.h"

using telvo::signin::acquire_device_lock;

namespace {

int hold(const std::string& dir, int millis) {
    auto lock = acquire_device_lock(dir, std::chrono::seconds(3));
    if (!lock) {
        std::fprintf(stderr, "no lock: %s\n", lock.error().text.c_str());
        return 1;
    }
    std::printf("held\n");
    std::fflush(stdout);
    std::this_thread::sleep_for(std::chrono::milliseconds(millis));
    telvo::signin::release_device_lock(*lock);
    return 0;
}

long read_counter(const std::string& path) {
    std::ifstream in(path);
    long value = 0;
    in >> value;
    return value;
}

int stress(const std::string& dir, int times, const std::string& counter) {
    for (int i = 0; i < times; ++i) {
        auto lock = acquire_device_lock(dir, std::chrono::seconds(15));
        if (!lock) {
            std::fprintf(stderr, "no lock on round %d: %s\n", i, lock.error().text.c_str());
            return 1;
        }
        const long value = read_counter(counter);
        sched_yield();  // widen the window a missing exclusion would show in
        std::ofstream(counter, std::ios::trunc) << value + 1 << "\n";
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "hold" && argc == 4) return hold(argv[2], std::stoi(argv[3]));
    if (mode == "stress" && argc == 5) return stress(argv[2], std::stoi(argv[3]), argv[4]);
    std::fprintf(stderr, "usage: signin_lock_helper hold|stress ...\n");
    return 2;
}

// Work started on another thread, where the build has threads. The few
// parallel speed-ups of the engine (reading and writing big maps, letting go
// of a big world) go through here: a single-threaded build (the browser's)
// gets an invalid future, as does a system that refuses a thread, and the
// caller then does the work itself.
#pragma once

#include <future>
#include <system_error>
#include <type_traits>
#include <utility>

namespace Engine {

template <class Work>
std::future<std::invoke_result_t<std::decay_t<Work>>> startAside(Work&& work) {
#if TAMBERLY_SINGLE_THREAD
    (void)work;
    return {};
#else
    try {
        return std::async(std::launch::async, std::forward<Work>(work));
    } catch (const std::system_error&) {  // no thread to be had
        return {};
    }
#endif
}

}  // namespace Engine

#pragma once

#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <thread>

// Runs `work` on a thread of its own and gives its result if it ends within `timeout_ms`.
// Work still running then is left behind, so a call that blocks for good fails the test
// instead of hanging it: `work` must own everything it uses (capture by value or shared_ptr).
template <typename T>
std::optional<T> within(int timeout_ms, std::function<T()> work) {
    auto task = std::make_shared<std::packaged_task<T()>>(std::move(work));
    std::future<T> result = task->get_future();
    std::thread([task] { (*task)(); }).detach();
    if (result.wait_for(std::chrono::milliseconds(timeout_ms)) != std::future_status::ready)
        return std::nullopt;
    return result.get();
}

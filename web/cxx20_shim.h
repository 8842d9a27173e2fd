#pragma once
// The parts of the C++20 library that the core uses and the WebAssembly
// toolchain's libc++ (13) does not have yet: std::bit_cast, and std::jthread
// with its std::stop_token, in the one form the drawing threads use (a
// callable that takes the token; a stop request, then a join, on destruction).
// Every source of the web build takes this header first; where the library
// has them, it adds nothing.
#include <version>

#if !defined(__cpp_lib_bit_cast)
namespace std {
template <class To, class From>
constexpr To bit_cast(const From& from) noexcept
{
    return __builtin_bit_cast(To, from);
}
}
#endif

#if !defined(__cpp_lib_jthread)
#include <atomic>
#include <memory>
#include <thread>
#include <utility>

namespace std {
class stop_token {
public:
    stop_token() = default;
    explicit stop_token(shared_ptr<atomic<bool>> state) : stopped(std::move(state)) {}
    bool stop_requested() const noexcept { return stopped && stopped->load(memory_order_acquire); }

private:
    shared_ptr<atomic<bool>> stopped;
};

class jthread {
public:
    jthread() = default;
    template <class Function>
    explicit jthread(Function&& function)
        : stopped(make_shared<atomic<bool>>(false)),
          running(
              [function = std::forward<Function>(function), token = stop_token(stopped)]() mutable { function(token); })
    {
    }
    jthread(jthread&&) noexcept = default;
    jthread& operator=(jthread&& other) noexcept
    {
        finish();
        stopped = std::move(other.stopped);
        running = std::move(other.running);
        return *this;
    }
    ~jthread() { finish(); }

    bool joinable() const noexcept { return running.joinable(); }
    void join() { running.join(); }
    bool request_stop() noexcept { return stopped && !stopped->exchange(true, memory_order_acq_rel); }

private:
    void finish()
    {
        if (running.joinable()) {
            request_stop();
            running.join();
        }
    }

    shared_ptr<atomic<bool>> stopped;
    thread running;
};
}
#endif

// The walk of one chain as a coroutine that stops at each middle region it
// needs: whoever drives it scores the region, leaves the score in the
// promise and resumes it. The walk asks for the regions in the order of its
// own logic, whatever the driver does meanwhile, so a driver that scores
// the regions of many walks together (the lanes) gives every walk the same
// course as one that scores each region at once. Private to extend/.
//
// Between two stops a walk runs on the Feature it was given: it reads the
// score threshold, counts its candidates (MAcount, align_detected), appends
// its MAs and uses buffer01 for the extensions.
#pragma once

#include <coroutine>
#include <cstdint>
#include <exception>
#include <utility>

#include "extend/middle_region_batch.h"

struct Feature;
struct TupleList;

class ChainWalk {
public:
    struct promise_type {
        MiddleRegion request{};
        int32_t score = 0;

        ChainWalk get_return_object() { return ChainWalk(std::coroutine_handle<promise_type>::from_promise(*this)); }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_always final_suspend() noexcept { return {}; }
        void return_void() {}
        void unhandled_exception() { throw; }
    };
    using Handle = std::coroutine_handle<promise_type>;

    ChainWalk() = default;
    explicit ChainWalk(Handle h) : handle_(h) {}
    ChainWalk(ChainWalk&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    ChainWalk& operator=(ChainWalk&& other) noexcept
    {
        std::swap(handle_, other.handle_);
        return *this;
    }
    ChainWalk(const ChainWalk&) = delete;
    ChainWalk& operator=(const ChainWalk&) = delete;
    ~ChainWalk()
    {
        if (handle_) handle_.destroy();
    }

    // Runs the walk to its next stop; true when it has finished.
    bool resume()
    {
        handle_.resume();
        return handle_.done();
    }
    const MiddleRegion& request() const { return handle_.promise().request; }
    void answer(int32_t score) { handle_.promise().score = score; }

private:
    Handle handle_{};
};

// The walk that tuple_list_to_MA runs; it starts at the first resume().
ChainWalk walk_chain(TupleList* chain, const uint8_t* query, int32_t query_length, const uint8_t* subject,
                     int32_t subject_length, Feature& feature);

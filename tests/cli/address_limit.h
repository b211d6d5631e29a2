// Tests that run velk under `ulimit -v` cannot run in a sanitizer build: the
// sanitizers reserve terabytes of address space for their shadow memory.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kAddressLimitsApply = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kAddressLimitsApply = false;
#else
constexpr bool kAddressLimitsApply = true;
#endif
#else
constexpr bool kAddressLimitsApply = true;
#endif

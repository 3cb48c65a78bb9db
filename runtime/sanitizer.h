// Whether this build runs under AddressSanitizer, whose allocator and shadow
// memory the memory-layout tuning must leave alone (GCC and clang say so in
// different ways).
#pragma once

namespace runtime {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool addressSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool addressSanitized = true;
#else
inline constexpr bool addressSanitized = false;
#endif
#else
inline constexpr bool addressSanitized = false;
#endif

}  // namespace runtime

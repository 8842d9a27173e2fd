#pragma once
// Whether this build runs under AddressSanitizer or ThreadSanitizer. Both
// reserve terabytes of address space for their shadow memory, so a limit on
// a process's address space, which the converter sets on its import and the
// tests set on the tools, leaves such a build no room to start.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KESTRIX_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KESTRIX_SANITIZED 1
#endif
#endif
#ifndef KESTRIX_SANITIZED
#define KESTRIX_SANITIZED 0
#endif

constexpr bool shadowsAddressSpace = KESTRIX_SANITIZED;

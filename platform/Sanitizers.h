#pragma once
// VELLUMO_ADDRESS_SANITIZER is 1 in a build with AddressSanitizer, by gcc or by clang (which
// tells it only through __has_feature).
#if defined(__SANITIZE_ADDRESS__)
#define VELLUMO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VELLUMO_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef VELLUMO_ADDRESS_SANITIZER
#define VELLUMO_ADDRESS_SANITIZER 0
#endif

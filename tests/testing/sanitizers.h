// ZUMIRA_TEST_ASAN is defined when the tests are built with AddressSanitizer, whose quarantine and
// checks change what memory and time bounds can hold.
#pragma once

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZUMIRA_TEST_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ZUMIRA_TEST_ASAN 1
#endif

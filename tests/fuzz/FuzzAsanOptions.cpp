// AddressSanitizer settings every fuzz target starts with; ASAN_OPTIONS in the environment
// still adds to and overrides them.
//
// A fuzz target allocates and frees the same few hundred kilobytes millions of times, and two
// defaults made that cost more than the code under test:
// - every five seconds the allocator handed its free pages back to the system, each time with
//   a flush of every processor's address cache, so that the next executions faulted them in
//   again; the target's memory stays bounded by its largest execution without that.
// - freed memory waited in a 256 MB quarantine before it was reused, so each execution wrote
//   to memory long out of the cache. 64 MB still holds what a hundred or more executions free,
//   so a use after free inside one execution, or across many, is still caught.
extern "C" const char* __asan_default_options() {
    return "allocator_release_to_os_interval_ms=-1:quarantine_size_mb=64";
}

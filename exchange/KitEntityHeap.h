// Memory of the kit's entities. A drawing of a million entities makes a million small
// allocations; from the general allocator each fresh 4 KiB page of them costs a page fault, and
// on a virtual machine those faults cost more than reading the entities. Entities are carved
// instead from blocks of 8 MiB advised for transparent huge pages (one fault per 2 MiB), with a
// free list per size in 16-byte steps. When the last entity goes, every block but one goes back
// to the system, so a drawing read for an import leaves nothing behind.
// Under AddressSanitizer the general allocator serves, so that it still sees every entity.
#pragma once
#include <cstddef>

namespace kit::entityheap {

void* allocate(std::size_t bytes);
void release(void* p, std::size_t bytes) noexcept;

// Entities alive and bytes of blocks held, for checks.
std::size_t liveCount();
std::size_t blockBytes();

} // namespace kit::entityheap

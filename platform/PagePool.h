// Pages of big buffers the program is done with, kept for the next big buffer.
//
// The first write to a page of fresh memory is a page fault in which the kernel clears the page; on
// a virtual machine that hands freed memory back to its host that costs several milliseconds a
// megabyte, far more than the write itself. A picture imported and then transformed frees its
// decode buffer and soon after asks for a new picture of tens of megabytes: the pool keeps the freed
// pages, still present, and moves them (mremap, no copy and no clearing) under the new buffer.
//
// The pool is bounded, and the pages it keeps are marked free for the kernel (MADV_FREE): under
// memory pressure the kernel takes them back without swapping, and a buffer that gets them then
// simply faults as fresh memory would. Pages handed out hold whatever their last user left: only
// buffers written whole before they are read take them.
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "LargeMemory.h"

namespace platform {

// A block of whole pages of our own mapping, aligned to 2 MiB and advised for huge pages.
struct PageBlock {
    uint8_t* data = nullptr;
    size_t bytes = 0; // a whole number of pages
};

// Program-wide limits of the pool (tests change them and put them back).
struct PagePoolLimits {
    size_t keep = 0;     // most bytes kept at a time; a block beyond it goes back to the system
    size_t smallest = 0; // buffers below this size are left to the allocator
};
PagePoolLimits pagePoolLimits();
// The defaults: keep at most an eighth of the physical memory, 1 GiB at most; buffers from 32 MiB.
PagePoolLimits defaultPagePoolLimits();
// Sets the limits; blocks kept beyond the new `keep` go back to the system.
void setPagePoolLimits(PagePoolLimits limits);

// Bytes of pages kept now.
size_t pooledBytes();
// Gives every kept page back to the system.
void releasePooledPages();

// A new block of at least `bytes`, every byte 0 as in fresh memory: its pages are taken from the
// pool as far as it holds them (and cleared, far cheaper than fresh pages' faults), the rest fresh.
// Null when the memory cannot be had.
PageBlock takePageBlock(size_t bytes);
// Pages for a buffer that is written before it is read: a piece of one kept block used where it
// lies (no move, no clearing) when one is large enough, else a fresh block with kept pages moved
// under it as far as the pool holds them. The contents are undefined; `zero` tells when every
// byte is known to be 0 (fresh pages only). Null when the memory cannot be had. Give it back with
// keepPageBlock or releasePageBlock.
PageBlock takePages(size_t bytes, bool& zero);
// A block from takePageBlock or takePages that is no longer used: its pages are kept for the next big buffer,
// or go back to the system when the pool is full or the block is below the smallest size.
void keepPageBlock(PageBlock block);

// Gives a block from takePages or takePageBlock back to the system, not to the pool.
void releasePageBlock(PageBlock block);

// Puts kept pages under the whole pages inside [p, p + bytes), memory the caller owns and will write
// before it reads it (a buffer just reserved): their contents become undefined. Nothing happens for
// a buffer below the smallest size. Returns the bytes so covered.
size_t recyclePagesInto(void* p, size_t bytes);

// Bytes of the whole pages inside [p, p + bytes) that are present now (written before, or put
// there from the pool): writing them costs no page fault.
size_t presentBytes(const void* p, size_t bytes);

} // namespace platform

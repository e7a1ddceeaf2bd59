// The logical sections of a DWG file as plain bytes, whatever container held them.
#pragma once
#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace kit::dwg {

// Memory of expanded sections. Large buffers are mapped whole in 2 MiB steps advised for huge
// pages: their first touch, page by page, costs more than expanding into them on a virtual
// machine. Elements are left uninitialised when a resize adds them, as every byte added is
// written by the expansion before it is read.
template <class T> struct SectionAllocator {
    using value_type = T;
    static constexpr std::size_t kHuge = std::size_t{2} << 20;
    static constexpr std::size_t kMapped = std::size_t{256} << 10; // smaller buffers come from new

    SectionAllocator() = default;
    template <class U> SectionAllocator(const SectionAllocator<U>&) {}

    static std::size_t mappedSize(std::size_t n) { return (n * sizeof(T) + kHuge - 1) & ~(kHuge - 1); }

    T* allocate(std::size_t n) {
        if (n > SIZE_MAX / sizeof(T) - kHuge) throw std::bad_alloc();
        if (n * sizeof(T) < kMapped) return static_cast<T*>(::operator new(n * sizeof(T)));
        const std::size_t size = mappedSize(n);
        void* raw = ::mmap(nullptr, size + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (raw == MAP_FAILED) throw std::bad_alloc();
        const auto start = reinterpret_cast<uintptr_t>(raw);
        const uintptr_t aligned = (start + kHuge - 1) & ~(kHuge - 1);
        if (aligned > start) ::munmap(raw, aligned - start);
        if (start + kHuge > aligned)
            ::munmap(reinterpret_cast<void*>(aligned + size), start + kHuge - aligned);
#ifdef MADV_HUGEPAGE
        ::madvise(reinterpret_cast<void*>(aligned), size, MADV_HUGEPAGE);
#endif
        return reinterpret_cast<T*>(aligned);
    }
    void deallocate(T* p, std::size_t n) noexcept {
        if (n * sizeof(T) < kMapped)
            ::operator delete(p);
        else
            ::munmap(p, mappedSize(n));
    }
    // Default construction of the plain bytes held here does nothing; saying so outright lets a
    // resize skip its loop over the added elements.
    template <class U> void construct(U*) noexcept {
        static_assert(std::is_trivially_default_constructible_v<U>);
    }
    template <class U, class... A> void construct(U* p, A&&... a) {
        ::new (static_cast<void*>(p)) U(std::forward<A>(a)...);
    }
    template <class U> bool operator==(const SectionAllocator<U>&) const {
        return true;
    }
};

using SectionBytes = std::vector<uint8_t, SectionAllocator<uint8_t>>;

struct DwgSections {
    std::string versionCode; // "AC1018" ...
    int maintenanceVersion = 0;
    int codePage = 0;         // from the file header where the container has it
    SectionBytes header;      // AcDb:Header
    SectionBytes classes;     // AcDb:Classes
    SectionBytes handles;     // AcDb:Handles (the object map)
    SectionBytes objects;     // AcDb:AcDbObjects; object-map offsets are relative to its start
    SectionBytes summaryInfo; // AcDb:SummaryInfo (may be empty)
};
// R2004 (AC1018), R2010 (AC1024), R2013 (AC1027), R2018 (AC1032): section pages, their checksums and
// decompression. false with `error` set for any damaged or hostile input; nothing is sized by an unchecked
// count.
bool readSectionsR2004(const uint8_t* data, size_t size, DwgSections& out, std::string& error);
// R2007 (AC1021): its page layout, Reed-Solomon encoding and its compression.
bool readSectionsR2007(const uint8_t* data, size_t size, DwgSections& out, std::string& error);
} // namespace kit::dwg

// The connection between a layer and a service that a layer above it provides (the window, the
// view, the frame's menus). The application start-up connects every seam once; tests connect a
// recording double in their fixture. Using a seam that nobody connected is a wiring fault of the
// program, so it stops with a message naming the interface instead of quietly doing nothing.
#pragma once
#include <typeinfo>

namespace platform {

[[noreturn]] void seamNotConnected(const char* interfaceName);
// A list of seams was connected without a target for this one.
[[noreturn]] void seamWithoutTarget(const char* interfaceName);

template <class Interface> class Seam {
  public:
    // Connects `impl` (not owned; it must outlive its use); returns what was connected before.
    Interface* connect(Interface* impl) {
        Interface* previous = impl_;
        impl_ = impl;
        return previous;
    }
    bool connected() const { return impl_ != nullptr; }
    static const char* interfaceName() { return typeid(Interface).name(); }
    Interface& operator*() const {
        if (!impl_) seamNotConnected(typeid(Interface).name());
        return *impl_;
    }
    Interface* operator->() const { return &**this; }

  private:
    Interface* impl_ = nullptr;
};

// Connects `impl` for the lifetime of the guard and then puts back what was connected before, so a
// start-up that ends (or a test fixture) leaves no seam pointing at an object that is gone.
template <class Interface> class ScopedSeam {
  public:
    ScopedSeam(Seam<Interface>& seam, Interface* impl) : seam_(seam), previous_(seam.connect(impl)) {}
    ~ScopedSeam() { seam_.connect(previous_); }
    ScopedSeam(const ScopedSeam&) = delete;
    ScopedSeam& operator=(const ScopedSeam&) = delete;

  private:
    Seam<Interface>& seam_;
    Interface* previous_;
};

// A list of seams (ModelSeamList.h and the lists of the layers above it) is a struct `Targets` with
// one pointer member per seam and a static `forEach(visit)` that calls visit(seam, &Targets::member)
// for every seam in it. These connect a whole list; a member left null stops the program, naming
// the seam, so a seam added to a list cannot be forgotten where the list is connected.
template <class Targets> void connectSeams(const Targets& targets) {
    Targets::forEach([&](auto& seam, auto member) {
        if (!(targets.*member)) seamWithoutTarget(seam.interfaceName());
        seam.connect(targets.*member);
    });
}

// Connects a whole list for the guard's lifetime, then puts back what was connected before.
template <class Targets> class ScopedSeams {
  public:
    explicit ScopedSeams(const Targets& targets) {
        Targets::forEach([&](auto& seam, auto member) {
            if (!(targets.*member)) seamWithoutTarget(seam.interfaceName());
            previous_.*member = seam.connect(targets.*member);
        });
    }
    ~ScopedSeams() {
        Targets::forEach([&](auto& seam, auto member) { seam.connect(previous_.*member); });
    }
    ScopedSeams(const ScopedSeams&) = delete;
    ScopedSeams& operator=(const ScopedSeams&) = delete;

  private:
    Targets previous_;
};

// What each seam of a list is connected to now (null: nothing).
template <class Targets> Targets connectedSeams() {
    Targets now;
    Targets::forEach([&](auto& seam, auto member) { now.*member = seam.connected() ? &*seam : nullptr; });
    return now;
}

} // namespace platform

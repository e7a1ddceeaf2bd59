// The connection between a layer and a service that a layer above it provides (the window, the
// view, the frame's menus). The application start-up connects every seam once; tests connect a
// recording double in their fixture. Using a seam that nobody connected is a wiring fault of the
// program, so it stops with a message naming the interface instead of quietly doing nothing.
#pragma once
#include <typeinfo>

namespace platform {

[[noreturn]] void seamNotConnected(const char* interfaceName);

template <class Interface> class Seam {
  public:
    // Connects `impl` (not owned; it must outlive its use); returns what was connected before.
    Interface* connect(Interface* impl) {
        Interface* previous = impl_;
        impl_ = impl;
        return previous;
    }
    bool connected() const { return impl_ != nullptr; }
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

} // namespace platform

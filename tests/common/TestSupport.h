// Shared fixtures of the tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "PlatformDoubles.h"
#include "State.h"

// The interaction codes and undo kinds print as their stored values in failure messages.
inline void PrintTo(InputMode v, std::ostream* os) {
    *os << "InputMode " << static_cast<int>(v);
}
inline void PrintTo(DrawCommand v, std::ostream* os) {
    *os << "DrawCommand " << static_cast<int>(v);
}
inline void PrintTo(DrawState v, std::ostream* os) {
    *os << "DrawState " << static_cast<int>(v);
}
inline void PrintTo(UndoKind v, std::ostream* os) {
    *os << "UndoKind " << static_cast<int>(v);
}

// A fresh, empty drawing (the reset of a new document) with recording platform services.
class FreshDrawing : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;
    platform::RecordingServices& recorder() { return services_.recorder; }

  private:
    platform::ScopedRecordingServices services_;
};

// A folder under the test run's temporary directory, emptied on creation.
std::string makeTempDir(const std::string& name);

// Sets the C library's locale for the scope and puts the previous one back afterwards.
class ScopedLocale {
  public:
    explicit ScopedLocale(const char* name);
    ~ScopedLocale();
    bool ok() const { return ok_; }

  private:
    std::string previous_;
    bool ok_ = false;
};

// The open drawing as the writer would save it: a fingerprint of everything a file carries.
std::vector<uint8_t> saveToMemory();

// The file's bytes; empty when it cannot be read.
std::vector<uint8_t> readFileBytes(const std::string& path);

// Start-up and shut-down of the exchange kit, the host services it calls back, and the stepped
// progress meter the program shows while a file is read or written.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KitError.h"

namespace kit {

// The kit's progress interface: a limit is announced, then one step per unit of work.
class ProgressMeter {
  public:
    virtual ~ProgressMeter() = default;
    virtual void start(const std::string& displayString = {}) { (void)displayString; }
    virtual void stop() {}
    virtual void meterProgress() {}
    virtual void setLimit(int32_t max) { (void)max; }
};

// A meter that moves a 0..100 bar only when the step gained more than 0.7 percentage points
// since the bar last moved; the bar itself is a callback (the bottom bar of the main frame).
class SteppedProgressMeter : public ProgressMeter {
  public:
    // Receives the new bar position (0..100, truncated toward zero).
    std::function<void(int)> moveBar;

    void setLimit(int32_t n) override;
    void meterProgress() override;
    void stop() override {} // the bar stays until the meter is released

    int32_t meterLimit = 0;
    int32_t meterCurrent = 0;
    int32_t meterShown = 0;
    int barPosition = 0; // last position given to the bar
    int barMoves = 0;    // how often the bar moved
};

// What the kit needs from the program. The defaults give a meter that does nothing.
class HostServices {
  public:
    virtual ~HostServices() = default;
    virtual ProgressMeter* newProgressMeter() { return &silentMeter_; }
    virtual void releaseProgressMeter(ProgressMeter* meter) { (void)meter; }
    virtual std::string getErrorDescription(ErrorCode code) const { return errorDescription(code); }

  private:
    ProgressMeter silentMeter_;
};

struct StaticModule {
    std::string name;
    void (*entry)() = nullptr;
};

// Pairs nest: each odInitialize is matched by one odUninitialize, and the kit stays
// initialised until the outermost pair ends. The services of the first call stay in force.
void odInitialize(HostServices* services);
void odUninitialize();
bool isInitialized();
int initializationCount();
HostServices* hostServices(); // null while the kit is not initialised
// Records the program's statically linked modules (their names are only kept).
void odrxInitStaticModuleMap(const std::vector<StaticModule>& modules);
const std::vector<StaticModule>& staticModules();

// Runs a meter over a piece of work of known size: announces `steps` to the meter and steps it
// as `advance` is called with the work done so far.
class ProgressScope {
  public:
    ProgressScope(HostServices* services, int32_t steps, uint64_t totalWork);
    ~ProgressScope();
    void advance(uint64_t done) {
        if (meter_ && done >= nextAt_) step(done);
    }

  private:
    void step(uint64_t done);
    HostServices* services_;
    ProgressMeter* meter_ = nullptr;
    int32_t steps_, taken_ = 0;
    uint64_t total_, nextAt_ = 0;
};

} // namespace kit

/*
 * Keeps one process-wide record of how deep the kit is initialized, whose services it calls and
 * which modules were registered, and turns error codes into text. Progress runs in two layers: a
 * ProgressScope gets a meter from the host services and converts work done into equal steps, and a
 * SteppedProgressMeter turns those steps into fewer bar moves. A meter needs its limit before it
 * is stepped, which the scope's constructor sees to.
 */
#include "KitServices.h"

#include <algorithm>
#include <cstdint>

namespace kit {

namespace {

struct KitRuntime {
    int count = 0;
    HostServices* services = nullptr;
    std::vector<StaticModule> modules;
};

KitRuntime& runtime() {
    static KitRuntime r;
    return r;
}

} // namespace

const char* errorDescription(ErrorCode code) {
    switch (code) {
    case ErrorCode::Ok:
        return "No error";
    case ErrorCode::NotInitialized:
        return "The drawing-exchange kit is not initialized";
    case ErrorCode::CantOpenFile:
        return "Can't open file";
    case ErrorCode::CantWriteFile:
        return "Can't write file";
    case ErrorCode::NotADrawingFile:
        return "File is not a drawing file";
    case ErrorCode::UnsupportedVersion:
        return "Unsupported file version";
    case ErrorCode::DwgNotSupported:
        return "DWG files are not supported yet";
    case ErrorCode::TruncatedFile:
        return "Unexpected end of file";
    case ErrorCode::InvalidGroupCode:
        return "Invalid group code";
    case ErrorCode::InvalidValue:
        return "Invalid value";
    case ErrorCode::InvalidStructure:
        return "Invalid file structure";
    case ErrorCode::TooManyObjects:
        return "Too many objects";
    case ErrorCode::NestingTooDeep:
        return "Block references nested too deeply";
    case ErrorCode::CyclicBlockReference:
        return "Block references itself";
    case ErrorCode::BlockNotFound:
        return "Block not found";
    case ErrorCode::NotApplicable:
        return "Not applicable";
    case ErrorCode::InvalidInput:
        return "Invalid input";
    case ErrorCode::OutOfMemory:
        return "Not enough memory";
    }
    return "Unknown error";
}

std::string moreThanTheDrawingHolds(std::size_t limit) {
    return "the file holds more entities than the drawing can take (" + std::to_string(limit) + ")";
}

KitError::KitError(ErrorCode code, std::string detail)
    : code_(code), detail_(std::move(detail)), what_(errorDescription(code)) {
    if (!detail_.empty()) what_ += ": " + detail_;
}

void SteppedProgressMeter::setLimit(int32_t n) {
    meterLimit = n;
    // Both counts restart together: a stale meterShown would hold the bar still until the new
    // count had passed it.
    meterCurrent = 0;
    meterShown = 0;
}

void SteppedProgressMeter::meterProgress() {
    if (meterCurrent < INT32_MAX) meterCurrent += 1; // a runaway caller must not overflow it
    // A limit of 0 gives non-finite percentages and the comparison fails: the bar stays.
    const double p = static_cast<double>(meterCurrent) / meterLimit * 100.0;
    const double q = static_cast<double>(meterShown) / meterLimit * 100.0;
    // With a limit of 200 a step is worth 0.5 points: the first leaves the bar alone, the second
    // makes 1.0 and moves it to 1.
    if (p - q > 0.7) {
        // p is finite here, but a negative limit could drive it below any int: clamp first.
        const double clamped = std::clamp(p, -2147483648.0, 2147483647.0);
        barPosition = static_cast<int>(clamped);
        meterShown = meterCurrent;
        ++barMoves;
        if (moveBar) moveBar(barPosition);
    }
}

void odInitialize(HostServices* services) {
    KitRuntime& r = runtime();
    if (r.count == 0) r.services = services;
    ++r.count;
}

void odUninitialize() {
    KitRuntime& r = runtime();
    // An unmatched call must not drive the count to -1, or the next odInitialize would find it
    // nonzero and not store its services.
    if (r.count == 0) return;
    if (--r.count == 0) r.services = nullptr;
}

bool isInitialized() {
    return runtime().count > 0;
}
int initializationCount() {
    return runtime().count;
}
HostServices* hostServices() {
    return runtime().services;
}

void odrxInitStaticModuleMap(const std::vector<StaticModule>& modules) {
    runtime().modules = modules;
}
const std::vector<StaticModule>& staticModules() {
    return runtime().modules;
}

ProgressScope::ProgressScope(HostServices* services, int32_t steps, uint64_t totalWork)
    : services_(services), steps_(std::max<int32_t>(steps, 1)), total_(totalWork) {
    // Without services or a meter, meter_ stays null and both advance and the destructor do
    // nothing.
    if (!services_) return;
    meter_ = services_->newProgressMeter();
    if (!meter_) return;
    meter_->start();
    meter_->setLimit(steps_);
    nextAt_ = total_ / static_cast<uint64_t>(steps_);
}

ProgressScope::~ProgressScope() {
    if (!meter_) return;
    // Whatever is left is stepped at the end so that the bar reaches its limit.
    if (total_ > 0) step(total_);
    meter_->stop();
    // services_ is used again here, so the host services must outlive the scope.
    services_->releaseProgressMeter(meter_);
}

void ProgressScope::step(uint64_t done) {
    // At least 1: a total below the step count gives a quotient of 0, and the loop would then take
    // all steps at once.
    const uint64_t perStep = std::max<uint64_t>(total_ / static_cast<uint64_t>(steps_), 1);
    // 1000 units in 300 steps make 3 per step: done = 10 brings taken_ to 3 and nextAt_ to 12. One
    // large jump catches up on several steps.
    while (taken_ < steps_ && static_cast<uint64_t>(taken_ + 1) * perStep <= done) {
        meter_->meterProgress();
        ++taken_;
    }
    nextAt_ = static_cast<uint64_t>(taken_ + 1) * perStep;
}

} // namespace kit

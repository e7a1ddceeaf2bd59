// The inner step of every projective warp (attach points and mesh cells): samples of one source row
// pushed through a projective map onto the result raster. Each sample's result pixel is worked out
// by the same operations in the same order as projectiveMapPoint followed by the scale to result
// pixels, so the pixels are those of the plain formula; the arithmetic runs over blocks of samples
// in vector registers (wider ones where the processor has them), the stores in order afterwards.
#pragma once
#include <climits>
#include <cstdint>
#include <utility>

struct ProjectiveRowMap {
    const double* c = nullptr;       // the map's 8 coefficients (projectiveMapPoint)
    double step = 1, sourceMinX = 0; // sheet x of sample i is i * step + sourceMinX
    double scale = 1, destinationMinX = 0, destinationMinY = 0; // sheet to result pixels
    int32_t resultWidth = 0, resultHeight = 0;
    // Pixels from the start of one result row in `out` to the next one down; 0 for resultWidth. A
    // picture's rows, bottom-up in memory, are written through a negative step.
    int32_t rowStep = 0;
};

// Writes samples [first, end) of `row` (the source row at sheet y) into `out`, result row py starting
// at out + py * rowStep, wherever a sample lands in result rows [low, high); later samples overwrite
// earlier ones. The result must hold fewer than 2^31 pixels.
void splatProjectiveSpan(const ProjectiveRowMap& map, double y, const uint32_t* row, int32_t first,
                         int32_t end, int32_t low, int32_t high, uint32_t* out);

// The same samples' landing places: for sample first + k (k < n <= kProjectiveBlock) the offset
// py * rowStep + px of its result pixel, or kProjectiveOutside when it lands outside result rows
// [low, high) (with the step resultWidth every other offset is at least 0).
inline constexpr int32_t kProjectiveBlock = 256;
inline constexpr int32_t kProjectiveOutside = INT32_MIN;
void projectiveBlockOffsets(const ProjectiveRowMap& map, double y, int32_t first, int32_t n, int32_t low,
                            int32_t high, int32_t* offsets);

// Samples [first, end) of samples [from, to) of the source row at sheet y that can land in result
// rows [low, high), for samples that do not cross the horizon: there the result row changes
// monotonically along the row, so two bisections find them. The ends are widened by a result row,
// far more than the rounding of the map, so no sample that lands in the rows is missed.
std::pair<int32_t, int32_t> projectiveSubSpan(const ProjectiveRowMap& map, double y, int32_t from, int32_t to,
                                              int32_t low, int32_t high);

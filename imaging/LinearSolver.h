// The four-point projective map and the quadrilateral mapping that stand apart from the attach
// engine object (the Join 4 merge calls them directly).
#pragma once
#include <cstdint>

inline constexpr int kSolverStride = 10; // row stride of the solver's matrix

// Gaussian elimination in row order with the first non-zero pivot, on a matrix of row stride 10
// (the top-left n x n block is used, n <= 10). A and b are changed in place.
// Returns 0 when solved, -1 when a column has no non-zero entry at or below the diagonal, 1 when the
// last diagonal entry is zero after elimination; x is untouched on failure.
int32_t solveLinearSystem(double* A, double* b, double* x, int n);
// Brings the first row at or below k whose entry in column k is non-zero into row k; 0 or -1.
int32_t swapInPivotRow(int n, int k, double* A, double* b);

// Solves for projectiveCoefficients from the four origin and destination points of attachGeometry.
// The coefficients keep their values when the system is singular. Returns the solver's result.
uint32_t computeProjectiveCoefficients();

// Maps one point through the quadrilateral tables of attachGeometry with the piecewise mapping, as
// the last table computation (or the drawing file) left them.
void transformPointByQuad(double* x, double* y);

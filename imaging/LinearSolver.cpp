/*
 * Finds the eight coefficients of the projective map that takes four origin points to their
 * destinations: two linear equations per point pair, solved by elimination and back substitution
 * straight into attachState. Mapping a point by quadrilateral reads attachGeometry instead and
 * does not depend on that solve.
 */
#include "LinearSolver.h"

#include "AttachEngine.h"
#include "State.h"

int32_t swapInPivotRow(int n, int k, double* A, double* b) {
    int r = k;
    while (r < n && A[r * kSolverStride + k] == 0.0)
        ++r;
    if (r == n) return -1;
    if (r != k) {
        // Columns left of k are finished and not read again, so the swap skips them.
        for (int j = k; j < n; ++j) {
            const double t = A[k * kSolverStride + j];
            A[k * kSolverStride + j] = A[r * kSolverStride + j];
            A[r * kSolverStride + j] = t;
        }
        const double t = b[k];
        b[k] = b[r];
        b[r] = t;
    }
    return 0;
}

int32_t solveLinearSystem(double* A, double* b, double* x, int n) {
    for (int k = 0; k < n - 1; ++k) {
        if (swapInPivotRow(n, k, A, b) == -1) return -1;
        const double* pivotRow = A + k * kSolverStride;
        for (int i = k + 1; i < n; ++i) {
            double* row = A + i * kSolverStride;
            const double f = row[k] / pivotRow[k];
            for (int j = k; j < n; ++j)
                row[j] -= f * pivotRow[j];
            b[i] -= f * b[k];
        }
    }
    // The elimination stops before the last column, so its pivot is tested here, before back
    // substitution divides by it or writes x.
    if (A[(n - 1) * kSolverStride + (n - 1)] == 0.0) return 1;
    for (int i = n - 1; i >= 0; --i) {
        double sum = b[i];
        for (int j = i + 1; j < n; ++j)
            sum -= A[i * kSolverStride + j] * x[j];
        x[i] = sum / A[i * kSolverStride + i];
    }
    return 0;
}

uint32_t computeProjectiveCoefficients() {
    const attachGeometryBlock& g = attachState.attachGeometry;
    double A[kSolverStride * kSolverStride] = {};
    double b[kSolverStride] = {};
    for (int i = 0; i < 4; ++i) {
        const double x = g.origin[i].x, y = g.origin[i].y;
        const double X = g.destination[i].x, Y = g.destination[i].y;
        double* rx = A + (2 * i) * kSolverStride;
        double* ry = A + (2 * i + 1) * kSolverStride;
        // X = (c0 x + c1 y + c2) / (c6 x + c7 y + 1), multiplied out to be linear in c. With x =
        // 2, y = 3, X = 5 the row is 2, 3, 1, 0, 0, 0, -10, -15 and its right side 5.
        const double xr[8] = {x, y, 1, 0, 0, 0, -X * x, -X * y};
        const double yr[8] = {0, 0, 0, x, y, 1, -Y * x, -Y * y};
        for (int j = 0; j < 8; ++j) {
            rx[j] = xr[j];
            ry[j] = yr[j];
        }
        b[2 * i] = X;
        b[2 * i + 1] = Y;
    }
    const int32_t result = solveLinearSystem(A, b, attachState.projectiveCoefficients, 8);
    return static_cast<uint32_t>(result);
}

void transformPointByQuad(double* x, double* y) {
    quadMapPoint(attachState.attachGeometry, true, x, y);
}

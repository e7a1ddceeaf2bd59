// The calculator's engine: a four-function chain with a memory, and keys that show the figures of
// the measuring chain (world units, times the calculator's coefficient). The registers live in the
// interaction state so that the drawing reset clears them and they outlast the calculator window.
#pragma once
#include <cstdint>

// Key codes as the calculator's buttons store them.
enum class CalculatorKey : int16_t {
    clearMemory = 5,
    recallMemory = 6,
    memoryAdd = 7,
    memorySubtract = 8,
    memoryMultiply = 9,
    memoryDivide = 10,
    area = 11,
    perimeter = 12,
    chainLength = 13,
    centroidX = 14,
    centroidY = 15,
    momentX = 16,
    momentY = 17,
    add = 18,
    subtract = 19,
    multiply = 20,
    divide = 21,
    equals = 22,
    azimuth = 23,
    startX = 24,
    startY = 25,
    startZ = 26,
    endX = 27,
    endY = 28,
    endZ = 29,
    deltaX = 30,
    deltaY = 31,
    deltaZ = 32,
};

// The operation waiting for its second operand.
enum class CalculatorOp : int32_t { add = 0, subtract = 1, multiply = 2, divide = 3, none = 4 };

// The registers, by name, in InteractionState::calculatorRegisters.
double& calculatorDisplayValue();
double& calculatorAccumulator();
double& calculatorMemory();
double& calculatorCoefficient();

// The memory keys and the operators work on the number in the display; the others do not read it.
bool calculatorKeyReadsDisplay(CalculatorKey key);
// The measure keys, which multiply their figure by the coefficient.
bool calculatorKeyIsMeasure(CalculatorKey key);

// What a key leaves in the display: `shown` false leaves the display as it was.
struct CalculatorResult {
    bool shown = false;
    double value = 0;
    const char* label = ""; // what the display shows, for the label beside it
};

// Runs one key. `pending` is the operation waiting for its second operand, kept by the calculator
// window (no part of the drawing: it is none whenever the calculator opens). `display` is the
// display's number for the keys that read it (it becomes the display value first). Division by zero
// follows the floating-point rules.
CalculatorResult pressCalculatorKey(CalculatorOp& pending, CalculatorKey key, double display = 0);

/*
 * Runs a calculator one key at a time, with its numbers held in shared interaction registers and
 * the waiting operator held by the caller. An operator key first completes the previous operation
 * on the accumulator, then becomes the waiting one, so chains evaluate left to right without
 * precedence. Measure keys scale a stored figure by the coefficient and put it in the display
 * register, where a following operator can use it once the caller passes it back as the display
 * number.
 */
#include "Calculator.h"

#include "Geometry.h"
#include "Modes.h"
#include "State.h"

// These accessors return references into the register array, so assigning to the result changes
// the shared state.
double& calculatorDisplayValue() {
    return interaction.calculatorRegisters[0];
}
double& calculatorAccumulator() {
    return interaction.calculatorRegisters[1];
}
double& calculatorMemory() {
    return interaction.calculatorRegisters[2];
}
double& calculatorCoefficient() {
    return interaction.calculatorRegisters[3];
}

bool calculatorKeyReadsDisplay(CalculatorKey key) {
    // The ranges rest on the numeric key codes: 7 to 10 change the memory, 18 to 22 are the
    // operators and equals. A new key code must be checked against both range tests.
    const int k = static_cast<int>(key);
    return (k >= 7 && k <= 10) || (k >= 18 && k <= 22);
}

bool calculatorKeyIsMeasure(CalculatorKey key) {
    const int k = static_cast<int>(key);
    return (k >= 11 && k <= 17) || k >= 23;
}

namespace {

CalculatorResult show(double value, const char* label) {
    calculatorDisplayValue() = value;
    return {true, value, label};
}

CalculatorResult measure(double figure, const char* label) {
    return show(figure * calculatorCoefficient(), label);
}

// The accumulator is the left operand and the display the right. With nothing waiting, the display
// is simply loaded as the start of a new chain.
void completePending(CalculatorOp pending) {
    double& acc = calculatorAccumulator();
    const double d = calculatorDisplayValue();
    switch (pending) {
    case CalculatorOp::add:
        acc += d;
        break;
    case CalculatorOp::subtract:
        acc -= d;
        break;
    case CalculatorOp::multiply:
        acc *= d;
        break;
    case CalculatorOp::divide:
        acc /= d;
        break;
    case CalculatorOp::none:
        acc = d;
        break;
    }
}

} // namespace

CalculatorResult pressCalculatorKey(CalculatorOp& pending, CalculatorKey key, double display) {
    InteractionState& s = interaction;
    // This must come before completePending, which takes its right operand from the register and
    // not from the parameter.
    if (calculatorKeyReadsDisplay(key)) calculatorDisplayValue() = display;
    double& memory = calculatorMemory();
    switch (key) {
    case CalculatorKey::clearMemory:
        memory = 0;
        return {};
    case CalculatorKey::recallMemory:
        return show(memory, "Memory ");
    case CalculatorKey::memoryAdd:
        memory += display;
        return {};
    case CalculatorKey::memorySubtract:
        memory -= display;
        return {};
    case CalculatorKey::memoryMultiply:
        memory *= display;
        return {};
    case CalculatorKey::memoryDivide:
        memory /= display;
        return {};
    case CalculatorKey::area:
        return measure(s.measuredArea, "Area");
    case CalculatorKey::perimeter:
        return measure(s.measuredPerimeter, "Perimeter ");
    case CalculatorKey::chainLength:
        return measure(s.measuredChainLength, "Lenght");
    case CalculatorKey::centroidX:
        return measure(s.measuredCentroidOffset.x, "x Barycenter");
    case CalculatorKey::centroidY:
        return measure(s.measuredCentroidOffset.y, "y Barycenter");
    case CalculatorKey::momentX:
        return measure(s.measuredFirstMoment[0], "Stat. Moment x");
    case CalculatorKey::momentY:
        return measure(s.measuredFirstMoment[1], "Stat. Moment y");
    case CalculatorKey::add:
    case CalculatorKey::subtract:
    case CalculatorKey::multiply:
    case CalculatorKey::divide:
    case CalculatorKey::equals: {
        // For 2 + 3 =, the add key loads 2 and waits; equals then adds 3 and shows 5. Pressing
        // multiply instead of equals also shows 5, and a following 4 gives 20.
        completePending(pending);
        // The result is copied out before equals clears the accumulator; in the other order it
        // would show 0.
        const CalculatorResult shown = show(calculatorAccumulator(), "Operation");
        if (key == CalculatorKey::equals) {
            pending = CalculatorOp::none;
            calculatorAccumulator() = 0;
        } else {
            // Relies on both enums listing the four operators in the same order: multiply is 20 -
            // 18 = 2.
            pending = static_cast<CalculatorOp>(static_cast<int32_t>(key) -
                                                static_cast<int32_t>(CalculatorKey::add));
        }
        return shown;
    }
    case CalculatorKey::azimuth:
        // The azimuth is converted from radians to the drawing's angle unit first, and is then
        // multiplied by the coefficient like the other figures.
        return measure(convertRadiansToAngle(s.measuredChordAzimuth, drawing.angleUnit), "Azimutth 1->n");
    case CalculatorKey::startX:
        return measure(s.measuredStart.x, "x Start");
    case CalculatorKey::startY:
        return measure(s.measuredStart.y, "y Start");
    case CalculatorKey::startZ:
        return measure(s.measuredStart.z, "z Start");
    case CalculatorKey::endX:
        return measure(s.measuredEnd.x, "x End");
    case CalculatorKey::endY:
        return measure(s.measuredEnd.y, "y End");
    case CalculatorKey::endZ:
        return measure(s.measuredEnd.z, "z End");
    case CalculatorKey::deltaX:
        return measure(s.measuredDelta.x, "Delta X");
    case CalculatorKey::deltaY:
        return measure(s.measuredDelta.y, "Delta Y");
    case CalculatorKey::deltaZ:
        return measure(s.measuredDelta.z, "Delta Z");
    }
    return {};
}

/*
 * Carries the dialog's values between its text form and the shared drawing state. The check reads
 * the form without changing anything, while applying does no checking, so a form should pass the
 * check first. Save and Restore go through the same apply step around the parameter file.
 */
#include "DrawingParameters.h"

#include <cmath>

#include "Numbers.h"
#include "ParameterFiles.h"
#include "State.h"
#include "Undo.h"

DrawingParametersForm drawingParametersFormFromState() {
    const DrawingState& d = drawing;
    DrawingParametersForm f;
    // The form keeps two decimals: a width of 29.704 opens as "29.70", and applying it untouched
    // stores 29.7.
    f.scaleText = cnum::fixed(d.designScale, 2);
    f.widthText = cnum::fixed(d.sheetWidthCm, 2);
    f.heightText = cnum::fixed(d.sheetHeightCm, 2);
    // A code above 6 selects no radio, and the check then refuses the form until a unit is chosen.
    f.unitRadio = d.unitCode <= 6 ? static_cast<int>(d.unitCode) : -1;
    f.angleRadio = d.angleSystem == 1 ? 1 : 0;
    return f;
}

std::string drawingParametersFormProblem(const DrawingParametersForm& form) {
    const double scale = cnum::toDouble(form.scaleText);
    const double width = cnum::toDouble(form.widthText), height = cnum::toDouble(form.heightText);
    if (!(std::isfinite(scale) && scale > 0 && scale < 1e300))
        return "The design scale must be a number above 0.";
    auto size = [](double cm) { return std::isfinite(cm) && cm > 0 && cm <= 1e6; };
    if (!size(width) || !size(height))
        return "The sheet width and height must be numbers above 0, at most 1000000 cm.";
    if (form.unitRadio < 0 || form.unitRadio > 6) return "Choose a unit of measure.";
    // The form has no field for this factor, so it is checked in the drawing state.
    if (form.unitRadio == 6 && !(std::isfinite(drawing.customUnitFactor) && drawing.customUnitFactor > 0))
        return "The unit \"other\" has no factor.";
    return {};
}

void applyDrawingParametersForm(const DrawingParametersForm& form, bool unitOnly) {
    DrawingState& d = drawing;
    if (form.unitRadio >= 0) d.unitIndex = static_cast<uint16_t>(form.unitRadio);
    if (unitOnly) return;
    d.designScale = cnum::toDouble(form.scaleText);
    d.sheetWidthCm = cnum::toDouble(form.widthText);
    d.sheetHeightCm = cnum::toDouble(form.heightText);
    setUndoKind(UndoKind::none);
    d.angleSystem = form.angleRadio;
    if (form.unitRadio >= 0 && form.unitRadio <= 6) {
        d.unitCode = static_cast<uint32_t>(form.unitRadio);
        // The table ends at index 5, so 6 must not index it; radio 1 gives factor 100.
        d.unitFactor =
            form.unitRadio == 6 ? d.customUnitFactor : kUnitFactors[static_cast<size_t>(form.unitRadio)];
    }
}

bool saveDrawingParametersForm(const DrawingParametersForm& form, std::string& problem) {
    // Applied before writing, so the new values stay in force even when the write fails.
    applyDrawingParametersForm(form, false);
    return writeDrawingParameterFile(problem);
}

void restoreDrawingParametersForm(DrawingParametersForm& form) {
    readDrawingParameterFile();
    applyDrawingParametersForm(form, true);
    form = drawingParametersFormFromState();
}

// The drawing parameters dialog (Options > Drawing Parameters, and the one the DWG/DXF import
// shows before it converts) as plain data: the three texts and two radio groups it edits, and
// what OK, Save and Restore do with them. The window layer only shows the form.
#pragma once
#include <array>
#include <string>

// Unit of measure by radio position (= unitIndex = unitCode) and its factor in sheet units (tenths
// of a millimetre) per world unit; "other" takes customUnitFactor.
inline constexpr std::array<const char*, 7> kUnitLabels = {"mm", "cm", "ml", "km", "inches", "feet", "other"};
inline constexpr std::array<double, 6> kUnitFactors = {10.0,       100.0,     10000.0,
                                                       10000000.0, 254.00508, 3048.06096};
inline constexpr std::array<const char*, 2> kAngleSystemLabels = {"Centesimal", "Sexagesimal"};

struct DrawingParametersForm {
    std::string scaleText;  // N of the design scale 1:N
    std::string widthText;  // sheet width in centimetres
    std::string heightText; // sheet height in centimetres
    int unitRadio = -1;     // 0..6, or -1 for none
    int angleRadio = 0;     // 0 centesimal, 1 sexagesimal
};

// The form as the dialog opens: the values in force ("%.2f"), the drawing's unit and angle system.
DrawingParametersForm drawingParametersFormFromState();

// Why the texts cannot be taken (empty when they can): the scale and the sheet sizes must be
// positive numbers, the sizes at most 1,000,000 cm, and a unit must be chosen.
std::string drawingParametersFormProblem(const DrawingParametersForm& form);

// The form's values into the program-wide parameters. With unitOnly only the chosen unit index is
// taken; otherwise the scale, sheet size, angle system, and the unit code with its factor too
// (an index outside 0..6 leaves code and factor alone). Clears the undo slot.
void applyDrawingParametersForm(const DrawingParametersForm& form, bool unitOnly);

// Save: the form takes effect at once and is written to "PGraf56.vlq"; false (and the reason)
// when the file could not be written.
bool saveDrawingParametersForm(const DrawingParametersForm& form, std::string& problem);

// Restore: the file's values replace those in force, the unit chosen in the form is kept as
// the unit index, and the form shows the result.
void restoreDrawingParametersForm(DrawingParametersForm& form);

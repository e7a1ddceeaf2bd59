// The faces of the toolbar and palette buttons and of the attribute menu items. Drawn faces come from
// the SVG files under resources/icons and are rendered at the size and pixel ratio asked for, so they
// stay sharp on any screen; the attribute faces (colour, thickness, pattern) are painted from the
// current value.
#pragma once
#include <QBrush>
#include <QColor>
#include <QIcon>
#include <QString>
#include <cstdint>

namespace faces {

// An icon drawn from resources/icons/<name>.svg; a null icon when there is no such file.
QIcon svgIcon(const QString& name);
// The name of a command's toolbar face (empty for a command without a drawn face).
QString toolbarFaceName(int commandId);

// A COLORREF (red in the low byte) as a colour.
QColor fromColorRef(uint32_t colorRef);
// The 8 x 8 pattern of a bitmap id as a brush of `ink` (set bits) over nothing: paint a white
// background first. A no-pattern id gives an empty brush.
QBrush patternBrush(int bitmapId, const QColor& ink);

// Menu items.
QIcon colorItemIcon(uint32_t colorRef);
QIcon thicknessItemIcon(int width);
// Pattern position 0..39 of the pattern menus; `fill` picks the fill menu's no-pattern face.
QIcon patternItemIcon(int position, bool fill);

// Toolbar buttons showing the current value.
QIcon colorButtonIcon(uint32_t colorRef);
QIcon thicknessButtonIcon(int width);
QIcon patternButtonIcon(int position);

} // namespace faces

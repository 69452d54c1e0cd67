// The ribbon's tool icons, drawn in code at 26 x 26 px in the theme's text
// colour with the fixed accent colours.
#pragma once

#include "studio/common/theme.h"

#include <QPixmap>

namespace Studio {

enum class ToolIcon { Select, Move, Scale, Rotate, Part, Folder, Duplicate, Delete };

QPixmap drawToolIcon(ToolIcon icon, const Theme& theme, qreal pixelRatio = 1);

}  // namespace Studio

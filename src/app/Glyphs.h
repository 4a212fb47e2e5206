// SPDX-License-Identifier: MIT
#pragma once
// Pictures of the program: the speed-button glyphs and list marks it draws itself, the icon
// and the character picture from its resources.
#include <QIcon>
#include <QPixmap>

namespace tovela {

enum class Glyph { New, Add, Open, Save, Play, Stop, Next, Prev, Shuffle, Delete };

QIcon GlyphIcon(Glyph g);
// 16 x 16 with a transparent background: 0 the green play triangle, 1 the green pause mark.
QPixmap MarkImage(int index);
QIcon ProgramIcon();
// The companion character's 45 x 31 picture with its purple key colour (128, 0, 128) painted
// in `background` (the window's colour, or red for the angry dialog).
QPixmap CharacterPicture(const QColor& background);

}  // namespace tovela

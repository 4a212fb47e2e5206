#pragma once
// Pictures drawn by the program itself: the speed-button glyphs, the list marks, the icon.
#include <QIcon>
#include <QPixmap>

namespace tovela {

enum class Glyph { New, Add, Open, Save, Play, Stop, Next, Prev, Shuffle, Delete };

QIcon GlyphIcon(Glyph g);
// 16 x 16 with a transparent background: 0 the green play triangle, 1 the green pause mark.
QPixmap MarkImage(int index);
QIcon ProgramIcon();

}  // namespace tovela

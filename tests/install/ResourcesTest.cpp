// SPDX-License-Identifier: MIT
// The resources compiled into the programs, read the way the windows read them: the program icon
// in every size and the character picture with its purple key colour.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <QString>
#include <set>
#include <utility>
#include <vector>

namespace {

const QRgb kKey = qRgb(128, 0, 128);
const QRgb kBlack = qRgb(0, 0, 0);

// The 16 colours of the standard VGA palette.
const std::set<QRgb> kVga = {
    qRgb(0, 0, 0),       qRgb(128, 0, 0),   qRgb(0, 128, 0),   qRgb(128, 128, 0),
    qRgb(0, 0, 128),     qRgb(128, 0, 128), qRgb(0, 128, 128), qRgb(192, 192, 192),
    qRgb(128, 128, 128), qRgb(255, 0, 0),   qRgb(0, 255, 0),   qRgb(255, 255, 0),
    qRgb(0, 0, 255),     qRgb(255, 0, 255), qRgb(0, 255, 255), qRgb(255, 255, 255)};

QImage Picture() { return QImage(":/tovela/ponkichi.bmp").convertToFormat(QImage::Format_RGB32); }

TEST(ProgramIcon, EverySizeIsCompiledInAndDrawn) {
  for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
    QImage icon(QString(":/tovela/icons/tovela-%1.png").arg(size));
    ASSERT_FALSE(icon.isNull()) << size;
    EXPECT_EQ(icon.size(), QSize(size, size));
    icon = icon.convertToFormat(QImage::Format_ARGB32);
    // The arched cabinet leaves the top corners clear; the cassette fills the lower middle.
    EXPECT_EQ(qAlpha(icon.pixel(0, 0)), 0) << size;
    EXPECT_EQ(qAlpha(icon.pixel(size - 1, 0)), 0) << size;
    EXPECT_EQ(qAlpha(icon.pixel(size / 2, size * 3 / 4)), 255) << size;
  }
}

TEST(CharacterPicture, Is45By31InTheVgaColoursOnThePurpleKey) {
  const QImage pic = Picture();
  ASSERT_FALSE(pic.isNull());
  ASSERT_EQ(pic.size(), QSize(45, 31));
  std::set<QRgb> used;
  for (int y = 0; y < pic.height(); ++y)
    for (int x = 0; x < pic.width(); ++x) used.insert(pic.pixel(x, y) | 0xff000000u);
  for (QRgb c : used) EXPECT_TRUE(kVga.count(c)) << std::hex << c;
  EXPECT_GT(used.size(), 4u);
  for (auto [x, y] : {std::pair{0, 0}, {44, 0}, {0, 30}, {44, 30}})
    EXPECT_EQ(pic.pixel(x, y) | 0xff000000u, kKey) << x << "," << y;
}

// The windows paint the key colour in their own background, grey or the angry red. So the key
// colour may only meet the black outline (any other colour could vanish into one background),
// and every key pixel must belong to the surround (a key pixel inside the figure is a hole).
TEST(CharacterPicture, TheKeyColourIsTheSurroundAndMeetsOnlyTheOutline) {
  const QImage pic = Picture();
  const int w = pic.width(), h = pic.height();
  auto key = [&](int x, int y) { return (pic.pixel(x, y) | 0xff000000u) == kKey; };
  std::vector<std::vector<bool>> surround(h, std::vector<bool>(w, false));
  std::vector<std::pair<int, int>> todo;
  for (int x = 0; x < w; ++x) todo.insert(todo.end(), {{x, 0}, {x, h - 1}});
  for (int y = 0; y < h; ++y) todo.insert(todo.end(), {{0, y}, {w - 1, y}});
  while (!todo.empty()) {
    auto [x, y] = todo.back();
    todo.pop_back();
    if (x < 0 || y < 0 || x >= w || y >= h || surround[y][x] || !key(x, y)) continue;
    surround[y][x] = true;
    todo.insert(todo.end(), {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}});
  }
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      if (key(x, y)) {
        EXPECT_TRUE(surround[y][x]) << "a hole at " << x << "," << y;
        continue;
      }
      const QRgb c = pic.pixel(x, y) | 0xff000000u;
      for (auto [dx, dy] : {std::pair{1, 0}, {-1, 0}, {0, 1}, {0, -1}}) {
        const int nx = x + dx, ny = y + dy;
        if (nx >= 0 && ny >= 0 && nx < w && ny < h && key(nx, ny)) {
          EXPECT_EQ(c, kBlack) << "colour " << std::hex << c << std::dec << " at " << x << "," << y
                               << " meets the key colour";
        }
      }
    }
  }
}

// The PNG beside the bitmap is written by the same script from the same pixel map.
TEST(CharacterPicture, ThePngHoldsTheSamePixelsAsTheBitmap) {
  const QImage png = QImage(QString(TOVELA_SOURCE_DIR) + "/resources/ponkichi/ponkichi.png")
                         .convertToFormat(QImage::Format_RGB32);
  ASSERT_FALSE(png.isNull());
  EXPECT_EQ(png, Picture());
}

}  // namespace

// SPDX-License-Identifier: MIT
#pragma once
// The about box TVersionForm: the program's icon, its name, kind and version, and the
// companion character's picture on the box's own background. Shown modally; OK closes it.
#include <QDialog>
#include <QPixmap>

class QLabel;
class QPushButton;

namespace tovela {

class TVersionForm final : public QDialog {
 public:
  explicit TVersionForm(QWidget* parent = nullptr);

  QLabel* Image1 = nullptr;
  QLabel* Label1 = nullptr;
  QLabel* Label10 = nullptr;
  QLabel* Label8 = nullptr;
  QLabel* LbVersion = nullptr;
  QPushButton* BitBtn1 = nullptr;
  // Where PbPonkichi paints.
  static constexpr QRect kPonkichi{10, 53, 45, 31};

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QLabel* Text(const char* name, const char* text, int x, int y, int pixelSize);
};

}  // namespace tovela

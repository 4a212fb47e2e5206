// SPDX-License-Identifier: MIT
#pragma once
// The converter's window: a view over Converter's fields and handlers.
#include <QWidget>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace hensuke {

class Converter;

class TMainForm : public QWidget {
  Q_OBJECT
 public:
  explicit TMainForm(Converter& converter, QWidget* parent = nullptr);

  QLabel* Label1;
  QLineEdit* EdCasFile;
  QPushButton* BtRef;
  QLabel* Label2;
  QLineEdit* EdOutput;
  QPushButton* Button1;
  QCheckBox* ChDelete;
  QPushButton* BtChange;

 public slots:
  void BtRefClick();
  void Button1Click();
  void BtChangeClick();

 private:
  void toConverter();
  void fromConverter();

  Converter& converter_;
};

}  // namespace hensuke

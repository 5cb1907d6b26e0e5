// SPDX-License-Identifier: MIT
// A second baseline: a plain window with one of each widget kind the
// programs show (push button, editable combo box, text editor), with text,
// and none of the programs' own code.
#include <QApplication>
#include <QComboBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("same-widgets window"));
  window.resize(660, 375);
  auto* button = new QPushButton(QStringLiteral("Receipt 15 CPI"), &window);
  button->setGeometry(340, 10, 100, 30);
  auto* port = new QComboBox(&window);
  port->setEditable(true);
  port->addItems({QStringLiteral("LPT1"), QStringLiteral("COM1"), QStringLiteral("COM2")});
  port->setGeometry(10, 10, 120, 25);
  auto* body = new QPlainTextEdit(QStringLiteral("Receipt body\nline two"), &window);
  body->setGeometry(10, 50, 640, 310);
  window.show();
  return QApplication::exec();
}

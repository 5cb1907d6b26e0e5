// SPDX-License-Identifier: MIT
// The baseline window: as little as a Qt Widgets program can show.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("bare window"));
  window.resize(660, 375);
  window.show();
  return QApplication::exec();
}

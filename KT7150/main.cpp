// SPDX-License-Identifier: MIT
#include <QApplication>

#include "KT7150/Form1.h"
#include "core/device_io.h"
#include "forms/forms.h"

int main(int argc, char** argv) {
  kt7150::IgnoreBrokenPipe();
  QApplication app(argc, argv);
  QApplication::setApplicationName(forms::ApplicationTitle(QApplication::applicationFilePath()));
  Form1 form;
  form.show();
  return QApplication::exec();
}

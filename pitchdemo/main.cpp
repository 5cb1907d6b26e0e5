// SPDX-License-Identifier: MIT
#include <QApplication>

#include "core/device_io.h"
#include "forms/forms.h"
#include "pitchdemo/Unit1.h"

int main(int argc, char** argv) {
  kt7150::IgnoreBrokenPipe();
  QApplication app(argc, argv);
  QApplication::setApplicationName(forms::ApplicationTitle(QApplication::applicationFilePath()));
  TForm1 form;
  Form1 = &form;
  form.show();
  return QApplication::exec();
}

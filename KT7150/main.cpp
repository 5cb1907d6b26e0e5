// SPDX-License-Identifier: MIT
#include <QApplication>

#include "KT7150/Form1.h"
#include "core/device_io.h"
#include "forms/command_line.h"
#include "forms/forms.h"

int main(int argc, char** argv) {
  // Help and version are answered, and the program returns, before any QApplication is made.
  if (const std::optional<int> done = forms::AnswerBeforeTheWindow(
          argc, argv,
          "Prints a sample receipt on a TALVORIX KT7150 receipt printer, in a window.\n"
          "\n"
          "kt7150-ports sets up the ports; man KT7150 says more.\n"
          "\n"
          "Options:\n"
          "  -h, --help     Displays this help.\n"
          "  -v, --version  Displays version information."))
    return *done;
  kt7150::IgnoreBrokenPipe();
  QApplication app(argc, argv);
  // The application name is taken from the executable's own path.
  QApplication::setApplicationName(forms::ApplicationTitle(QApplication::applicationFilePath()));
  // The form is built with the default devices, from forms::DesktopDevices().
  Form1 form;
  form.show();
  return QApplication::exec();
}

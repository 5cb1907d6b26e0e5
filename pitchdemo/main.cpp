// SPDX-License-Identifier: MIT
#include <QApplication>

#include "core/device_io.h"
#include "forms/command_line.h"
#include "forms/forms.h"
#include "pitchdemo/Unit1.h"

int main(int argc, char** argv) {
  // A returned status means the command line was already answered, as for -h or -v in the help
  // text. pitchdemo then ends with that status before any QApplication or window exists; an empty
  // optional goes on to the window.
  if (const std::optional<int> done = forms::AnswerBeforeTheWindow(
          argc, argv,
          "Prints a sample receipt on a TALVORIX KT7150 receipt printer, in a window.\n"
          "\n"
          "The receipt's body is read from Form1.frx in the folder pitchdemo starts in.\n"
          "The sample body is " PITCHDEMO_SAMPLE ":\n"
          "start pitchdemo in that folder, as the menu entry does. kt7150-ports sets up\n"
          "the ports; man pitchdemo says more.\n"
          "\n"
          "Options:\n"
          "  -h, --help     Displays this help.\n"
          "  -v, --version  Displays version information."))
    return *done;
  kt7150::IgnoreBrokenPipe();
  QApplication app(argc, argv);
  QApplication::setApplicationName(forms::ApplicationTitle(QApplication::applicationFilePath()));
  TForm1 form;
  // Set before show() so that code reaching the form through the global Form1 finds this one. The
  // form lives on main's stack, so the pointer is good only until main returns.
  Form1 = &form;
  form.show();
  return QApplication::exec();
}

#include <QApplication>

#include "Form1.h"
#include "forms.h"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QApplication::setApplicationName(forms::ApplicationTitle(QApplication::applicationFilePath()));
  Form1 form;
  form.show();
  return QApplication::exec();
}

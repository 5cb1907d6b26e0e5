#include <QApplication>

#include <gtest/gtest.h>

#include "forms.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Windows are drawn offscreen unless a test run asks for a real display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  QApplication::setApplicationName(forms::ApplicationTitle(QApplication::applicationFilePath()));
  return RUN_ALL_TESTS();
}

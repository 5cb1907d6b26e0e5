// SPDX-License-Identifier: MIT
#include <QApplication>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include "forms/forms.h"

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Windows are drawn offscreen unless a test run asks for a real display.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // The user's own ports.conf never reaches a test.
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  // Nor does the desktop's input method: a control that names one would
  // switch the user's engine. A test that wants one starts its own.
  qunsetenv("IBUS_ADDRESS");
  qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + config.filePath("no-bus").toLocal8Bit());
  QApplication app(argc, argv);
  QApplication::setApplicationName(forms::ApplicationTitle(QApplication::applicationFilePath()));
  return RUN_ALL_TESTS();
}

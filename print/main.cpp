// SPDX-License-Identifier: MIT
// kt7150-print: prints each text file, or standard input, as one receipt on
// LPT1, COM1 or COM2, through the ports, settings and code page the windows
// use. Linux's command line and settings; the rest is print_run's.

#include <QCommandLineParser>
#include <QCoreApplication>

#include <unistd.h>

#include "command_line/qt_parser.h"
#include "core/device_io.h"
#include "core/version.h"
#include "print/print_run.h"
#include "settings/ports_file.h"

int main(int argc, char** argv) {
  kt7150::IgnoreBrokenPipe();
  QCoreApplication app(argc, argv);
  QCoreApplication::setApplicationName(print::kProgram);
  QCoreApplication::setApplicationVersion(kt7150::kVersion);

  QCommandLineParser parser;
  parser.setApplicationDescription(print::kDescription);
  parser.addHelpOption();
  parser.addVersionOption();
  command_line::AddTo(parser, print::Options(), {print::FileOperand()});
  if (!parser.parse(QCoreApplication::arguments()))
    return print::Fail(parser.errorText().toStdString() + " (see --help)", print::kUsage);
  if (parser.isSet("help")) parser.showHelp(0);
  if (parser.isSet("version")) parser.showVersion();

  std::vector<std::string> files;
  for (const QString& name : parser.positionalArguments()) files.push_back(name.toStdString());
  const print::Given given = print::GivenFrom(
      [&](const std::string& name) { return parser.value(QString::fromStdString(name)).toStdString(); },
      [&](const std::string& name) { return parser.isSet(QString::fromStdString(name)); }, std::move(files));
  return print::Run(given, {settings::ReadPortSettings, ::isatty(STDERR_FILENO) == 1});
}

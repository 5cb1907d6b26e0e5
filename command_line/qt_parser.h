// SPDX-License-Identifier: MIT
#pragma once
// The same options and operands given to QCommandLineParser, for the
// programs built with Qt.

#include <QCommandLineParser>

#include "command_line/command_line.h"

namespace command_line {

inline void AddTo(QCommandLineParser& parser, const std::vector<Option>& options,
                  const std::vector<Operand>& operands) {
  const auto q = [](const std::string& text) { return QString::fromStdString(text); };
  for (const Option& option : options) {
    QStringList names;
    for (const std::string& name : option.names) names << q(name);
    parser.addOption(
        QCommandLineOption(names, q(option.description), q(option.valueName), q(option.defaultValue)));
  }
  for (const Operand& operand : operands)
    parser.addPositionalArgument(q(operand.name), q(operand.description), q(operand.syntax));
}

}  // namespace command_line

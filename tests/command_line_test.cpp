// SPDX-License-Identifier: MIT
// The Qt-free command line against QCommandLineParser, which the Linux
// programs use: the same options given the same arguments read the same,
// fail with the same text and describe themselves alike.

#include <QCommandLineParser>
#include <QCoreApplication>

#include <gtest/gtest.h>

#include "command_line/qt_parser.h"

namespace {

// The long description of receipt checks that both help texts wrap a long line the same way,
// handle a word longer than a line, and keep a line break inside the text. The options with a
// value name and default take values, while raw and receipt are flags. Each option's last name is
// its long one, which both readings use as the key.
const std::vector<command_line::Option> kOptions = {
    {{"p", "port"}, "The port: LPT1 (the default), COM1 or COM2.", "PORT", "LPT1"},
    {{"cpi"}, "Characters per inch: 15, 12 (the default) or 8.", "CPI", "12"},
    {{"r", "raw"}, "Sends the bytes as they are: no code page, pitch or form feed."},
    {{"receipt"},
     "Frames each text as the windows' receipt: a description long enough to be broken over several lines "
     "of the help, with a word far longer than a line can hold: "
     "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa, and\nits own line end."},
};
// The third field is the operand's syntax as the help's usage line shows it.
const std::vector<command_line::Operand> kOperands = {
    {"FILE", "A text file to print as one receipt; - for standard input.", "[FILE ...]"}};
// The two-line description checks that both help texts keep a line break in the application
// description.
const char* kDescription = "Prints each FILE.\nA second line.";

QString Q(const std::string& text) { return QString::fromStdString(text); }

// What Qt reads of `args`: the error, else each option's value and the
// operands, one line each.
std::string QtReading(QCommandLineParser& parser, const std::vector<std::string>& args) {
  // Qt's parse takes the program name as the list's first element, so it is put before the
  // arguments. Our Parse is given the arguments alone.
  QStringList list{"kt7150-print"};
  for (const std::string& arg : args) list << Q(arg);
  // On failure the reading is only the error text, so failing cases must agree on the exact
  // message.
  if (!parser.parse(list)) return "error: " + parser.errorText().toStdString();
  std::string reading;
  // Each value is read even when the option is unset, so whatever each parser gives for an unset
  // option must also match.
  for (const command_line::Option& option : kOptions)
    reading += option.names.back() + (parser.isSet(Q(option.names.back())) ? " set " : " unset ") +
               parser.value(Q(option.names.back())).toStdString() + "\n";
  for (const QString& operand : parser.positionalArguments())
    reading += "operand " + operand.toStdString() + "\n";
  return reading;
}

// Builds the same one-line-per-item format as QtReading, so a single string comparison covers
// errors, options and operands.
std::string OurReading(command_line::Parser& parser, const std::vector<std::string>& args) {
  if (!parser.Parse(args)) return "error: " + parser.ErrorText();
  std::string reading;
  for (const command_line::Option& option : kOptions)
    reading += option.names.back() + (parser.IsSet(option.names.back()) ? " set " : " unset ") +
               parser.Value(option.names.back()) + "\n";
  for (const std::string& operand : parser.Operands()) reading += "operand " + operand + "\n";
  return reading;
}

class CommandLine : public ::testing::Test {
 protected:
  // The description is set and the tables are handed to Qt here, so qt_ and ours_ describe the
  // same command line.
  CommandLine() {
    qt_.setApplicationDescription(kDescription);
    command_line::AddTo(qt_, kOptions, kOperands);
  }

  // Members initialise in declaration order, so argc_, name_ and argv_ exist before app_ is built
  // from them. name_ holds 12 characters plus the terminating NUL.
  int argc_ = 1;
  char name_[13] = "kt7150-print";
  char* argv_[2] = {name_, nullptr};
  QCoreApplication app_{argc_, argv_};
  QCommandLineParser qt_;
  command_line::Parser ours_{kDescription, kOptions, kOperands};
};

TEST_F(CommandLine, ReadsArgumentsAsQtDoes) {
  // The cases cover attached and separate values, repeated options, clustered flags, the
  // end-of-options marker, an empty value, a lone dash, missing values, a value given to a flag,
  // and unknown options.
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"a.txt"},
      {"-p", "COM1", "a.txt"},
      {"-pCOM2", "-", "b.txt"},
      {"--port=COM1", "--cpi", "15"},
      {"--port", "COM1", "--port", "COM2"},
      {"a.txt", "--raw", "b.txt", "-r"},
      {"-rpCOM1"},
      {"--cpi", "--raw"},
      {"--", "--raw", "-p"},
      {"--port="},
      {"-"},
      {"--port"},
      {"a.txt", "-p"},
      {"--raw=yes"},
      {"--colour"},
      {"-x", "--colour", "--bold=1"},
      {"-rx"},
  };
  // Both parsers are reused across cases, so each Parse call must not carry options or operands
  // over from the one before.
  for (const std::vector<std::string>& args : cases) {
    std::string shown;
    for (const std::string& arg : args) shown += " " + arg;
    SCOPED_TRACE(shown);
    EXPECT_EQ(OurReading(ours_, args), QtReading(qt_, args));
  }
}

TEST_F(CommandLine, DescribesItselfAsQtDoes) {
  // Qt adds --help-all beside its own options; a program without Qt has none.
  const std::string ours = command_line::Parser(kDescription, kOptions, kOperands).HelpText("kt7150-print");
  EXPECT_EQ(ours, qt_.helpText().toStdString());
  // The help and version options are chosen by their long name. Each must have the description and
  // names, in the same order, that Qt's own addHelpOption and addVersionOption give.
  for (const command_line::Option& option : {command_line::HelpOption(), command_line::VersionOption()}) {
    QCommandLineParser parser;
    const QCommandLineOption added =
        option.names.back() == "help" ? parser.addHelpOption() : parser.addVersionOption();
    EXPECT_EQ(Q(option.description), added.description());
    QStringList names;
    for (const std::string& name : option.names) names << Q(name);
    EXPECT_EQ(names, added.names());
  }
}

}  // namespace

// SPDX-License-Identifier: MIT
#include "KT7150/Form1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QPainter>

#include "KT7150/design.h"
#include "forms/designed_window.h"
#include "forms/forms.h"

namespace {

// A receipt leaving a printer, drawn rather than shipped as a file.
QIcon WindowIcon() {
  // A 32-pixel square is filled transparent first, so only the drawn shapes show and the corners
  // around them stay see-through.
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setPen(Qt::black);
  p.setBrush(QColor(0x40, 0x40, 0x48));
  // The dark printer body spans the lower half, from y 14 to 28, with corners of radius 3.
  p.drawRoundedRect(2, 14, 28, 14, 3, 3);
  p.setBrush(Qt::white);
  // The white paper runs from y 2 to 20. It is drawn after the body, so its lower part covers the
  // body's top edge.
  p.drawRect(8, 2, 16, 18);
  p.setPen(QColor(0, 0, 255));
  // Three blue print lines are drawn on the paper, at y = 6, 10 and 14.
  for (int y = 6; y <= 14; y += 4) p.drawLine(11, y, 21, y);
  return QIcon(pixmap);
}

}  // namespace

// The widgets are looked up by the names given in design::kKT7150, so BuildWindow must have made
// them before any forms::Control call.
Form1::Form1(kt7150::JobDevices devices) : devices_(std::move(devices)) {
  forms::BuildWindow(*this, design::kKT7150);
  setWindowIcon(WindowIcon());
  Label1 = forms::Control<QLabel>(*this, "Label1");
  Label2 = forms::Control<QLabel>(*this, "Label2");
  Combo1 = forms::Control<QComboBox>(*this, "Combo1");
  Command1 = forms::Control<QPushButton>(*this, "Command1");
  Command2 = forms::Control<QPushButton>(*this, "Command2");
  Text1 = forms::Control<QPlainTextEdit>(*this, "Text1");
  Command3 = forms::Control<QPushButton>(*this, "Command3");
  Command4 = forms::Control<QPushButton>(*this, "Command4");

  connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
  connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
  connect(Command3, &QPushButton::clicked, this, &Form1::Command3_Click);
  connect(Command4, &QPushButton::clicked, this, &Form1::Command4_Click);

  // Form_Load runs last, once every control exists and is connected.
  Form_Load();
}

// This replaces the three empty names portNames_ starts with. StoredPortNames hands them to the
// job, which compares the port box against them.
void Form1::Form_Load() { portNames_ = {"LPT1", "COM1", "COM2"}; }

// Every pitch button prints the same receipt, and only the pitch differs: Command1 gives 15 CPI,
// Command3 gives 12 and Command4 gives 8, matching their captions in the design.
void Form1::Command1_Click() { Print(kt7150::kPitch15); }
void Form1::Command3_Click() { Print(kt7150::kPitch12); }
void Form1::Command4_Click() { Print(kt7150::kPitch8); }

// Ends the program at once, without asking.
void Form1::Command2_Click() { close(); }

// Quitting the application as well as accepting the close ends the event loop, so closing this
// window ends the program.
void Form1::closeEvent(QCloseEvent* event) {
  event->accept();
  QCoreApplication::quit();
}

// The job gets the window back through the WindowAccess methods below, for the caption, port,
// body, messages and serial port.
void Form1::Print(char pitch) { jobs_.PrintReceipt(kt7150::kKT7150Behaviour, pitch, devices_); }

std::string Form1::Caption() const { return forms::Utf8(windowTitle()); }
void Form1::SetCaption(const std::string& caption) { setWindowTitle(forms::FromUtf8(caption)); }
std::string Form1::PortText() const { return forms::Utf8(Combo1->currentText()); }
std::string Form1::BodyText() const { return forms::EditorText(*Text1->document()); }

QString FailuresHelp(const QString& programFolder) {
  // The path is taken relative to the program's folder, so a program in /usr/bin looks in
  // /usr/share/kt7150; canonicalFilePath resolves the "..".
  const QFileInfo help(programFolder + "/../share/kt7150/KT7150-failures.txt");
  return help.isFile() ? help.canonicalFilePath() : QString();
}

// A failure with no help of its own has the manual's on failures.
void Form1::ShowMessage(const kt7150::Message& message) {
  QString text = forms::FromUtf8(message.text);
  // Each carriage return in the message text becomes a line feed before the text is shown.
  text.replace('\r', '\n');
  const QString help = message.helpFile.empty() ? FailuresHelp(QCoreApplication::applicationDirPath())
                                                : forms::FromUtf8(message.helpFile);
  forms::ShowMessageBox({forms::FromUtf8(message.title), text, QMessageBox::NoIcon, help, message.helpContext,
                         forms::FromUtf8(message.details)});
}

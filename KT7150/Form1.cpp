// SPDX-License-Identifier: MIT
#include "KT7150/Form1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QPainter>

#include "core/preset_body.h"
#include "forms/forms.h"

namespace {

// The design is in twips, 15 to a pixel at 96 dpi.
QRect Twips(int left, int top, int width, int height) {
  auto px = [](int twips) { return (twips + 7) / 15; };
  return {px(left), px(top), px(width), px(height)};
}

QFont Font(const char* family, qreal points, bool bold = false, bool italic = false) {
  QFont font(QString::fromLatin1(family));
  font.setPointSizeF(points);
  font.setBold(bold);
  font.setItalic(italic);
  return font;
}

void SetTextColour(QWidget* widget, QColor colour) {
  QPalette palette = widget->palette();
  palette.setColor(QPalette::WindowText, colour);
  palette.setColor(QPalette::Text, colour);
  palette.setColor(QPalette::ButtonText, colour);
  widget->setPalette(palette);
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, QRect geometry,
                        qreal points) {
  auto* button = new forms::WrappingButton(QString::fromLatin1(caption), parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAccessibleName(button->text());
  button->setGeometry(geometry);
  button->setFont(Font("Times New Roman", points));
  return button;
}

// A receipt leaving a printer, drawn rather than shipped as a file.
QIcon WindowIcon() {
  QPixmap pixmap(32, 32);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setPen(Qt::black);
  p.setBrush(QColor(0x40, 0x40, 0x48));
  p.drawRoundedRect(2, 14, 28, 14, 3, 3);
  p.setBrush(Qt::white);
  p.drawRect(8, 2, 16, 18);
  p.setPen(QColor(0, 0, 255));
  for (int y = 6; y <= 14; y += 4) p.drawLine(11, y, 21, y);
  return QIcon(pixmap);
}

}  // namespace

Form1::Form1(kt7150::JobDevices devices) : devices_(std::move(devices)) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("KT7150 Print Demo Program"));
  setWindowIcon(WindowIcon());
  setGeometry(Twips(1125, 1335, 7365, 4695));
  const QColor blue(0, 0, 255);

  Label1 = new QLabel(QStringLiteral("    TALVORIX  KT-7150  DEMO Program"), this);
  Label1->setObjectName(QStringLiteral("Label1"));
  Label1->setGeometry(Twips(0, 120, 7332, 612));
  Label1->setFont(Font("Times New Roman", 19.5, true, true));
  SetTextColour(Label1, blue);

  Label2 = new QLabel(QStringLiteral("Port Setting:"), this);
  Label2->setObjectName(QStringLiteral("Label2"));
  Label2->setGeometry(Twips(0, 840, 1332, 372));
  Label2->setFont(Font("Times New Roman", 12));
  SetTextColour(Label2, blue);

  Combo1 = forms::MakePortBox(this);
  Combo1->setObjectName(QStringLiteral("Combo1"));
  for (int i = 0; i < Combo1->count(); ++i) Combo1->setItemData(i, 0);
  Combo1->setGeometry(Twips(1440, 840, 1692, 360));
  Combo1->setFont(Font("Times New Roman", 12));
  SetTextColour(Combo1, blue);

  Command1 = MakeButton(this, "Command1", "Receipt 15 CPI", Twips(3360, 840, 855, 492), 9.75);
  Command2 = MakeButton(this, "Command2", "Exit", Twips(6120, 840, 1092, 492), 12);

  Text1 = new forms::BodyEditor(this);
  Text1->setObjectName(QStringLiteral("Text1"));
  Text1->setGeometry(Twips(0, 1440, 7212, 3252));
  Text1->setFont(Font("Courier New", 12));
  Text1->setLineWrapMode(QPlainTextEdit::NoWrap);
  Text1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Text1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  Text1->setPlainText(QString::fromLatin1(kt7150::kPresetBody));

  Command3 = MakeButton(this, "Command3", "Receipt 12 CPI", Twips(4200, 840, 855, 492), 9.75);
  Command4 = MakeButton(this, "Command4", "Receipt 8 CPI", Twips(5040, 840, 855, 492), 9.75);

  setTabOrder(Combo1, Command1);
  setTabOrder(Command1, Command2);
  setTabOrder(Command2, Text1);
  setTabOrder(Text1, Command3);
  setTabOrder(Command3, Command4);

  connect(Command1, &QPushButton::clicked, this, &Form1::Command1_Click);
  connect(Command2, &QPushButton::clicked, this, &Form1::Command2_Click);
  connect(Command3, &QPushButton::clicked, this, &Form1::Command3_Click);
  connect(Command4, &QPushButton::clicked, this, &Form1::Command4_Click);

  Form_Load();
}

void Form1::Form_Load() { portNames_ = {"LPT1", "COM1", "COM2"}; }

void Form1::Command1_Click() { Print(kt7150::kPitch15); }
void Form1::Command3_Click() { Print(kt7150::kPitch12); }
void Form1::Command4_Click() { Print(kt7150::kPitch8); }

// Ends the program at once, without asking.
void Form1::Command2_Click() { close(); }

void Form1::closeEvent(QCloseEvent* event) {
  event->accept();
  QCoreApplication::quit();
}

void Form1::Print(char pitch) { jobs_.PrintReceipt(kt7150::kKT7150Behaviour, pitch, devices_); }

std::string Form1::Caption() const { return forms::Utf8(windowTitle()); }
void Form1::SetCaption(const std::string& caption) { setWindowTitle(forms::FromUtf8(caption)); }
std::string Form1::PortText() const { return forms::Utf8(Combo1->currentText()); }
std::string Form1::BodyText() const { return forms::EditorText(*Text1); }

void Form1::ShowMessage(const kt7150::Message& message) {
  QString text = forms::FromUtf8(message.text);
  text.replace('\r', '\n');
  forms::ShowMessageBox({forms::FromUtf8(message.title), text, QMessageBox::NoIcon,
                         forms::FromUtf8(message.helpFile), message.helpContext,
                         forms::FromUtf8(message.details)});
}

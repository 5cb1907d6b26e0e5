// SPDX-License-Identifier: MIT
#include "pitchdemo/Unit1.h"

#include <QApplication>
#include <QTimer>

#include "forms/forms.h"
#include "pitchdemo/body_file.h"

TForm1* Form1 = nullptr;

namespace {

constexpr QPoint kDesignedPosition{96, 148};
constexpr QSize kDesignedOuterSize{660, 375};

// The Zhuyin input method's name as the design stores it, in Big5. Qt offers
// no way to switch input methods by name, so it is kept as a setting only.
QString InputMethodName() {
  return QString::fromStdString(kt7150::CodePage("BIG5").Decode("\xAA\x60\xAD\xB5"));
}

QPushButton* MakeButton(QWidget* parent, const char* name, const char* caption, QRect geometry) {
  auto* button = new QPushButton(QString::fromLatin1(caption), parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setAccessibleName(button->text());
  button->setGeometry(geometry);
  return button;
}

}  // namespace

TForm1::TForm1(kt7150::JobDevices devices) : devices_(std::move(devices)) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("KT7150 Print Demo Program"));
  QFont font(QStringLiteral("MS Sans Serif"));
  font.setPixelSize(11);
  setFont(font);
  QPalette palette = this->palette();
  palette.setColor(QPalette::Window, palette.color(QPalette::Button));
  setPalette(palette);
  setAutoFillBackground(true);
  move(kDesignedPosition);
  resize(kDesignedOuterSize);

  Button1 = MakeButton(this, "Button1", "Receipt 15 CPI", {192, 16, 121, 25});
  Button2 = MakeButton(this, "Button2", "Receipt 12 CPI", {312, 16, 129, 25});
  Button3 = MakeButton(this, "Button3", "Receipt 8 CPI", {440, 16, 129, 25});

  ComboBox1 = forms::MakePortBox(this);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setGeometry(16, 16, 145, 21);
  ComboBox1->setStyleSheet(QStringLiteral("QComboBox QAbstractItemView::item { height: 13px; }"));

  Memo1 = new forms::BodyEditor(this);
  Memo1->setObjectName(QStringLiteral("Memo1"));
  Memo1->setPlainText(QStringLiteral("Memo1"));
  Memo1->setGeometry(32, 96, 577, 233);
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  // A word longer than the line is broken too: with no scroll bar its end
  // could not be seen.
  Memo1->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  Memo1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  Memo1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);

  for (QWidget* control : {static_cast<QWidget*>(ComboBox1), static_cast<QWidget*>(Memo1)})
    control->setProperty("ImeName", InputMethodName());

  setTabOrder(Button1, Button2);
  setTabOrder(Button2, Button3);
  setTabOrder(Button3, ComboBox1);
  setTabOrder(ComboBox1, Memo1);

  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);

  forms::Guarded([this] { FormCreate(); });
}

void TForm1::FormCreate() {
  Memo1->setPlainText(
      QString::fromStdString(pitchdemo::LoadBodyFile("Form1.frx", devices_.settings().Page())));
}

void TForm1::Button1Click() { Print(kt7150::kPitch15); }
void TForm1::Button2Click() { Print(kt7150::kPitch12); }
void TForm1::Button3Click() { Print(kt7150::kPitch8); }

void TForm1::Print(char pitch) { jobs_.PrintReceipt(kt7150::kPitchdemoBehaviour, pitch, devices_); }

std::string TForm1::Caption() const { return forms::Utf8(windowTitle()); }
void TForm1::SetCaption(const std::string& caption) { setWindowTitle(forms::FromUtf8(caption)); }
std::string TForm1::PortText() const { return forms::Utf8(ComboBox1->currentText()); }
std::string TForm1::BodyText() const { return forms::EditorText(*Memo1); }

void TForm1::ShowMessage(const kt7150::Message& message) {
  forms::ShowMessageBox({QApplication::applicationName(),
                         forms::FromUtf8(message.text),
                         QMessageBox::NoIcon,
                         {},
                         0,
                         forms::FromUtf8(message.details)});
}

// The frame is known once the window is shown, or, with a window manager
// that puts it round the window later, when it then moves or resizes the
// window; the design's outer size is fitted the first time there is one.
void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  QTimer::singleShot(0, this, &TForm1::FitOuterSize);
}

void TForm1::moveEvent(QMoveEvent* event) {
  QWidget::moveEvent(event);
  FitOuterSize();
}

void TForm1::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FitOuterSize();
}

// The design gives the outer size. Without a frame (no window manager, or
// one that reports no frame extents) the window keeps its designed size.
void TForm1::FitOuterSize() {
  if (fitted_ || !isVisible()) return;
  const QSize frame = frameGeometry().size() - size();
  if (frame.width() <= 0 && frame.height() <= 0) return;
  fitted_ = true;
  resize(kDesignedOuterSize - frame);
  move(kDesignedPosition);
}

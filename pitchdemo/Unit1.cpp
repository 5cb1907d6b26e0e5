#include "Unit1.h"

#include <QApplication>
#include <QTimer>

#include "body_file.h"
#include "forms.h"

TForm1* Form1 = nullptr;

namespace {

constexpr QPoint kDesignedPosition{96, 148};
constexpr QSize kDesignedOuterSize{660, 375};

// The Zhuyin input method's name as the design stores it, in Big5. Qt offers
// no way to switch input methods by name, so it is kept as a setting only.
QString InputMethodName() {
  return QString::fromStdString(kt7150::CodePage("BIG5").Decode("\xAA\x60\xAD\xB5"));
}

QPushButton* MakeButton(QWidget* parent, const char* caption, QRect geometry) {
  auto* button = new QPushButton(QString::fromLatin1(caption), parent);
  button->setGeometry(geometry);
  return button;
}

}  // namespace

TForm1::TForm1(kt7150::JobDevices devices) : devices_(std::move(devices)) {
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

  Button1 = MakeButton(this, "Receipt 15 CPI", {192, 16, 121, 25});
  Button2 = MakeButton(this, "Receipt 12 CPI", {312, 16, 129, 25});
  Button3 = MakeButton(this, "Receipt 8 CPI", {440, 16, 129, 25});

  ComboBox1 = forms::MakePortBox(this);
  ComboBox1->setGeometry(16, 16, 145, 21);
  ComboBox1->setStyleSheet(QStringLiteral("QComboBox QAbstractItemView::item { height: 13px; }"));

  Memo1 = new QPlainTextEdit(QStringLiteral("Memo1"), this);
  Memo1->setGeometry(32, 96, 577, 233);
  Memo1->setLineWrapMode(QPlainTextEdit::WidgetWidth);
  Memo1->setWordWrapMode(QTextOption::WordWrap);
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
  Memo1->setPlainText(QString::fromStdString(
      pitchdemo::LoadBodyFile("Form1.frx", devices_.settings().Page())));
}

void TForm1::Button1Click() { Print(kt7150::kPitch15); }
void TForm1::Button2Click() { Print(kt7150::kPitch12); }
void TForm1::Button3Click() { Print(kt7150::kPitch8); }

void TForm1::Print(char pitch) {
  jobs_.PrintReceipt(kt7150::kPitchdemoBehaviour, pitch, devices_);
}

std::string TForm1::Caption() const { return forms::Utf8(windowTitle()); }
void TForm1::SetCaption(const std::string& caption) { setWindowTitle(forms::FromUtf8(caption)); }
std::string TForm1::PortText() const { return forms::Utf8(ComboBox1->currentText()); }
std::string TForm1::BodyText() const { return forms::EditorText(*Memo1); }

void TForm1::ShowMessage(const kt7150::Message& message) {
  forms::ShowMessageBox({QApplication::applicationName(), forms::FromUtf8(message.text),
                         QMessageBox::NoIcon, {}, 0, forms::FromUtf8(message.details)});
}

void TForm1::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  if (!sized_) QTimer::singleShot(0, this, &TForm1::FitOuterSize);
  sized_ = true;
}

// The design gives the outer size; a frame is known only once the window
// manager has put one around the window.
void TForm1::FitOuterSize() {
  QSize frame = frameGeometry().size() - size();
  if (frame.isEmpty()) return;
  resize(kDesignedOuterSize - frame);
  move(kDesignedPosition);
}

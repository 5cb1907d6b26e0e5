// SPDX-License-Identifier: MIT
#include "pitchdemo/Unit1.h"

#include <QApplication>
#include <QTimer>

#include "forms/designed_window.h"
#include "forms/forms.h"
#include "pitchdemo/body_file.h"
#include "pitchdemo/design.h"

TForm1* Form1 = nullptr;

TForm1::TForm1(kt7150::JobDevices devices) : devices_(std::move(devices)) {
  forms::BuildWindow(*this, design::kPitchdemo);
  Button1 = forms::Control<QPushButton>(*this, "Button1");
  Button2 = forms::Control<QPushButton>(*this, "Button2");
  Button3 = forms::Control<QPushButton>(*this, "Button3");
  ComboBox1 = forms::Control<QComboBox>(*this, "ComboBox1");
  Memo1 = forms::Control<forms::BodyEditor>(*this, "Memo1");

  connect(Button1, &QPushButton::clicked, this, &TForm1::Button1Click);
  connect(Button2, &QPushButton::clicked, this, &TForm1::Button2Click);
  connect(Button3, &QPushButton::clicked, this, &TForm1::Button3Click);

  forms::Guarded([this] { FormCreate(); });
}

void TForm1::FormCreate() {
  Memo1->setPlainText(QString::fromStdString(
      pitchdemo::LoadBodyFile("Form1.frx", pitchdemo::BodyCodePage(devices_.settings))));
}

void TForm1::Button1Click() { Print(kt7150::kPitch15); }
void TForm1::Button2Click() { Print(kt7150::kPitch12); }
void TForm1::Button3Click() { Print(kt7150::kPitch8); }

void TForm1::Print(char pitch) { jobs_.PrintReceipt(kt7150::kPitchdemoBehaviour, pitch, devices_); }

std::string TForm1::Caption() const { return forms::Utf8(windowTitle()); }
void TForm1::SetCaption(const std::string& caption) { setWindowTitle(forms::FromUtf8(caption)); }
std::string TForm1::PortText() const { return forms::Utf8(ComboBox1->currentText()); }
std::string TForm1::BodyText() const { return forms::EditorText(*Memo1->document()); }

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
  const QMargins frame = forms::Frame(*this);
  if (frame.isNull()) return;
  fitted_ = true;
  forms::PlaceFrame(*this, frame, forms::Placement(design::kPitchdemo));
}

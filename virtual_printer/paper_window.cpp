// SPDX-License-Identifier: MIT
#include "virtual_printer/paper_window.h"

#include <QScrollBar>

namespace virtual_printer {

PaperWindow::PaperWindow() {
  setWindowTitle(QStringLiteral("KT7150 virtual printer"));
  auto* paper = new QWidget;
  layout_ = new QVBoxLayout(paper);
  // The stretch goes in before any receipt, so it stays above them all and pushes a short list of
  // receipts to the bottom of the window.
  layout_->addStretch();
  setWidget(paper);
  setWidgetResizable(true);
  resize(820, 900);
}

void PaperWindow::Add(const Printed& printed) {
  const QPixmap pixmap(QString::fromStdString(printed.png));
  Shown shown{new QLabel(QString::fromStdString(ReportLine(printed))), new QLabel,
              qint64(pixmap.width()) * pixmap.height()};
  shown.picture->setPixmap(pixmap);
  layout_->addWidget(shown.caption);
  layout_->addWidget(shown.picture);
  shown_.push_back(shown);
  pixels_ += shown.pixels;
  // The size check above 1 keeps the newest receipt even when its picture alone passes
  // kKeepPixels. Deleting the labels also takes them out of the layout.
  while (shown_.size() > 1 && (shown_.size() > kKeep || pixels_ > kKeepPixels)) {
    delete shown_.front().caption;
    delete shown_.front().picture;
    pixels_ -= shown_.front().pixels;
    shown_.pop_front();
  }
  // This is queued so that it runs after the layout has taken in the new labels and the scroll
  // bar's maximum has grown to include them.
  QMetaObject::invokeMethod(
      this, [this] { verticalScrollBar()->setValue(verticalScrollBar()->maximum()); }, Qt::QueuedConnection);
}

QStringList PaperWindow::Captions() const {
  QStringList captions;
  // The deque's front is the oldest, so the captions come oldest first.
  for (const Shown& shown : shown_) captions << shown.caption->text();
  return captions;
}

}  // namespace virtual_printer

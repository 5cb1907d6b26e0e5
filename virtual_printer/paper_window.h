// SPDX-License-Identifier: MIT
#pragma once
// Receipts as they arrive, newest at the bottom like paper leaving the
// printer. The oldest go once there are kKeep of them or their pictures pass
// kKeepPixels, so that a printer left running does not grow without end.

#include <QLabel>
#include <QScrollArea>
#include <QVBoxLayout>

#include <deque>

#include "virtual_printer/printed.h"

namespace virtual_printer {

class PaperWindow final : public QScrollArea {
 public:
  static constexpr size_t kKeep = 100;
  static constexpr qint64 kKeepPixels = 24'000'000;  // about 100 MB

  PaperWindow();
  // Loads the picture, which must have been drawn.
  void Add(const Printed& printed);
  // The report lines of the receipts it shows, oldest first.
  QStringList Captions() const;

 private:
  struct Shown {
    QLabel* caption;
    QLabel* picture;
    qint64 pixels;
  };
  QVBoxLayout* layout_;
  std::deque<Shown> shown_;
  qint64 pixels_ = 0;
};

}  // namespace virtual_printer

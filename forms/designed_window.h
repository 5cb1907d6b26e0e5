// SPDX-License-Identifier: MIT
#pragma once
// A Qt window built from its design table.

#include <QWidget>

#include <stdexcept>
#include <string>

#include "design/window_design.h"

namespace forms {

// Gives `window` the design's caption, font, background and placement
// (the client area's; an outer placement is the window's to fit once it has
// a frame), and makes every control of the design, named as there, in the
// design's order and tab order.
void BuildWindow(QWidget& window, const design::Window& design);

// The placement in pixels.
QRect Placement(const design::Window& design);

// The control of `window` that the design names `name`.
template <typename Widget>
Widget* Control(const QWidget& window, const char* name) {
  // Found as a widget, so that a control class of our own needs no meta-object.
  auto* control = dynamic_cast<Widget*>(
      window.findChild<QWidget*>(QString::fromLatin1(name), Qt::FindDirectChildrenOnly));
  if (!control) throw std::logic_error(std::string("no control ") + name + " in the window's design");
  return control;
}

}  // namespace forms

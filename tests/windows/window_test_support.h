#pragma once

#include <QWidget>

#include <vector>

namespace kt7150::test {

// The window's own controls in the order Tab visits them; inner parts such as
// a combo box's line edit count as their control.
inline std::vector<QWidget*> TabOrder(QWidget* window) {
  std::vector<QWidget*> order;
  for (QWidget* w = window->nextInFocusChain(); w != window; w = w->nextInFocusChain()) {
    if (!(w->focusPolicy() & Qt::TabFocus)) continue;
    QWidget* control = w;
    while (control->parentWidget() != window) control = control->parentWidget();
    if (order.empty() || order.back() != control) order.push_back(control);
  }
  return order;
}

}  // namespace kt7150::test

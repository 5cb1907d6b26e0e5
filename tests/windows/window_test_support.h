#pragma once

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QWidget>

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "print_job.h"
#include "test_support.h"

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

// Shown and active, so that the focus moves between controls as on a desktop.
inline void ShowActive(QWidget* window) {
  window->show();
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window));
}

// What an operator does with the port box before pressing a pitch button,
// and where the receipt then goes.
struct TypedPort {
  const char* typed;
  bool enter = false;   // Enter pressed in the box after typing
  int choose = -1;      // then this list entry chosen with the mouse
  const char* prints = nullptr;  // the port that prints; none: nothing happens
};

inline const TypedPort kTypedPorts[] = {
    {"com1"},
    {"lpt1"},
    {"Com2"},
    {"COM1 "},
    {" COM1"},
    {"c"},  // what completion would have made "COM1"
    {"LPT"},
    {"COM3"},
    {""},
    {"com1", true},
    {"COM1 ", true},  // Enter would have added it to the list
    {"COM1", false, -1, "COM1"},
    {"LPT1", false, -1, "LPT1"},
    {"COM2", true, -1, "COM2"},
    {"com2", false, 2, "COM2"},
    {"lpt1", false, 0, "LPT1"},
};

// Types into the box with key clicks, then clicks the button, which takes the
// focus from the box.
inline void TypeAndPress(QComboBox* box, QPushButton* button, const TypedPort& port) {
  QLineEdit* edit = box->lineEdit();
  QTest::mouseClick(edit, Qt::LeftButton);
  QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
  QTest::keyClick(edit, Qt::Key_Backspace);
  QTest::keyClicks(edit, QString::fromLatin1(port.typed));
  if (port.enter) QTest::keyClick(edit, Qt::Key_Return);
  if (port.choose >= 0) {
    box->showPopup();
    QAbstractItemView* list = box->view();
    QRect entry = list->visualRect(list->model()->index(port.choose, 0));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, entry.center());
  }
  QTest::mouseClick(button, Qt::LeftButton);
}

// Every row of kTypedPorts against a window whose three ports are
// pseudo-terminals: the box keeps what was typed, and only the exact names
// print, each one receipt, with the busy caption shown and put back.
template <typename Form>
void CheckTypedPorts(Form& form, QComboBox* box, QPushButton* button, char pitch,
                     const Behaviour& behaviour) {
  std::map<std::string, Pty> ports;
  ScopedEnv com1("KT7150_COM1", ports["COM1"].Path());
  ScopedEnv com2("KT7150_COM2", ports["COM2"].Path());
  ScopedEnv lpt1("KT7150_LPT1", ports["LPT1"].Path());
  std::map<std::string, std::string> expected;
  ShowActive(&form);
  const QString caption = form.windowTitle();
  for (const TypedPort& port : kTypedPorts) {
    SCOPED_TRACE(std::string("typed \"") + port.typed + "\"" + (port.enter ? " and Enter" : "") +
                 (port.choose >= 0 ? ", then chose entry " + std::to_string(port.choose) : ""));
    std::vector<QString> captions;
    auto watch = QObject::connect(&form, &QWidget::windowTitleChanged,
                                  [&](const QString& title) { captions.push_back(title); });
    TypeAndPress(box, button, port);
    QObject::disconnect(watch);
    EXPECT_TRUE(button->hasFocus());
    EXPECT_EQ(box->currentText().toStdString(),
              port.choose >= 0 ? box->itemText(port.choose).toStdString() : port.typed);
    EXPECT_EQ(box->count(), 3);
    EXPECT_EQ(form.windowTitle().toStdString(), caption.toStdString());
    if (!port.prints) {
      EXPECT_TRUE(captions.empty());
      continue;
    }
    const bool serial = std::string(port.prints) != "LPT1";
    EXPECT_EQ(captions, (std::vector<QString>{serial ? kSerialBusyCaption : kParallelBusyCaption,
                                              caption}));
    std::string& sent = expected[port.prints];
    sent += WireReceipt(serial, behaviour, pitch, form.BodyText());
    EXPECT_EQ(ports[port.prints].Received(sent.size()), sent);
  }
  // Nothing more arrives on any port than the exact names sent.
  for (auto& [name, pty] : ports) EXPECT_EQ(pty.ReceivedSoon(), expected[name]) << name;
}

}  // namespace kt7150::test

// SPDX-License-Identifier: MIT
#pragma once

#include <QAbstractItemView>
#include <QAccessible>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/print_job.h"
#include "forms/forms.h"
#include "forms/job_queue.h"
#include "tests/support/test_support.h"

inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }

namespace kt7150::test {

// What every window test has: receipts in the code page they are checked in,
// and each message box answered and kept, with the caption that `captioned_`,
// when set, had at that moment.
class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    forms::SetMessageBoxHandler([this](const forms::MessageBoxRequest& box) {
      if (captioned_) captionAtBox_.push_back(captioned_->windowTitle());
      boxes_.push_back(box);
    });
  }
  void TearDown() override { forms::SetMessageBoxHandler(nullptr); }

  ScopedEnv codePage_{"KT7150_CODEPAGE", "WINDOWS-1252"};
  std::vector<forms::MessageBoxRequest> boxes_;
  const QWidget* captioned_ = nullptr;
  std::vector<QString> captionAtBox_;
};

// The window's own control that `w` is part of (a combo box for its line
// edit); null for none.
inline QWidget* ControlOf(QWidget* window, QWidget* w) {
  while (w && w->parentWidget() != window) w = w->parentWidget();
  return w;
}

// The window's own controls in the order Tab visits them; inner parts such as
// a combo box's line edit count as their control.
inline std::vector<QWidget*> TabOrder(QWidget* window) {
  std::vector<QWidget*> order;
  for (QWidget* w = window->nextInFocusChain(); w != window; w = w->nextInFocusChain()) {
    if (!(w->focusPolicy() & Qt::TabFocus)) continue;
    QWidget* control = ControlOf(window, w);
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

// The name of the control that has the focus.
inline QString FocusedControl(QWidget* window) {
  QWidget* control = ControlOf(window, QApplication::focusWidget());
  return control ? control->objectName() : QStringLiteral("(none)");
}

// Keys pressed, as a desktop delivers them, on the window: from each control
// of `order` Tab moves to the next and Shift+Tab to the one before, round the
// whole cycle, and the body editor takes no TAB for either; Ctrl+Tab types
// one into it.
template <typename Editor>
void CheckTabCycle(QWidget* window, const std::vector<QWidget*>& order, Editor* editor) {
  ASSERT_NO_FATAL_FAILURE(ShowActive(window));
  const QString text = editor->toPlainText();
  const size_t n = order.size();
  for (size_t i = 0; i < n; ++i) {
    for (bool forward : {true, false}) {
      SCOPED_TRACE((forward ? "Tab from " : "Shift+Tab from ") + order[i]->objectName().toStdString());
      order[i]->setFocus(Qt::OtherFocusReason);
      ASSERT_EQ(FocusedControl(window), order[i]->objectName());
      if (forward)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      else
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
      EXPECT_EQ(FocusedControl(window), order[(i + (forward ? 1 : n - 1)) % n]->objectName());
      EXPECT_EQ(editor->toPlainText(), text);
    }
  }
  editor->setFocus(Qt::OtherFocusReason);
  QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
  QTest::keyClick(editor, Qt::Key_Tab, Qt::ControlModifier);
  EXPECT_EQ(FocusedControl(window), editor->objectName());
  EXPECT_EQ(editor->toPlainText(), text + '\t');
  editor->setPlainText(text);
}

// The design's names, findable by name; a button's accessible name is its
// caption.
inline void CheckNames(QWidget* window, const std::vector<std::pair<const char*, QWidget*>>& controls) {
  EXPECT_EQ(window->objectName(), "Form1");
  for (const auto& [name, control] : controls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(window->findChildren<QWidget*>(name), QList<QWidget*>{control});
    if (auto* button = qobject_cast<QPushButton*>(control)) {
      EXPECT_EQ(button->accessibleName(), button->text());
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(button);
      ASSERT_NE(accessible, nullptr);
      EXPECT_EQ(accessible->text(QAccessible::Name), button->text());
    }
  }
}

// Handles the window's events until its print jobs are done and all they set
// or show has reached the window; the bound is only against a hang.
inline void WaitUntilIdle(const forms::JobQueue& jobs) {
  ASSERT_TRUE(QTest::qWaitFor([&] { return jobs.Idle(); }, 60000)) << "print jobs never ended";
}

// What an operator does with the port box before pressing a pitch button,
// and where the receipt then goes.
struct TypedPort {
  const char* typed;
  bool enter = false;            // Enter pressed in the box after typing
  int choose = -1;               // then this list entry chosen with the mouse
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
    // Offscreen, the closed list keeps the activation, which a window manager
    // gives back to the window before the operator's next click.
    QCoreApplication::processEvents();
    box->window()->activateWindow();
    ASSERT_TRUE(QTest::qWaitFor([&] { return QApplication::activeWindow() == box->window(); }));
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
    WaitUntilIdle(form.Jobs());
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
    EXPECT_EQ(captions, (std::vector<QString>{serial ? kSerialBusyCaption : kParallelBusyCaption, caption}));
    std::string& sent = expected[port.prints];
    sent += WireReceipt(serial, behaviour, pitch, form.BodyText());
    EXPECT_EQ(ports[port.prints].Received(sent.size()), sent);
  }
  // Nothing more arrives on any port than the exact names sent.
  for (auto& [name, pty] : ports) EXPECT_EQ(pty.ReceivedSoon(), expected[name]) << name;
}

// COM1 as a printer on a slow line: a pseudo-terminal read 4 KiB at a time
// with pauses. With Body() in the editor the job waits on the device for a
// second or two.
class SlowPrinter {
 public:
  SlowPrinter() { pty_.StartReading(4096, std::chrono::milliseconds(80)); }

  // 96 KiB of lines, several times what a pseudo-terminal holds.
  static QString Body() {
    QString body;
    for (int line = 0; line < 1536; ++line)
      body += QStringLiteral("%1 ").arg(line, 4, 10, QChar('0')) + QString(58, 'x') + '\n';
    return body;
  }

  // From a timer on the window's thread, calls `during` each time more of the
  // first `size` bytes has come while the job must be waiting on the reader:
  // it has filled the pseudo-terminal and has more to write than it holds.
  void Watch(size_t size, std::function<void()> during) {
    QObject::connect(&timer_, &QTimer::timeout, [this, size, during = std::move(during)] {
      const size_t received = pty_.Received(0, std::chrono::milliseconds(0)).size();
      if (received < kFilled || received + kFilled >= size) return;
      if (!progress_.empty() && progress_.back() == received) return;
      progress_.push_back(received);
      during();
    });
    timer_.start(10);
  }
  // The byte counts at which `during` ran.
  const std::vector<size_t>& Progress() const { return progress_; }
  Pty& Port() { return pty_; }

 private:
  // Well past the 20 KiB a Linux pseudo-terminal holds unread.
  static constexpr size_t kFilled = 32 * 1024;

  Pty pty_;
  ScopedEnv device_{"KT7150_COM1", pty_.Path()};
  QTimer timer_;
  std::vector<size_t> progress_;
};

// A long receipt to a slow printer: while the job waits on the device the
// window's thread goes on (a timer fires, the window repaints with the busy
// caption, the body can be edited), and a second press made then prints after
// the first receipt, with the body it was pressed with.
template <typename Form, typename Editor>
void CheckSlowJob(Form& form, QComboBox* box, Editor* editor, QPushButton* first, char firstPitch,
                  QPushButton* second, char secondPitch, const Behaviour& behaviour) {
  SlowPrinter printer;
  box->lineEdit()->setText("COM1");
  editor->setPlainText(SlowPrinter::Body());
  const std::string firstReceipt = WireReceipt(true, behaviour, firstPitch, form.BodyText());
  const std::string secondReceipt = WireReceipt(true, behaviour, secondPitch, "SECOND\r\n");
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  const QString caption = form.windowTitle();

  std::vector<QString> captions;
  QObject::connect(&form, &QWidget::windowTitleChanged,
                   [&](const QString& title) { captions.push_back(title); });
  std::vector<QString> captionsSeen;
  // The window's paint events once the job waits on the device.
  struct PaintCount : QObject {
    int count = 0;
    bool eventFilter(QObject*, QEvent* event) override {
      count += event->type() == QEvent::Paint;
      return false;
    }
  } paints;
  printer.Watch(firstReceipt.size(), [&] {
    captionsSeen.push_back(form.windowTitle());
    if (captionsSeen.size() == 1) {
      form.installEventFilter(&paints);
      editor->setPlainText("SECOND\n");
      second->click();
      editor->setPlainText("LATER\n");
    }
    form.update();
  });
  first->click();
  WaitUntilIdle(form.Jobs());
  form.removeEventFilter(&paints);

  EXPECT_GE(printer.Progress().size(), 3u) << "the window's thread stood still while the job waited";
  EXPECT_EQ(captionsSeen, std::vector<QString>(captionsSeen.size(), kSerialBusyCaption));
  EXPECT_GT(paints.count, 0);
  EXPECT_EQ(captions, (std::vector<QString>{kSerialBusyCaption, caption, kSerialBusyCaption, caption}));
  const std::string both = firstReceipt + secondReceipt;
  const std::string received = printer.Port().Received(both.size());
  EXPECT_EQ(received.size(), both.size());
  EXPECT_TRUE(received == both) << "not the first receipt and then the second";
}

}  // namespace kt7150::test

// SPDX-License-Identifier: MIT
#pragma once
// The input method a control names, switched on while the control has the
// focus, through the D-Bus interface of the desktop's input method
// framework: IBus, or Fcitx 5.

#include <QString>
#include <QWidget>

#include <memory>
#include <vector>

namespace forms {

struct InputMethodEngine {
  QString name;      // the framework's own: "chewing"
  QString longName;  // "Chewing"
};

// Zhuyin engines: libchewing's ("chewing" in IBus and in Fcitx 5) and
// libzhuyin's ("zhuyin"), which type Zhuyin (Bopomofo) as their main way,
// and any other whose name or long name says Zhuyin, Bopomofo or 注音.
bool IsZhuyin(const InputMethodEngine& engine);

// A framework as the switch sees it. Every call has a short deadline, so
// that a framework that does not answer keeps no window waiting.
class InputMethodFramework {
 public:
  virtual ~InputMethodFramework() = default;
  // The engines that can be switched to: those installed; under Fcitx 5,
  // those of the input method group in use.
  virtual std::vector<InputMethodEngine> Engines() = 0;
  // The engine in use; empty when there is none or it cannot be told.
  virtual QString Current() = 0;
  enum class Answer { Awaited, NotAwaited };
  virtual void Use(const QString& engine, Answer answer) = 0;
};

// IBus where its daemon answers (on IBUS_ADDRESS, or at the address its
// daemon writes for the display under the configuration folder), then
// Fcitx 5 where it is on the session bus; none where neither runs.
std::vector<std::unique_ptr<InputMethodFramework>> RunningFrameworks();

// While `control` has the focus, the input method `name` is switched on
// where an engine of that name is installed and is not the one in use, and
// the engine that was in use comes back when the focus leaves for a
// control that names none, or leaves the program. Only "注音" (Zhuyin) is
// known; with any other name nothing is switched.
void SwitchInputMethodWhileFocused(QWidget* control, const QString& name);

}  // namespace forms

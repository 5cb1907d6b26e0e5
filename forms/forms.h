// SPDX-License-Identifier: MIT
#pragma once
// What the windows need from the desktop beyond Qt's widgets: modal message
// boxes (with a seam that tests replace), the display of a failure that left
// an event handler, the port box, and editor text in the form the print job
// takes.

#include <QComboBox>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QString>

#include <exception>
#include <functional>
#include <string>

namespace forms {

struct MessageBoxRequest {
  QString title;
  QString text;
  QMessageBox::Icon icon = QMessageBox::NoIcon;
  // F1 in the box opens this file, when there is one.
  QString helpFile;
  int helpContext = 0;
  // Behind the box's "Show Details..." button, when there are any.
  QString details = {};
};

// Shows a modal box with one OK button, centred on the screen.
void ShowMessageBox(const MessageBoxRequest& request);

// Tests answer the boxes instead of a person; returns the handler it replaced.
using MessageBoxHandler = std::function<void(const MessageBoxRequest&)>;
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

// The executable's file name up to its first dot, every letter after the
// first in lower case and the first as it stands: "pitchdemo".
QString ApplicationTitle(const QString& executablePath);

// The standard display of a failure that left an event handler: its message
// with a full stop, an error icon, the application's title.
void ShowFailure(const std::exception& failure);

// Runs an event handler; a failure goes to ShowFailure instead of reaching
// Qt, and the window goes on working.
template <typename Handler>
void Guarded(Handler&& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    ShowFailure(e);
  }
}

// The window manager's frame round `window` as the window system tells it
// now; none before the frame is there. A widget's frameGeometry() keeps the
// frame it saw at its last move, and a frame that comes after that move
// stays unseen there.
QMargins Frame(const QWidget& window);

// Places `window` so that its frame, `frame` wide, covers `outer`.
void PlaceFrame(QWidget& window, const QMargins& frame, const QRect& outer);

// An editor's whole text as UTF-8 with CR LF line breaks; nothing else of
// the text is changed (a no-break space stays one).
std::string EditorText(const QTextDocument& document);

// The port box of both windows, its list still empty: an editable combo
// box whose text is exactly what was typed or chosen from the list: nothing
// completes, folds case, or swaps the text for a list entry on Enter or when
// the focus leaves.
QComboBox* MakePortBox(QWidget* parent);

// A push button whose caption wraps at word breaks when it is wider than
// the button, as the designs expect of their narrow buttons.
class WrappingButton final : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

// An editor of lines as they stand, with scroll bars, as the designs'
// multi-line editors behave in a dialog: Tab and Shift+Tab move to the next
// or previous control, Ctrl+Tab types a TAB.
class TextEditor final : public QPlainTextEdit {
 public:
  explicit TextEditor(QWidget* parent);

 protected:
  void keyPressEvent(QKeyEvent* event) override;

 private:
  void FitShapingToText();
};

inline std::string Utf8(const QString& text) { return text.toStdString(); }
inline QString FromUtf8(const std::string& text) { return QString::fromStdString(text); }

}  // namespace forms

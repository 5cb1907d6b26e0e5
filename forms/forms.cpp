// SPDX-License-Identifier: MIT
#include "forms/forms.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScreen>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>
#include <QWindow>

#include <algorithm>

namespace forms {
namespace {

// F1 in a box opens its help file; with none it does nothing.
class HelpKey final : public QObject {
 public:
  HelpKey(QObject* parent, QString helpFile) : QObject(parent), helpFile_(std::move(helpFile)) {}

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_F1) {
      if (!helpFile_.isEmpty()) QDesktopServices::openUrl(QUrl::fromLocalFile(helpFile_));
      return true;
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  QString helpFile_;
};

// Qt centres a box before the window manager has put a frame round it, so
// the frame stands off the centre. The frame comes some time after the box
// is shown, with no event of its own: from the show on, the box looks for
// it a few times a second, for ten seconds (a busy machine's window manager
// may be that slow), and centres the frame whenever it is new, so that a
// frame the window manager changes while setting the box up is centred as
// it ends. A box the user moves keeps its place. Without a window manager
// there is no frame, and Qt's centring stands.
class CentredFrame final : public QObject {
 public:
  explicit CentredFrame(QWidget* box) : QObject(box), box_(box) {
    timer_.setInterval(50);
    connect(&timer_, &QTimer::timeout, this, &CentredFrame::Centre);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    if (watched == box_ && event->type() == QEvent::Show && looks_ == 0) {
      timer_.start();
      Centre();
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  static constexpr int kLooks = 200;

  void Centre() {
    if (++looks_ >= kLooks) timer_.stop();
    const QMargins frame = Frame(*box_);
    if (frame.isNull() || frame == centred_) return;
    centred_ = frame;
    QRect outer(QPoint(), box_->size().grownBy(frame));
    outer.moveCenter(box_->screen()->availableGeometry().center());
    PlaceFrame(*box_, frame, outer);
  }

  QWidget* box_;
  QTimer timer_;
  int looks_ = 0;
  QMargins centred_;  // the frame the box was last centred with
};

// A box is as wide as its text: one that says only "Error " would squeeze
// its details, a path and its advice, into a narrow column that wraps and
// scrolls. The details get the width of their longest line, up to most of
// the screen.
void RoomForDetails(QMessageBox& box) {
  auto* details = box.findChild<QTextEdit*>();
  if (!details) return;
  int widest = 0;
  for (const QString& line : box.detailedText().split('\n'))
    widest = std::max(widest, details->fontMetrics().horizontalAdvance(line));
  const int margins = 2 * details->frameWidth() +
                      2 * static_cast<int>(details->document()->documentMargin()) +
                      details->style()->pixelMetric(QStyle::PM_ScrollBarExtent) + 4;
  const QScreen* screen = box.screen();
  const int most = screen ? screen->availableGeometry().width() * 3 / 4 : widest + margins;
  details->setMinimumWidth(std::min(widest + margins, most));
}

void ShowOnScreen(const MessageBoxRequest& request) {
  // No parent: the box centres itself on the screen.
  QMessageBox box(request.icon, request.title, request.text, QMessageBox::Ok);
  box.setDetailedText(request.details);
  RoomForDetails(box);
  box.installEventFilter(new HelpKey(&box, request.helpFile));
  box.installEventFilter(new CentredFrame(&box));
  box.exec();
}

MessageBoxHandler& Handler() {
  static MessageBoxHandler handler = ShowOnScreen;
  return handler;
}

}  // namespace

void ShowMessageBox(const MessageBoxRequest& request) { Handler()(request); }

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  return std::exchange(Handler(), handler ? std::move(handler) : ShowOnScreen);
}

QMargins Frame(const QWidget& window) {
  const QWindow* handle = window.windowHandle();
  return handle ? handle->frameMargins() : QMargins();
}

// Through the client area: QWidget::move() would place the frame by the
// frame the widget saw last, which may be none.
void PlaceFrame(QWidget& window, const QMargins& frame, const QRect& outer) {
  window.setGeometry(outer.marginsRemoved(frame));
}

QString ApplicationTitle(const QString& executablePath) {
  const QString name = QFileInfo(executablePath).fileName().section('.', 0, 0);
  const qsizetype first = !name.isEmpty() && name[0].isHighSurrogate() ? 2 : 1;
  return name.left(first) + name.mid(first).toLower();
}

void ShowFailure(const std::exception& failure) {
  QString text = QString::fromUtf8(failure.what());
  if (!text.endsWith('.')) text += '.';
  ShowMessageBox({QApplication::applicationName(), text, QMessageBox::Critical, {}, 0});
}

QComboBox* MakePortBox(QWidget* parent) {
  auto* box = new QComboBox(parent);
  box->setEditable(true);
  // The default completer matches without regard to case, and on focus out
  // the box then replaces "com1" with the entry "COM1"; the job must see
  // what was typed. Without a completer that matching is case-sensitive.
  box->setCompleter(nullptr);
  // Enter would otherwise add the text to the list or select a match.
  box->setInsertPolicy(QComboBox::NoInsert);
  return box;
}

void WrappingButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  option.text.clear();
  painter.drawControl(QStyle::CE_PushButton, option);
  QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
  painter.drawItemText(area, Qt::AlignCenter | Qt::TextWordWrap, palette(), isEnabled(), text(),
                       QPalette::ButtonText);
}

TextEditor::TextEditor(QWidget* parent) : QPlainTextEdit(parent) {
  setTabChangesFocus(true);
  setLineWrapMode(QPlainTextEdit::NoWrap);
  // Before the change is laid out.
  connect(document(), &QTextDocument::contentsChange, this, &TextEditor::FitShapingToText);
}

namespace {

// Shaping is most of the cost of laying a line out, and Qt lays a line out
// whole however little of it is seen: a line of a million letters took half
// a second to shape. Up to this length a line is shaped in a few
// milliseconds; a text with a longer one is drawn unshaped where its script
// allows (Latin, Chinese: the same glyphs, no kerning pairs or ligatures).
constexpr qsizetype kLongestLineShaped = 32768;

qsizetype LongestLine(const QTextDocument& document) {
  qsizetype longest = 0;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next())
    longest = std::max<qsizetype>(longest, block.length() - 1);
  return longest;
}

}  // namespace

void TextEditor::FitShapingToText() {
  const bool shaped = LongestLine(*document()) <= kLongestLineShaped;
  if (((font().styleStrategy() & QFont::PreferNoShaping) == 0) != shaped) {
    QFont fitted = font();
    fitted.setStyleStrategy(QFont::StyleStrategy(shaped ? fitted.styleStrategy() & ~QFont::PreferNoShaping
                                                        : fitted.styleStrategy() | QFont::PreferNoShaping));
    setFont(fitted);
  }
}

void TextEditor::keyPressEvent(QKeyEvent* event) {
  // Qt takes no text typed with Ctrl, a TAB included.
  if (event->key() == Qt::Key_Tab && event->modifiers() == Qt::ControlModifier && !isReadOnly()) {
    insertPlainText(QStringLiteral("\t"));
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

std::string EditorText(const QTextDocument& document) {
  // toPlainText() would turn no-break spaces into spaces; the raw text keeps
  // them and marks line breaks as separators.
  QString text = document.toRawText();
  text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
  text.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
  return Utf8(text);
}

}  // namespace forms

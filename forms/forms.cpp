// SPDX-License-Identifier: MIT
#include "forms/forms.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFileInfo>
#include <QKeyEvent>
#include <QResizeEvent>
#include <QScopedValueRollback>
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

BodyEditor::BodyEditor(QWidget* parent) : QPlainTextEdit(parent) {
  setTabChangesFocus(true);
  // Before the change is laid out, which laid out the wrong way could take
  // minutes.
  connect(document(), &QTextDocument::contentsChange, this, &BodyEditor::FitLayoutToText);
}

namespace {

// Qt's break at a word or else anywhere measures, for each line it breaks a
// word into, the rest of that word: a word of a million letters took more
// than a minute to lay out. A word this long is broken anywhere whichever
// way; past it, the editor breaks lines anywhere, which costs no more than
// a line's letters, and a text with no such word wraps at words again.
constexpr qsizetype kLongestWordWrappedAtWords = 1000;

// Shaping is most of the cost of laying a line out, and Qt lays a line out
// whole however little of it is seen: a line of a million letters took half
// a second to shape. Up to this length a line is shaped in a few
// milliseconds; a text with a longer one is drawn unshaped where its script
// allows (Latin, Chinese: the same glyphs, no kerning pairs or ligatures).
constexpr qsizetype kLongestLineShaped = 32768;

// The longest word and the longest line of a text.
struct LongestRuns {
  qsizetype word = 0;
  qsizetype line = 0;
};

// The separators that end a paragraph of QTextDocument::setPlainText.
bool EndsAParagraph(QChar c) { return c == u'\n' || c == u'\r' || c == QChar::ParagraphSeparator; }

LongestRuns Measure(QStringView text) {
  LongestRuns longest;
  qsizetype word = 0;
  qsizetype line = 0;
  for (const QChar c : text) {
    word = c.isSpace() ? 0 : word + 1;
    line = EndsAParagraph(c) ? 0 : line + 1;
    longest.word = std::max(longest.word, word);
    longest.line = std::max(longest.line, line);
  }
  return longest;
}

LongestRuns Measure(const QTextDocument& document) {
  LongestRuns longest;
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    const LongestRuns runs = Measure(block.text());
    longest.word = std::max(longest.word, runs.word);
    longest.line = std::max(longest.line, runs.line);
  }
  return longest;
}

}  // namespace

void BodyEditor::WrapWords() {
  setLineWrapMode(QPlainTextEdit::WidgetWidth);
  wrapsWords_ = true;
  FitLayoutToText();
}

void BodyEditor::SetText(const QString& text) {
  // Fitted once the text is in, the change of layout would lay the whole text
  // out inside the change, and the change again after it. The setter's
  // clearing is a change too, of an empty text, which would fit the layout
  // to that.
  const LongestRuns longest = Measure(text);
  FitLayoutTo(longest.word, longest.line);
  const QScopedValueRollback fittedAhead(fittedAhead_, true);
  // Straight into the document: the editor's own setter lays a long line out
  // once more to select it.
  document()->setPlainText(text);
}

void BodyEditor::FitLayoutToText() {
  if (fittedAhead_) return;
  const LongestRuns longest = Measure(*document());
  FitLayoutTo(longest.word, longest.line);
}

void BodyEditor::FitLayoutTo(qsizetype longestWord, qsizetype longestLine) {
  if (wrapsWords_) {
    const QTextOption::WrapMode mode = longestWord > kLongestWordWrappedAtWords
                                           ? QTextOption::WrapAnywhere
                                           : QTextOption::WrapAtWordBoundaryOrAnywhere;
    if (wordWrapMode() != mode) setWordWrapMode(mode);
  }
  const bool shaped = longestLine <= kLongestLineShaped;
  if (((font().styleStrategy() & QFont::PreferNoShaping) == 0) != shaped) {
    QFont fitted = font();
    fitted.setStyleStrategy(QFont::StyleStrategy(shaped ? fitted.styleStrategy() & ~QFont::PreferNoShaping
                                                        : fitted.styleStrategy() | QFont::PreferNoShaping));
    setFont(fitted);
  }
}

// Qt sends a hidden editor its size only when it is shown: a text set before
// was laid out for a default width, then again at the show, and a body of a
// million letters in one line took a second each time. The frame places the
// viewport on its resize; the text follows the viewport's.
void BodyEditor::TakeItsSize() {
  ensurePolished();
  QResizeEvent frame(size(), QSize());
  QCoreApplication::sendEvent(this, &frame);
  QResizeEvent text(viewport()->size(), QSize());
  QCoreApplication::sendEvent(viewport(), &text);
}

void BodyEditor::resizeEvent(QResizeEvent* event) {
  // The show's resize names no former size, so Qt would lay the whole text
  // out again for the width it is laid out for already.
  if (!event->oldSize().isValid() && viewport()->width() == laidOutWidth_) {
    QResizeEvent sameWidth(event->size(), QSize(event->size().width(), -1));
    QPlainTextEdit::resizeEvent(&sameWidth);
    return;
  }
  QPlainTextEdit::resizeEvent(event);
  laidOutWidth_ = viewport()->width();
}

void BodyEditor::keyPressEvent(QKeyEvent* event) {
  // Qt takes no text typed with Ctrl, a TAB included.
  if (event->key() == Qt::Key_Tab && event->modifiers() == Qt::ControlModifier && !isReadOnly()) {
    insertPlainText(QStringLiteral("\t"));
    return;
  }
  QPlainTextEdit::keyPressEvent(event);
}

std::string EditorText(const QPlainTextEdit& editor) {
  // toPlainText() would turn no-break spaces into spaces; the raw text keeps
  // them and marks line breaks as separators.
  QString text = editor.document()->toRawText();
  text.replace(QChar::ParagraphSeparator, QStringLiteral("\r\n"));
  text.replace(QChar::LineSeparator, QStringLiteral("\r\n"));
  return Utf8(text);
}

}  // namespace forms

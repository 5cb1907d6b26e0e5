// SPDX-License-Identifier: MIT
#pragma once
// The body editor whose lines wrap at its width: a view of a QTextDocument
// (the text, editing, undo) that lays a paragraph out in pieces and only as
// far down as it is shown or asked for.

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QClipboard>
#include <QTextCursor>
#include <QTextLayout>
#include <QTextOption>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

class QDropEvent;
class QMimeData;
class QTextDocument;

namespace forms {

// Lines wrap at the editor's width, at word breaks; a word longer than a
// line is broken too, since with no scroll bar its end could not be seen.
// As the designs' multi-line editors behave in a dialog, Tab and Shift+Tab
// move to the next or previous control, Ctrl+Tab types a TAB.
//
// Qt lays a paragraph out whole, whatever little of it is shown: a body of
// one line of a million letters took a third of a second to show and as
// long again for each key typed into it. Here a paragraph is laid out in
// pieces of a few thousand letters, each starting where the lines of the
// one before it ended, so its lines are the ones a layout of the whole
// paragraph would have.
class BodyEditor final : public QAbstractScrollArea {
 public:
  explicit BodyEditor(QWidget* parent);
  ~BodyEditor() override;

  QTextDocument* document() const { return document_; }
  QString toPlainText() const;
  // The whole text, with nothing to undo, the caret at its start.
  void setPlainText(const QString& text);
  QTextCursor textCursor() const { return cursor_; }
  // Moves the caret (and selection) to `cursor`'s, shown.
  void setTextCursor(const QTextCursor& cursor);
  QTextOption::WrapMode wordWrapMode() const { return option_.wrapMode(); }

  // A line as shown: where it starts in its paragraph, its letters and its
  // width.
  struct Line {
    int start = 0;
    int length = 0;
    qreal width = 0;
  };
  // Every line of a paragraph at the editor's width (the whole paragraph is
  // laid out for it).
  std::vector<Line> LinesOf(int paragraph);

  QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

 protected:
  bool event(QEvent* event) override;
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void inputMethodEvent(QInputMethodEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dragMoveEvent(QDragMoveEvent* event) override;
  void dragLeaveEvent(QDragLeaveEvent* event) override;
  void dropEvent(QDropEvent* event) override;
  void wheelEvent(QWheelEvent* event) override;
  void contextMenuEvent(QContextMenuEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void timerEvent(QTimerEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  friend class BodyEditorAccessible;
  struct Piece;
  struct Paragraph;
  // A line of the view: its paragraph, its piece, its line in the piece.
  struct LineAt {
    int paragraph = 0;
    int piece = 0;
    int line = 0;
    friend auto operator<=>(const LineAt&, const LineAt&) = default;
  };
  struct Preedit {
    int position = -1;  // in the document; none when negative
    QString text;
    int caret = 0;
    bool caretHidden = false;
    QList<QTextLayout::FormatRange> formats;  // from the preedit's start
  };

  Paragraph& ParagraphAt(int number);
  const Piece* PieceAt(int paragraph, int index);
  void LayNextPiece(int number, Paragraph& paragraph);
  void Forget(int position, int removed, int added);
  void ForgetFrom(int paragraph, int inParagraph);
  void ForgetLayout();

  LineAt LineOf(int position);
  std::optional<LineAt> Next(LineAt line);
  std::optional<LineAt> Previous(LineAt line);
  QTextLine TextLine(LineAt line);
  qreal Height(LineAt line);
  int Start(LineAt line);
  int End(LineAt line);
  int PositionInLine(LineAt line, qreal x);
  qreal CaretX(int position);
  QRectF CaretRect(int position);
  LineAt Top();
  qreal TopY(LineAt top) const;
  int PositionAt(QPointF point);

  int Letter(int position, int step);
  int Word(int position, int step);
  int Sideways(int position, int step, int forward);
  int Moved(int motion, int position);
  bool Edit(QKeyEvent* event);
  bool Change(QKeyEvent* event);
  bool Move(QKeyEvent* event);
  void Insert(const QString& text);
  void Paste(QClipboard::Mode mode);
  QMimeData* Copied() const;
  void CopyTo(QClipboard::Mode mode) const;
  std::pair<int, int> WordAround(int position);
  void SelectTo(int position);
  void Select(int anchor, int position);
  void Drag();
  bool OntoOwnSelection(const QDropEvent& event, int position) const;

  void ScrollLines(int lines);
  // Whether the lines from `top` down reach the view's bottom.
  bool Fills(LineAt top);
  void ShowCaret();
  void Changed();
  void RestartBlinking();

  QTextDocument* document_;
  QTextCursor cursor_;
  QTextOption option_;
  std::vector<Paragraph> paragraphs_;
  int topPosition_ = 0;   // where the top line starts
  qreal caretGoal_ = -1;  // the x that Up and Down keep
  int wheelTurned_ = 0;   // a wheel's turn not yet a line, times the lines a notch scrolls
  Preedit preedit_;
  bool caretShown_ = false;
  int laidOutWidth_ = -1;
  QBasicTimer blink_;
  QBasicTimer dragScroll_;
  QBasicTimer tripleClick_;  // after a double click, while a third click counts
  QPoint tripleClickAt_;
  QPoint dragPoint_;
  bool selecting_ = false;
  std::optional<std::pair<int, int>> doubleClicked_;  // the word, while the button is held
  std::optional<QPoint> dragFrom_;                    // a press in the selection, which may start a drag
  int dropAt_ = -1;                                   // where dragged text would go
};

}  // namespace forms

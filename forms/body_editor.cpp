// SPDX-License-Identifier: MIT
#include "forms/body_editor.h"

#include <QAbstractTextDocumentLayout>
#include <QAccessibleWidget>
#include <QApplication>
#include <QDrag>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QStyle>
#include <QStyleHints>
#include <QTextBlock>
#include <QTextBoundaryFinder>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QtMath>

#include <algorithm>
#include <functional>

namespace forms {
namespace {

// Letters laid out at a time: some forty lines at the designs' widths, a
// millisecond or two.
constexpr int kPieceLetters = 4096;

// Text the input method is told round the caret, either way: a paragraph
// can be a million letters.
constexpr int kSurroundingLetters = 1024;

// Where Ctrl+Left and Ctrl+Right stop, as in Qt's own editors.
bool IsWordSeparator(QChar c) { return QStringView(u".,?!@#$:;-<>[](){}=/+%&^*'\"`~|\\").contains(c); }

// The kinds of character that Word and WordAround group into runs.
enum class WordPart { kSpace, kSeparator, kLetters };

// Whitespace is checked first, then the separator list; any other character, digits included,
// counts as a letter.
WordPart PartOf(QChar c) {
  if (c.isSpace()) return WordPart::kSpace;
  return IsWordSeparator(c) ? WordPart::kSeparator : WordPart::kLetters;
}

// The caret motions. Moved takes one as an int and turns it into a target position.
enum class Motion {
  kLeft,
  kRight,
  kWordLeft,
  kWordRight,
  kUp,
  kDown,
  kLineStart,
  kLineEnd,
  kParagraphStart,
  kParagraphEnd,
  kStart,
  kEnd,
  kPageUp,
  kPageDown,
};

// A standard key sequence tied to a motion, and whether it moves the caret or extends the
// selection.
struct MotionKey {
  QKeySequence::StandardKey key;
  Motion motion;
  QTextCursor::MoveMode mode;
};

constexpr auto kMove = QTextCursor::MoveAnchor;
constexpr auto kSelect = QTextCursor::KeepAnchor;

// Each motion appears twice, once moving and once selecting. Move walks this table in order and
// acts on the first match, and event() uses it to claim these keys against shortcuts.
const MotionKey kMotionKeys[] = {
    {QKeySequence::MoveToPreviousChar, Motion::kLeft, kMove},
    {QKeySequence::SelectPreviousChar, Motion::kLeft, kSelect},
    {QKeySequence::MoveToNextChar, Motion::kRight, kMove},
    {QKeySequence::SelectNextChar, Motion::kRight, kSelect},
    {QKeySequence::MoveToPreviousWord, Motion::kWordLeft, kMove},
    {QKeySequence::SelectPreviousWord, Motion::kWordLeft, kSelect},
    {QKeySequence::MoveToNextWord, Motion::kWordRight, kMove},
    {QKeySequence::SelectNextWord, Motion::kWordRight, kSelect},
    {QKeySequence::MoveToPreviousLine, Motion::kUp, kMove},
    {QKeySequence::SelectPreviousLine, Motion::kUp, kSelect},
    {QKeySequence::MoveToNextLine, Motion::kDown, kMove},
    {QKeySequence::SelectNextLine, Motion::kDown, kSelect},
    {QKeySequence::MoveToStartOfLine, Motion::kLineStart, kMove},
    {QKeySequence::SelectStartOfLine, Motion::kLineStart, kSelect},
    {QKeySequence::MoveToEndOfLine, Motion::kLineEnd, kMove},
    {QKeySequence::SelectEndOfLine, Motion::kLineEnd, kSelect},
    {QKeySequence::MoveToStartOfBlock, Motion::kParagraphStart, kMove},
    {QKeySequence::SelectStartOfBlock, Motion::kParagraphStart, kSelect},
    {QKeySequence::MoveToEndOfBlock, Motion::kParagraphEnd, kMove},
    {QKeySequence::SelectEndOfBlock, Motion::kParagraphEnd, kSelect},
    {QKeySequence::MoveToStartOfDocument, Motion::kStart, kMove},
    {QKeySequence::SelectStartOfDocument, Motion::kStart, kSelect},
    {QKeySequence::MoveToEndOfDocument, Motion::kEnd, kMove},
    {QKeySequence::SelectEndOfDocument, Motion::kEnd, kSelect},
    {QKeySequence::MoveToPreviousPage, Motion::kPageUp, kMove},
    {QKeySequence::SelectPreviousPage, Motion::kPageUp, kSelect},
    {QKeySequence::MoveToNextPage, Motion::kPageDown, kMove},
    {QKeySequence::SelectNextPage, Motion::kPageDown, kSelect},
};

// The editing keys, besides text typed.
const QKeySequence::StandardKey kEditKeys[] = {
    QKeySequence::Undo,
    QKeySequence::Redo,
    QKeySequence::Cut,
    QKeySequence::Copy,
    QKeySequence::Paste,
    QKeySequence::Delete,
    QKeySequence::Backspace,
    QKeySequence::DeleteStartOfWord,
    QKeySequence::DeleteEndOfWord,
    QKeySequence::DeleteEndOfLine,
    QKeySequence::DeleteCompleteLine,
    QKeySequence::InsertParagraphSeparator,
    QKeySequence::InsertLineSeparator,
    QKeySequence::SelectAll,
};

// Only Ctrl+Tab with no other modifier inserts a tab. Plain Tab is not typed, because IsTyped
// rejects control characters, so it goes on to the base class.
bool IsCtrlTab(const QKeyEvent& event) {
  return event.key() == Qt::Key_Tab && event.modifiers() == Qt::ControlModifier;
}

// Text a key types, by the rules of Qt's editors: a letter outside the
// first plane too (two code units), a private one, and the marks of writing
// direction and joining, which some keyboards type with Ctrl+Shift; AltGr
// may come as Ctrl+Alt.
bool IsTyped(const QKeyEvent& event) {
  const QString text = event.text();
  if (text.isEmpty()) return false;
  // A surrogate pair is combined so that the category checks below see the whole letter, not one
  // half of it.
  const char32_t letter = text.size() > 1 && text[0].isHighSurrogate() && text[1].isLowSurrogate()
                              ? QChar::surrogateToUcs4(text[0], text[1])
                              : text[0].unicode();
  // Format characters count as typed whatever the modifiers are, so the Ctrl+Shift marks of
  // writing direction and joining still get through.
  if (QChar::category(letter) == QChar::Other_Format) return true;
  const Qt::KeyboardModifiers modifiers = event.modifiers();
  // Text that comes with Ctrl or Ctrl+Shift alone is a shortcut, not typing; Ctrl+Alt passes on to
  // the checks below, so AltGr still types.
  if (modifiers == Qt::ControlModifier || modifiers == (Qt::ControlModifier | Qt::ShiftModifier))
    return false;
  return QChar::isPrint(letter) || QChar::category(letter) == QChar::Other_PrivateUse;
}

// Qt tells a document's changes only to its layout; this one hands them on
// and lays nothing out, which the editor does.
class ChangesOnly final : public QAbstractTextDocumentLayout {
 public:
  // The callback gets the arguments of documentChanged: the position of the change, the characters
  // removed and the characters added.
  ChangesOnly(QTextDocument* document, std::function<void(int, int, int)> changed)
      : QAbstractTextDocumentLayout(document), changed_(std::move(changed)) {}

  // The geometry methods report nothing, because BodyEditor draws and hit-tests with its own
  // pieces and never asks this layout.
  void draw(QPainter*, const PaintContext&) override {}
  int hitTest(const QPointF&, Qt::HitTestAccuracy) const override { return -1; }
  int pageCount() const override { return 1; }
  QSizeF documentSize() const override { return {}; }
  QRectF frameBoundingRect(QTextFrame*) const override { return {}; }
  QRectF blockBoundingRect(const QTextBlock&) const override { return {}; }

 protected:
  void documentChanged(int from, int removed, int added) override { changed_(from, removed, added); }

 private:
  std::function<void(int, int, int)> changed_;
};

// The leading is already in line.height(), since LayNextPiece turns it on; only a negative leading
// is subtracted, rounded up. Example: height 18.4 and leading -1.5 give 18.4 + qCeil(-1.5) = 17.4.
qreal HeightOf(const QTextLine& line) {
  // As Qt's plain text layout stacks its lines.
  return line.height() + (line.leading() < 0 ? qCeil(line.leading()) : 0);
}

}  // namespace

// Laid out from `start` of its paragraph over a window of its text; the
// layout's lines past `lines` are the next piece's.
struct BodyEditor::Piece {
  // Offset in the paragraph where this piece's window of text begins.
  int start = 0;
  int end = 0;  // where the next piece starts; the paragraph's length for its last
  // The lines kept as this piece's own. The layout can hold more; those are laid out again as the
  // next piece.
  int lines = 0;
  // The y of the first line not kept, or the full stacked height for the last piece. Paint draws
  // the next piece at this distance below the current one.
  qreal height = 0;
  int preedit = -1;  // where in the paragraph the preedit is laid out with it, if it is
  // Length of the preedit string inserted into this layout at preedit.
  int preeditLength = 0;
  std::unique_ptr<QTextLayout> layout;

  // Paragraph offset to layout offset: offsets after the preedit move by its length, and the
  // preedit's own offset stays in front of it. Example: with start 0, preedit 5 and length 3,
  // paragraph 7 maps to layout 10 and paragraph 5 maps to 5.
  int ToLayout(int inParagraph) const {
    const int at = inParagraph - start;
    return preedit >= 0 && inParagraph > preedit ? at + preeditLength : at;
  }
  // The inverse of ToLayout: a layout offset inside the preedit maps to the preedit's position.
  // With the same numbers, layout 6, 7 and 8 all map to 5, and layout 10 maps to 7.
  int ToParagraph(int inLayout) const {
    if (preedit < 0 || inLayout <= preedit - start) return start + inLayout;
    return inLayout >= preedit - start + preeditLength ? start + inLayout - preeditLength : preedit;
  }
  // The last piece also holds the paragraph's end, so the position after the last letter, or in an
  // empty paragraph, always belongs to a piece.
  bool Holds(int inParagraph, int paragraphLength) const {
    return start <= inParagraph && (inParagraph < end || end == paragraphLength);
  }
};

struct BodyEditor::Paragraph {
  // The block's text, read on first use by ParagraphAt and then patched in place by Forget while
  // textRead stays true.
  QString text;
  bool textRead = false;
  // Its first strong letter's, as one layout of it would take; each piece
  // on its own would take its own first.
  Qt::LayoutDirection direction = Qt::LayoutDirectionAuto;
  // Laid out in order from offset 0 on demand by PieceAt; whole is set once the last piece, which
  // ends at the text's length, has been added.
  std::vector<Piece> pieces;
  bool whole = false;

  // Every piece was laid out with the old direction, so a change of direction drops all of them.
  // Empty text takes Auto.
  void FollowDirection() {
    const Qt::LayoutDirection now = text.isEmpty()         ? Qt::LayoutDirectionAuto
                                    : text.isRightToLeft() ? Qt::RightToLeft
                                                           : Qt::LeftToRight;
    if (now == direction) return;
    direction = now;
    pieces.clear();
    whole = false;
  }
};

// What a screen reader is told of the editor, as of Qt's own editors: its
// text, caret and selection, and where its letters are.
class BodyEditorAccessible final : public QAccessibleWidget,
                                   public QAccessibleTextInterface,
                                   public QAccessibleEditableTextInterface {
 public:
  // Created by AccessibleBodyEditor, the factory the constructor installs, for each BodyEditor.
  explicit BodyEditorAccessible(BodyEditor* editor) : QAccessibleWidget(editor, QAccessible::EditableText) {}

  // Hands out the two text interfaces this class implements; any other type goes to the widget's
  // own.
  void* interface_cast(QAccessible::InterfaceType type) override {
    if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
    if (type == QAccessible::EditableTextInterface)
      return static_cast<QAccessibleEditableTextInterface*>(this);
    return QAccessibleWidget::interface_cast(type);
  }
  QAccessible::State state() const override {
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = true;
    state.multiLine = true;
    state.selectableText = true;
    return state;
  }
  // The Value is the whole plain text; every other kind comes from the widget.
  QString text(QAccessible::Text kind) const override {
    return kind == QAccessible::Value ? Editor()->toPlainText() : QAccessibleWidget::text(kind);
  }

  // There is only ever selection 0, and only while the caret has a selection; in every other case
  // both ends are 0.
  void selection(int index, int* start, int* end) const override {
    const QTextCursor& cursor = Editor()->cursor_;
    *start = index == 0 && cursor.hasSelection() ? cursor.selectionStart() : 0;
    *end = index == 0 && cursor.hasSelection() ? cursor.selectionEnd() : 0;
  }
  int selectionCount() const override { return Editor()->cursor_.hasSelection() ? 1 : 0; }
  void addSelection(int start, int end) override { setSelection(0, start, end); }
  // Removing the selection collapses it to the caret.
  void removeSelection(int) override { setCursorPosition(cursorPosition()); }
  void setSelection(int, int start, int end) override { Editor()->Select(start, end); }
  int cursorPosition() const override { return Editor()->cursor_.position(); }
  void setCursorPosition(int position) override { Editor()->Select(position, position); }
  // Both ends are clamped to the text; paragraph separators come back as newlines.
  QString text(int start, int end) const override {
    QTextCursor cursor(Editor()->document_);
    cursor.setPosition(Bounded(start));
    cursor.setPosition(Bounded(end), QTextCursor::KeepAnchor);
    return cursor.selectedText().replace(QChar::ParagraphSeparator, u'\n');
  }
  // The document counts one character more than its text, the separator that closes it.
  int characterCount() const override { return Editor()->document_->characterCount() - 1; }
  // A letter's box runs from its caret to the next caret when both are on the same row and the
  // next lies to the right; otherwise it stays one pixel wide. The box is mapped from the viewport
  // to global coordinates.
  QRect characterRect(int offset) const override {
    BodyEditor* editor = Editor();
    QRectF letter = editor->CaretRect(Bounded(offset));
    const QRectF next = editor->CaretRect(Bounded(offset + 1));
    if (next.top() == letter.top() && next.left() > letter.left()) letter.setRight(next.left());
    return QRect(editor->viewport()->mapToGlobal(letter.topLeft().toPoint()), letter.size().toSize());
  }
  int offsetAtPoint(const QPoint& point) const override {
    BodyEditor* editor = Editor();
    return editor->PositionAt(editor->viewport()->mapFromGlobal(point));
  }
  // The caret is moved only so that ShowCaret scrolls to it, then put back, so scrolling leaves
  // the selection as it was.
  void scrollToSubstring(int start, int) override {
    BodyEditor* editor = Editor();
    const QTextCursor caret = editor->cursor_;
    editor->cursor_.setPosition(Bounded(start));
    editor->ShowCaret();
    editor->cursor_ = caret;
    editor->viewport()->update();
  }
  // No text attributes are reported; the range is empty, at the offset.
  QString attributes(int offset, int* start, int* end) const override {
    *start = *end = offset;
    return {};
  }

  void deleteText(int start, int end) override { replaceText(start, end, {}); }
  void insertText(int offset, const QString& text) override { replaceText(offset, offset, text); }
  // Edits go through a cursor of their own, so the editor's caret is left alone; the change still
  // reaches Forget through the document's layout.
  void replaceText(int start, int end, const QString& text) override {
    QTextCursor cursor(Editor()->document_);
    cursor.setPosition(Bounded(start));
    cursor.setPosition(Bounded(end), QTextCursor::KeepAnchor);
    cursor.insertText(text);
  }

 private:
  BodyEditor* Editor() const { return static_cast<BodyEditor*>(widget()); }
  int Bounded(int offset) const { return std::clamp(offset, 0, characterCount()); }
};

namespace {

// Makes an interface only for BodyEditor objects. It returns nullptr for any other object, so Qt
// goes on to its other factories.
QAccessibleInterface* AccessibleBodyEditor(const QString&, QObject* object) {
  auto* editor = dynamic_cast<BodyEditor*>(object);
  return editor ? new BodyEditorAccessible(editor) : nullptr;
}

}  // namespace

BodyEditor::BodyEditor(QWidget* parent) : QAbstractScrollArea(parent), document_(new QTextDocument(this)) {
  cursor_ = QTextCursor(document_);
  option_.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  // One paragraph entry, to match the single block of an empty document; paragraphs_ must always
  // have one entry per block.
  paragraphs_.resize(1);
  // The document takes ownership of the layout, and from then on every edit calls Forget, which
  // keeps the cached paragraphs in step with the text.
  document_->setDocumentLayout(
      new ChangesOnly(document_, [this](int from, int removed, int added) { Forget(from, removed, added); }));
  setFocusPolicy(Qt::StrongFocus);
  setAttribute(Qt::WA_InputMethodEnabled);
  setInputMethodHints(Qt::ImhMultiLine);
  // The scroll bars stay off; ScrollLines and ShowCaret scroll by moving topPosition_ instead.
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  viewport()->setCursor(Qt::IBeamCursor);
  viewport()->setAcceptDrops(true);
  // The static local installs the accessibility factory once per process, when the first editor is
  // built.
  static const bool accessible = (QAccessible::installFactory(AccessibleBodyEditor), true);
  Q_UNUSED(accessible);
}

// Both ends are clamped to 0 through characterCount() - 1. The vertical goal is dropped, and
// Changed scrolls to the caret and repaints.
void BodyEditor::Select(int anchor, int position) {
  const int last = document_->characterCount() - 1;
  cursor_.setPosition(std::clamp(anchor, 0, last));
  cursor_.setPosition(std::clamp(position, 0, last), QTextCursor::KeepAnchor);
  caretGoal_ = -1;
  Changed();
}

BodyEditor::~BodyEditor() = default;

QString BodyEditor::toPlainText() const { return document_->toPlainText(); }

// The preedit is cleared first, so that Forget, which runs on the document's change notice, has
// none to move. The caret and the view then return to the start.
void BodyEditor::setPlainText(const QString& text) {
  preedit_ = {};
  document_->setPlainText(text);
  cursor_ = QTextCursor(document_);
  topPosition_ = 0;
  caretGoal_ = -1;
  viewport()->update();
}

void BodyEditor::setTextCursor(const QTextCursor& cursor) { Select(cursor.anchor(), cursor.position()); }

// Every line of the paragraph as its paragraph offset, length and natural width. All of its pieces
// are laid out to get them. Offsets are mapped back through ToParagraph, so the lengths count
// document text and not the preedit.
std::vector<BodyEditor::Line> BodyEditor::LinesOf(int paragraph) {
  std::vector<Line> lines;
  for (int index = 0; const Piece* piece = PieceAt(paragraph, index); ++index) {
    for (int i = 0; i < piece->lines; ++i) {
      const QTextLine line = piece->layout->lineAt(i);
      const int start = piece->ToParagraph(line.textStart());
      lines.push_back(
          {start, piece->ToParagraph(line.textStart() + line.textLength()) - start, line.naturalTextWidth()});
    }
  }
  return lines;
}

// Reads the block's text on first use and sets its direction from it. The number must be below
// paragraphs_.size().
BodyEditor::Paragraph& BodyEditor::ParagraphAt(int number) {
  Paragraph& paragraph = paragraphs_[number];
  if (!paragraph.textRead) {
    paragraph.text = document_->findBlockByNumber(number).text();
    paragraph.textRead = true;
    paragraph.FollowDirection();
  }
  return paragraph;
}

// Lays out pieces one after another until the one at index exists or the paragraph is whole;
// returns nullptr for an index past the last piece.
const BodyEditor::Piece* BodyEditor::PieceAt(int number, int index) {
  Paragraph& paragraph = ParagraphAt(number);
  while (static_cast<int>(paragraph.pieces.size()) <= index && !paragraph.whole)
    LayNextPiece(number, paragraph);
  return index < static_cast<int>(paragraph.pieces.size()) ? &paragraph.pieces[index] : nullptr;
}

void BodyEditor::LayNextPiece(int number, Paragraph& paragraph) {
  const QString& text = paragraph.text;
  const int length = static_cast<int>(text.size());
  // Each piece begins where the kept lines of the previous piece end.
  const int start = paragraph.pieces.empty() ? 0 : paragraph.pieces.back().end;
  const qreal margin = document_->documentMargin();
  // At least one pixel wide, so a viewport narrower than its margins still lays out.
  const qreal width = std::max<qreal>(1, viewport()->width() - 2 * margin);
  const QTextBlock block = document_->findBlockByNumber(number);
  // The preedit's offset in this paragraph, or -1 when it is not in it.
  const int preedit =
      preedit_.position >= 0 && block.contains(preedit_.position) ? preedit_.position - block.position() : -1;
  // When no line can be kept, the window doubles and the piece is laid out again. Example: if 4096
  // letters make just one line, dropping that line leaves none, so 8192 letters are tried next.
  for (int window = kPieceLetters;; window *= 2) {
    int end = std::min(length, start + window);
    // The window never ends between the two halves of a surrogate pair.
    if (end < length && text[end].isLowSurrogate()) ++end;
    // A window that reaches the paragraph's end is the last piece, and every one of its lines is
    // kept.
    const bool last = end == length;
    Piece piece;
    piece.start = start;
    piece.layout = std::make_unique<QTextLayout>(text.mid(start, end - start), font());
    QTextOption option = option_;
    option.setTextDirection(paragraph.direction);
    piece.layout->setTextOption(option);
    // The preedit goes into the piece whose window holds its position, or into the last piece when
    // it stands at the paragraph's end.
    if (preedit >= start && (preedit < end || last)) {
      piece.preedit = preedit;
      piece.preeditLength = static_cast<int>(preedit_.text.size());
      piece.layout->setPreeditArea(preedit - start, preedit_.text);
      QList<QTextLayout::FormatRange> formats = preedit_.formats;
      // The input method gives formats relative to the preedit; here they are moved to layout
      // offsets.
      for (QTextLayout::FormatRange& format : formats) format.start += preedit - start;
      piece.layout->setFormats(formats);
    }
    piece.layout->beginLayout();
    qreal y = 0;
    for (QTextLine line = piece.layout->createLine(); line.isValid(); line = piece.layout->createLine()) {
      // Lines are stacked down from y 0 by HeightOf, each indented by the document margin.
      line.setLeadingIncluded(true);
      line.setLineWidth(width);
      line.setPosition({margin, y});
      y += HeightOf(line);
    }
    piece.layout->endLayout();
    piece.lines = piece.layout->lineCount();
    if (!last) {
      // The last line may go on past the window, and a line may not start
      // inside the preedit, which the next piece would lay out again.
      auto splitsPreedit = [&](int line) {
        const int at = piece.layout->lineAt(line).textStart();
        return piece.preedit >= 0 && at > preedit - start && at <= preedit - start + piece.preeditLength;
      };
      // The last line is always dropped, since the window's end may cut it. Then any line that
      // starts inside the preedit is dropped too.
      do --piece.lines;
      while (piece.lines > 0 && splitsPreedit(piece.lines));
      // Nothing was left to keep, so the loop goes round again with a doubled window.
      if (piece.lines == 0) continue;
      // The first dropped line fixes where the next piece starts and how tall this one is.
      piece.end = piece.ToParagraph(piece.layout->lineAt(piece.lines).textStart());
      piece.height = piece.layout->lineAt(piece.lines).y();
    } else {
      piece.end = length;
      piece.height = y;
    }
    paragraph.whole = last;
    paragraph.pieces.push_back(std::move(piece));
    return;
  }
}

void BodyEditor::Forget(int position, int removed, int added) {
  const QTextBlock block = document_->findBlock(position);
  const int number = block.blockNumber();
  // When the block count changed, or the change runs from one block into another, every cached
  // paragraph from the changed one onward is replaced by a fresh one. The earlier ones keep their
  // layouts. An invalid block's number of -1 is raised to 0, which clears all of them.
  if (static_cast<int>(paragraphs_.size()) != document_->blockCount() || !block.isValid() ||
      block != document_->findBlock(position + added)) {
    paragraphs_.resize(std::max(number, 0));
    paragraphs_.resize(document_->blockCount());
  } else {
    // The paragraph's text is patched: read again, a paragraph of a million
    // letters took milliseconds for each key.
    Paragraph& paragraph = paragraphs_[number];
    // The text is patched only when it was already read, the insertion is at most kPieceLetters
    // long, and the insertion ends before the block's closing separator. In any other case the
    // text is read again when next needed.
    if (paragraph.textRead && added <= kPieceLetters &&
        position + added < block.position() + block.length()) {
      QString inserted;
      // The inserted characters are read one at a time from the document.
      for (int i = 0; i < added; ++i) inserted += document_->characterAt(position + i);
      // Screen readers are told the old and the new text at the change; the old text is taken
      // before the patch.
      if (QAccessible::isActive()) {
        QAccessibleTextUpdateEvent changed(
            this, position, paragraph.text.mid(position - block.position(), removed), inserted);
        QAccessible::updateAccessibility(&changed);
      }
      paragraph.text.replace(position - block.position(), removed, inserted);
    } else {
      paragraph.textRead = false;
    }
    // A change that named more than the paragraph (the document's setter
    // names its end too) is read again.
    if (paragraph.text.size() != block.length() - 1) paragraph.textRead = false;
    // Layouts from the changed offset onward are dropped; ForgetFrom also decides whether the
    // piece before goes too.
    ForgetFrom(number, position - block.position());
  }
  // The top line and the preedit go with the text they stand at; a preedit
  // goes after text put in where it stands, as the caret does.
  if (position < topPosition_)
    topPosition_ = position + removed <= topPosition_ ? topPosition_ + added - removed : position;
  // A preedit after the changed range moves by added minus removed; one inside the removed range
  // goes to its start. Example: with a preedit at 10, removing 5 at 8 puts it at 8, and inserting
  // 3 at 10 puts it at 13.
  if (preedit_.position >= 0 && position <= preedit_.position)
    preedit_.position =
        position + removed <= preedit_.position ? preedit_.position + added - removed : position;
  viewport()->update();
}

// A piece is kept only when the change lies past the first line of the piece after it. Example:
// with pieces at 0, 3000 and 6000, and a first line of 80 letters at 3000, a change at 3010 drops
// all three pieces, while a change at 6500 keeps the first two.
void BodyEditor::ForgetFrom(int number, int inParagraph) {
  // A change can move a word up to the line before it, which may be the
  // last of the piece before.
  Paragraph& paragraph = paragraphs_[number];
  std::vector<Piece>& pieces = paragraph.pieces;
  size_t kept = 0;
  while (kept + 1 < pieces.size() && pieces[kept + 1].lines > 0 &&
         pieces[kept + 1].start + pieces[kept + 1].layout->lineAt(0).textLength() < inParagraph)
    ++kept;
  pieces.erase(pieces.begin() + static_cast<std::ptrdiff_t>(std::min(kept, pieces.size())), pieces.end());
  paragraph.whole = false;
  // The direction is checked again from the patched text; text not yet read gets its direction
  // when ParagraphAt reads it.
  if (paragraph.textRead) paragraph.FollowDirection();
}

// Every piece depends on the viewport's width and the font, so a change to either lays out every
// paragraph again, lazily, as each is painted or queried.
void BodyEditor::ForgetLayout() {
  paragraphs_.clear();
  paragraphs_.resize(document_->blockCount());
  viewport()->update();
}

// Walks the pieces from the first, laying them out as needed, until one holds the position. The
// line number is clamped to the kept lines, because the layout's extra lines belong to the next
// piece.
BodyEditor::LineAt BodyEditor::LineOf(int position) {
  const QTextBlock block = document_->findBlock(std::clamp(position, 0, document_->characterCount() - 1));
  const int number = block.blockNumber();
  const int inParagraph = position - block.position();
  const int length = static_cast<int>(ParagraphAt(number).text.size());
  int index = 0;
  const Piece* piece = PieceAt(number, index);
  while (!piece->Holds(inParagraph, length)) {
    const Piece* next = PieceAt(number, index + 1);
    if (!next) break;
    piece = next;
    ++index;
  }
  const int line = piece->layout->lineForTextPosition(piece->ToLayout(inParagraph)).lineNumber();
  return {number, index, std::clamp(line, 0, piece->lines - 1)};
}

// Goes to the next kept line of the piece, then to the next piece's first line, then to the next
// paragraph's first line; after the document's last line it returns nullopt.
std::optional<BodyEditor::LineAt> BodyEditor::Next(LineAt line) {
  if (line.line + 1 < PieceAt(line.paragraph, line.piece)->lines)
    return LineAt{line.paragraph, line.piece, line.line + 1};
  if (PieceAt(line.paragraph, line.piece + 1)) return LineAt{line.paragraph, line.piece + 1, 0};
  if (line.paragraph + 1 < document_->blockCount()) return LineAt{line.paragraph + 1, 0, 0};
  return std::nullopt;
}

// To find the last line of the paragraph before, every piece of that paragraph is laid out.
std::optional<BodyEditor::LineAt> BodyEditor::Previous(LineAt line) {
  if (line.line > 0) return LineAt{line.paragraph, line.piece, line.line - 1};
  if (line.piece > 0)
    return LineAt{line.paragraph, line.piece - 1, PieceAt(line.paragraph, line.piece - 1)->lines - 1};
  if (line.paragraph == 0) return std::nullopt;
  int last = 0;
  while (PieceAt(line.paragraph - 1, last + 1)) ++last;
  return LineAt{line.paragraph - 1, last, PieceAt(line.paragraph - 1, last)->lines - 1};
}

QTextLine BodyEditor::TextLine(LineAt line) {
  return PieceAt(line.paragraph, line.piece)->layout->lineAt(line.line);
}

qreal BodyEditor::Height(LineAt line) { return HeightOf(TextLine(line)); }

// Only a top line equal to LineAt{} gets the document margin above it; any other line scrolled to
// the top starts at y 0.
qreal BodyEditor::TopY(LineAt top) const { return top == LineAt{} ? document_->documentMargin() : 0; }

// The document position of the line's first letter, with any preedit mapped out.
int BodyEditor::Start(LineAt line) {
  const Piece& piece = *PieceAt(line.paragraph, line.piece);
  return document_->findBlockByNumber(line.paragraph).position() +
         piece.ToParagraph(piece.layout->lineAt(line.line).textStart());
}

// The document position just past the line's last letter. The paragraph's final line keeps its
// trailing space.
int BodyEditor::End(LineAt line) {
  const Piece& piece = *PieceAt(line.paragraph, line.piece);
  const QTextLine textLine = piece.layout->lineAt(line.line);
  const QString& text = ParagraphAt(line.paragraph).text;
  int end = piece.ToParagraph(textLine.textStart() + textLine.textLength());
  // A wrapped line ends before the space it was broken at, as in Qt.
  const bool lastOfParagraph = piece.end == text.size() && line.line == piece.lines - 1;
  // Example: when "hello world" wraps after "hello ", the line's text ends at 6, one past the
  // space, and End returns 5, after "hello".
  if (!lastOfParagraph && end > piece.ToParagraph(textLine.textStart()) && text[end - 1].isSpace()) --end;
  return document_->findBlockByNumber(line.paragraph).position() + end;
}

// Clamped to Start through End, so a point past a wrapped line's trailing space stays on that
// line.
int BodyEditor::PositionInLine(LineAt line, qreal x) {
  const Piece& piece = *PieceAt(line.paragraph, line.piece);
  const int inLayout = piece.layout->lineAt(line.line).xToCursor(x);
  const int position = document_->findBlockByNumber(line.paragraph).position() + piece.ToParagraph(inLayout);
  return std::clamp(position, Start(line), End(line));
}

// At the preedit's position the caret is drawn where the input method places it inside the
// preedit.
qreal BodyEditor::CaretX(int position) {
  const LineAt line = LineOf(position);
  const Piece& piece = *PieceAt(line.paragraph, line.piece);
  const int inParagraph = position - document_->findBlockByNumber(line.paragraph).position();
  int inLayout = piece.ToLayout(inParagraph);
  if (piece.preedit >= 0 && inParagraph == piece.preedit) inLayout += preedit_.caret;
  return piece.layout->lineAt(line.line).cursorToX(inLayout);
}

// The y is found by walking from the top line, up or down. A walk down stops once it passes the
// viewport's bottom, so a caret further down gets a y just below the view rather than its exact
// one. The box is one pixel wide and one line tall.
QRectF BodyEditor::CaretRect(int position) {
  const LineAt line = LineOf(position);
  LineAt at = Top();
  qreal y = TopY(at);
  while (line < at) {
    const std::optional<LineAt> before = Previous(at);
    if (!before) break;
    at = *before;
    y -= Height(at);
  }
  while (at < line && y < viewport()->height()) {
    y += Height(at);
    at = *Next(at);
  }
  return {CaretX(position), y, 1, TextLine(line).height()};
}

// The line that holds topPosition_. ScrollLines and ShowCaret always set topPosition_ to a line's
// start.
BodyEditor::LineAt BodyEditor::Top() { return LineOf(topPosition_); }

// Walks down from the top line until the point's y falls inside a line. A point above the first
// line lands in that line, and one below the last line lands in the last.
int BodyEditor::PositionAt(QPointF point) {
  LineAt line = Top();
  qreal y = TopY(line);
  for (qreal height = Height(line); point.y() >= y + height; height = Height(line)) {
    const std::optional<LineAt> next = Next(line);
    if (!next) break;
    y += height;
    line = *next;
  }
  return PositionInLine(line, point.x());
}

// Moves one grapheme cluster within the paragraph. At a paragraph's edge it steps one position
// across the separator, clamped to the document.
int BodyEditor::Letter(int position, int step) {
  const QTextBlock block = document_->findBlock(position);
  const int inParagraph = position - block.position();
  const QString& text = ParagraphAt(block.blockNumber()).text;
  const int length = static_cast<int>(text.size());
  if (step > 0 && inParagraph >= length) return std::min(position + 1, document_->characterCount() - 1);
  if (step < 0 && inParagraph == 0) return std::max(position - 1, 0);
  // A letter is a few code units at most: a small window of text will do
  // unless its edge is where the boundary was found.
  for (int window = 16;; window *= 2) {
    const int from = step > 0 ? inParagraph : std::max(0, inParagraph - window);
    const int to = step > 0 ? std::min(length, inParagraph + window) : inParagraph;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text.mid(from, to - from));
    finder.setPosition(inParagraph - from);
    const auto found = static_cast<int>(step > 0 ? finder.toNextBoundary() : finder.toPreviousBoundary());
    const bool atEdge = step > 0 ? found == to - from && to < length : found == 0 && from > 0;
    if (found >= 0 && !atEdge) return block.position() + from + found;
  }
}

// When the layout cannot move because the position is at a piece's edge, the move falls back to
// Letter. In a right-to-left paragraph the step is reversed there, since forward is -1.
int BodyEditor::Sideways(int position, int step, int forward) {
  // As the letters are seen, across a change of writing direction; past the
  // edge of a piece, to the letter before or after.
  const LineAt line = LineOf(position);
  const Piece& piece = *PieceAt(line.paragraph, line.piece);
  const int paragraph = document_->findBlockByNumber(line.paragraph).position();
  const int at = piece.ToLayout(position - paragraph);
  const int moved = step < 0 ? piece.layout->leftCursorPosition(at) : piece.layout->rightCursorPosition(at);
  return moved != at ? paragraph + piece.ToParagraph(moved) : Letter(position, step * forward);
}

// Going forward, it skips the run of the caret's kind (unless that is space), then any spaces.
// Going back, it skips spaces, then one run. Example: in "foo, bar", from 0 it goes to 3, and from
// 3 it goes to 5.
int BodyEditor::Word(int position, int step) {
  const QTextBlock block = document_->findBlock(position);
  const QString& text = ParagraphAt(block.blockNumber()).text;
  int at = position - block.position();
  const int length = static_cast<int>(text.size());
  if ((step > 0 && at >= length) || (step < 0 && at == 0)) return Letter(position, step);
  if (step > 0) {
    const WordPart part = PartOf(text[at]);
    while (at < length && part != WordPart::kSpace && PartOf(text[at]) == part) ++at;
    while (at < length && PartOf(text[at]) == WordPart::kSpace) ++at;
  } else {
    while (at > 0 && PartOf(text[at - 1]) == WordPart::kSpace) --at;
    const WordPart part = at > 0 ? PartOf(text[at - 1]) : WordPart::kSpace;
    while (at > 0 && PartOf(text[at - 1]) == part) --at;
  }
  return block.position() + at;
}

// Expands over letters only; on a space or separator with no letters beside it, the range is
// empty, at the position.
std::pair<int, int> BodyEditor::WordAround(int position) {
  const QTextBlock block = document_->findBlock(position);
  const QString& text = ParagraphAt(block.blockNumber()).text;
  int from = position - block.position();
  int to = from;
  while (from > 0 && PartOf(text[from - 1]) == WordPart::kLetters) --from;
  while (to < text.size() && PartOf(text[to]) == WordPart::kLetters) ++to;
  return {block.position() + from, block.position() + to};
}

void BodyEditor::SelectTo(int position) {
  if (!doubleClicked_) {
    cursor_.setPosition(position, kSelect);
    return;
  }
  // After a double click the selection grows by whole words, either way.
  const auto [first, last] = *doubleClicked_;
  const auto [from, to] = WordAround(position);
  // The double-clicked word stays selected, and the anchor takes its far edge. Example: with word
  // 10–15 double-clicked, dragging into word 0–5 selects from 15 back to 0, and dragging into word
  // 18–24 selects from 10 to 24.
  cursor_.setPosition(position < first ? last : first);
  cursor_.setPosition(position < first ? from : std::max(to, last), kSelect);
}

// Returns where a motion takes the caret from position. Only the vertical motions use and set
// caretGoal_.
int BodyEditor::Moved(int motion, int position) {
  const QTextBlock block = document_->findBlock(position);
  // In a right-to-left paragraph, word-left is the logical forward step.
  const int forward = ParagraphAt(block.blockNumber()).direction == Qt::RightToLeft ? -1 : 1;
  switch (static_cast<Motion>(motion)) {
    case Motion::kLeft: return Sideways(position, -1, forward);
    case Motion::kRight: return Sideways(position, 1, forward);
    case Motion::kWordLeft: return Word(position, -forward);
    case Motion::kWordRight: return Word(position, forward);
    case Motion::kLineStart: return Start(LineOf(position));
    case Motion::kLineEnd: return End(LineOf(position));
    case Motion::kParagraphStart: return block.position();
    // The position just before the block's closing separator.
    case Motion::kParagraphEnd: return block.position() + block.length() - 1;
    case Motion::kStart: return 0;
    case Motion::kEnd: return document_->characterCount() - 1;
    case Motion::kUp:
    case Motion::kDown:
    case Motion::kPageUp:
    case Motion::kPageDown: break;
  }
  const Motion vertical = static_cast<Motion>(motion);
  const bool down = vertical == Motion::kDown || vertical == Motion::kPageDown;
  const bool page = vertical == Motion::kPageUp || vertical == Motion::kPageDown;
  // The goal x carries across successive vertical moves, so the caret returns to its column after
  // passing short lines; Move clears it for any other motion.
  if (caretGoal_ < 0) caretGoal_ = CaretX(position);
  LineAt line = LineOf(position);
  qreal moved = 0;
  int lines = 0;
  // Up and Down take one line. A page takes lines until their heights pass the viewport's height,
  // always at least one, and the view then scrolls by as many lines.
  while (const std::optional<LineAt> next = down ? Next(line) : Previous(line)) {
    // Going down, the height counted is that of the line being left; going up, it is that of the
    // line entered.
    moved += Height(down ? line : *next);
    if (page && moved > viewport()->height() && lines > 0) break;
    line = *next;
    ++lines;
    if (!page) break;
  }
  if (page) ScrollLines(down ? lines : -lines);
  return PositionInLine(line, caretGoal_);
}

bool BodyEditor::Move(QKeyEvent* event) {
  for (const MotionKey& key : kMotionKeys) {
    if (!event->matches(key.key)) continue;
    const bool vertical = key.motion == Motion::kUp || key.motion == Motion::kDown ||
                          key.motion == Motion::kPageUp || key.motion == Motion::kPageDown;
    if (!vertical) caretGoal_ = -1;
    const bool sideways = key.motion == Motion::kLeft || key.motion == Motion::kRight;
    int target = 0;
    // Without Shift, Left or Right on a selection only collapses it to that edge.
    if (sideways && key.mode == kMove && cursor_.hasSelection())
      // Left or Right first ends a selection at its edge.
      target = key.motion == Motion::kLeft ? cursor_.selectionStart() : cursor_.selectionEnd();
    else
      target = Moved(static_cast<int>(key.motion), cursor_.position());
    cursor_.setPosition(target, key.mode);
    return true;
  }
  return false;
}

// Undo, redo, copy and select-all are done here, and the other edit keys are passed to Change.
// Each handled key clears the vertical goal.
bool BodyEditor::Edit(QKeyEvent* event) {
  if (event->matches(QKeySequence::Undo)) {
    document_->undo(&cursor_);
  } else if (event->matches(QKeySequence::Redo)) {
    document_->redo(&cursor_);
  } else if (event->matches(QKeySequence::Copy)) {
    CopyTo(QClipboard::Clipboard);
  } else if (event->matches(QKeySequence::SelectAll)) {
    cursor_.setPosition(0);
    cursor_.setPosition(document_->characterCount() - 1, QTextCursor::KeepAnchor);
  } else if (!Change(event)) {
    return false;
  }
  caretGoal_ = -1;
  return true;
}

bool BodyEditor::Change(QKeyEvent* event) {
  // Only when there is no selection do the deleting keys reach out to the range the key names;
  // with a selection, the selection itself is removed.
  auto selectTo = [&](int position) {
    if (!cursor_.hasSelection()) cursor_.setPosition(position, QTextCursor::KeepAnchor);
  };
  if (IsCtrlTab(*event)) {
    Insert(QStringLiteral("\t"));
  } else if (event->matches(QKeySequence::Cut)) {
    CopyTo(QClipboard::Clipboard);
    cursor_.removeSelectedText();
  } else if (event->matches(QKeySequence::Paste)) {
    Paste(QClipboard::Clipboard);
  } else if (event->matches(QKeySequence::Delete)) {
    selectTo(Letter(cursor_.position(), 1));
    cursor_.removeSelectedText();
  } else if (event->matches(QKeySequence::Backspace) ||
             (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier))) {
    cursor_.deletePreviousChar();
  } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
    selectTo(Word(cursor_.position(), -1));
    cursor_.removeSelectedText();
  } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
    selectTo(Word(cursor_.position(), 1));
    cursor_.removeSelectedText();
  } else if (event->matches(QKeySequence::DeleteEndOfLine)) {
    // Deletes to the end of the paragraph, not of the visual line.
    selectTo(Moved(static_cast<int>(Motion::kParagraphEnd), cursor_.position()));
    cursor_.removeSelectedText();
  } else if (event->matches(QKeySequence::DeleteCompleteLine)) {
    // Removes the paragraph's text but leaves its separator.
    cursor_.setPosition(Moved(static_cast<int>(Motion::kParagraphStart), cursor_.position()));
    cursor_.setPosition(Moved(static_cast<int>(Motion::kParagraphEnd), cursor_.position()),
                        QTextCursor::KeepAnchor);
    cursor_.removeSelectedText();
  } else if (event->matches(QKeySequence::InsertParagraphSeparator)) {
    cursor_.insertBlock();
  } else if (event->matches(QKeySequence::InsertLineSeparator)) {
    Insert(QString(QChar::LineSeparator));
  } else if (IsTyped(*event)) {
    Insert(event->text());
  } else {
    return false;
  }
  return true;
}

void BodyEditor::Insert(const QString& text) { cursor_.insertText(text); }

// The caller owns the data until the clipboard or the QDrag takes it.
QMimeData* BodyEditor::Copied() const {
  auto* data = new QMimeData;
  data->setText(QTextDocumentFragment(cursor_).toPlainText());
  return data;
}

void BodyEditor::CopyTo(QClipboard::Mode mode) const {
  QClipboard* clipboard = QApplication::clipboard();
  // Nothing is copied without a selection, nor to the primary selection on a system that has none.
  if (!cursor_.hasSelection() || (mode == QClipboard::Selection && !clipboard->supportsSelection())) return;
  clipboard->setMimeData(Copied(), mode);
}

void BodyEditor::Paste(QClipboard::Mode mode) {
  const QMimeData* data = QApplication::clipboard()->mimeData(mode);
  if (data && data->hasText()) Insert(data->text());
}

// A negative count moves the top line up and a positive one moves it down. The count is cut short
// at the first line, or when the next top would leave room below the last line.
void BodyEditor::ScrollLines(int lines) {
  LineAt top = Top();
  for (; lines < 0; ++lines) {
    const std::optional<LineAt> before = Previous(top);
    if (!before) break;
    top = *before;
  }
  // Not past where the last line stands at the bottom.
  for (; lines > 0; --lines) {
    const std::optional<LineAt> next = Next(top);
    if (!next || !Fills(*next)) break;
    top = *next;
  }
  topPosition_ = Start(top);
  viewport()->update();
}

// Whether the lines from top downward reach the viewport's bottom.
bool BodyEditor::Fills(LineAt top) {
  qreal y = TopY(top);
  for (LineAt at = top;;) {
    y += Height(at);
    if (y >= viewport()->height()) return true;
    const std::optional<LineAt> next = Next(at);
    if (!next) return false;
    at = *next;
  }
}

void BodyEditor::ShowCaret() {
  // Text taken away at the end would leave the view empty below its last
  // line, with the text before it out of sight.
  LineAt top = Top();
  // The top line moves up while the lines below it leave room at the bottom, unless it is the
  // document's first.
  for (std::optional<LineAt> before; !Fills(top) && (before = Previous(top));) top = *before;
  topPosition_ = Start(top);
  const LineAt caret = LineOf(cursor_.position());
  // A caret above the view becomes the top line.
  if (caret < top) {
    topPosition_ = Start(caret);
    return;
  }
  const qreal height = viewport()->height();
  qreal y = TopY(top);
  // Adds up the heights down to the caret's line; it stops early once the total passes the
  // viewport's height.
  for (LineAt at = top; at < caret && y <= height; at = *Next(at)) y += Height(at);
  if (y + Height(caret) <= height) return;
  // A caret below the view is put on the bottom row. The lines above it are taken as long as they
  // fit, and TopY adds the margin only for the document's first line.
  qreal room = height - Height(caret);
  LineAt first = caret;
  while (const std::optional<LineAt> before = Previous(first)) {
    const qreal needed = Height(*before) + TopY(*before);
    if (needed > room) break;
    room -= needed;
    first = *before;
  }
  topPosition_ = Start(first);
}

// Runs after each key, click or input method change: it scrolls to the caret, resets the blink,
// puts a selection on the primary selection, and tells the input method and screen readers.
void BodyEditor::Changed() {
  ShowCaret();
  RestartBlinking();
  if (cursor_.hasSelection()) CopyTo(QClipboard::Selection);
  // The input method places its candidates by the caret.
  if (hasFocus()) QApplication::inputMethod()->update(Qt::ImQueryInput);
  if (QAccessible::isActive()) {
    QAccessibleTextCursorEvent moved(this, cursor_.position());
    QAccessible::updateAccessibility(&moved);
  }
  viewport()->update();
}

// The caret is shown at once so it never vanishes mid-typing; each phase lasts half the flash
// time. A flash time below 2 turns blinking off, and without the focus the caret is hidden.
void BodyEditor::RestartBlinking() {
  caretShown_ = hasFocus();
  const int flash = QApplication::styleHints()->cursorFlashTime();
  if (hasFocus() && flash >= 2)
    blink_.start(flash / 2, this);
  else
    blink_.stop();
}

bool BodyEditor::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    // The editor's own keys are not the window's shortcuts.
    const auto* key = static_cast<QKeyEvent*>(event);
    // Accepting ShortcutOverride makes Qt deliver these keys to keyPressEvent instead of firing a
    // window's shortcut bound to them.
    const bool own = IsTyped(*key) || IsCtrlTab(*key) ||
                     std::any_of(std::begin(kEditKeys), std::end(kEditKeys),
                                 [&](QKeySequence::StandardKey k) { return key->matches(k); }) ||
                     std::any_of(std::begin(kMotionKeys), std::end(kMotionKeys),
                                 [&](const MotionKey& k) { return key->matches(k.key); });
    if (own) {
      event->accept();
      return true;
    }
  }
  return QAbstractScrollArea::event(event);
}

// Motions are tried first, then edits. A key neither one takes goes to the base class, and Changed
// is not called for it.
void BodyEditor::keyPressEvent(QKeyEvent* event) {
  if (!Move(event) && !Edit(event)) {
    QAbstractScrollArea::keyPressEvent(event);
    return;
  }
  event->accept();
  Changed();
}

// Draws one piece per turn of the loop, starting with the top line's piece, until the viewport's
// bottom.
void BodyEditor::paintEvent(QPaintEvent* event) {
  QPainter painter(viewport());
  painter.setPen(palette().color(QPalette::Text));
  const QPalette::ColorGroup group = hasFocus() ? QPalette::Active : QPalette::Inactive;
  QTextCharFormat selected;
  selected.setBackground(palette().brush(group, QPalette::Highlight));
  selected.setForeground(palette().brush(group, QPalette::HighlightedText));
  const int caret = cursor_.position();
  LineAt line = Top();
  for (qreal y = TopY(line); y < viewport()->height();) {
    const QTextBlock block = document_->findBlockByNumber(line.paragraph);
    const int length = static_cast<int>(ParagraphAt(line.paragraph).text.size());
    const Piece& piece = *PieceAt(line.paragraph, line.piece);
    const qreal offset = y - piece.layout->lineAt(line.line).y();
    // The piece's own band, from y to its bottom. The clip hides the layout's extra lines, which
    // the next piece draws.
    const QRectF own(0, y, viewport()->width(), offset + piece.height - y);
    QList<QTextLayout::FormatRange> selections;
    if (cursor_.hasSelection()) {
      // The selection in paragraph offsets, starting no earlier than the piece. Its part beyond
      // the piece is hidden by the clip.
      const int from = std::max(cursor_.selectionStart() - block.position(), piece.start);
      const int to = cursor_.selectionEnd() - block.position();
      if (from < to && from <= piece.end) selections.push_back({piece.ToLayout(from), to - from, selected});
    }
    painter.save();
    painter.setClipRect(own);
    piece.layout->draw(&painter, {0, offset}, selections, own.intersected(event->rect()));
    const int inParagraph = caret - block.position();
    // The caret is drawn only in the piece that holds it, and not while the input method hides it
    // with a zero-length cursor attribute.
    if (caretShown_ && block.contains(caret) && piece.Holds(inParagraph, length) &&
        !(preedit_.position == caret && preedit_.caretHidden)) {
      int inLayout = piece.ToLayout(inParagraph);
      if (piece.preedit == inParagraph) inLayout += preedit_.caret;
      piece.layout->drawCursor(&painter, {0, offset}, inLayout);
    }
    // The drop indicator is a second caret at dropAt_, drawn in the piece that holds it.
    if (dropAt_ >= 0 && block.contains(dropAt_) && piece.Holds(dropAt_ - block.position(), length))
      piece.layout->drawCursor(&painter, {0, offset}, piece.ToLayout(dropAt_ - block.position()));
    painter.restore();
    y = offset + piece.height;
    if (PieceAt(line.paragraph, line.piece + 1))
      line = {line.paragraph, line.piece + 1, 0};
    else if (line.paragraph + 1 < document_->blockCount())
      line = {line.paragraph + 1, 0, 0};
    else
      break;
  }
}

// Only a change of width lays the lines out again; a change of height leaves every line as it was.
void BodyEditor::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  if (viewport()->width() != laidOutWidth_) {
    laidOutWidth_ = viewport()->width();
    ForgetLayout();
  }
}

void BodyEditor::changeEvent(QEvent* event) {
  QAbstractScrollArea::changeEvent(event);
  if (event->type() == QEvent::FontChange) ForgetLayout();
}

// Const, but answering the query may read and lay out paragraphs, hence the const_cast.
QVariant BodyEditor::inputMethodQuery(Qt::InputMethodQuery query) const {
  auto* self = const_cast<BodyEditor*>(this);
  const QTextBlock block = cursor_.block();
  const int caret = cursor_.position() - block.position();
  // The paragraph round the caret, as far as it is told.
  const int from = std::max(0, caret - kSurroundingLetters);
  switch (query) {
    case Qt::ImEnabled: return true;
    case Qt::ImHints: return static_cast<int>(inputMethodHints());
    case Qt::ImFont: return font();
    case Qt::ImReadOnly: return false;
    case Qt::ImMaximumTextLength: return {};
    case Qt::ImCursorRectangle:
      return self->CaretRect(cursor_.position()).translated(viewport()->pos()).toAlignedRect();
    case Qt::ImAnchorRectangle:
      return self->CaretRect(cursor_.anchor()).translated(viewport()->pos()).toAlignedRect();
    case Qt::ImAbsolutePosition: return cursor_.position();
    case Qt::ImCursorPosition: return caret - from;
    case Qt::ImAnchorPosition:
      // The anchor is clamped to the window of text the input method is told.
      return std::clamp(cursor_.anchor() - block.position(), from, caret + kSurroundingLetters) - from;
    case Qt::ImSurroundingText:
      return self->ParagraphAt(block.blockNumber()).text.mid(from, caret - from + kSurroundingLetters);
    case Qt::ImTextBeforeCursor: return self->ParagraphAt(block.blockNumber()).text.mid(from, caret - from);
    case Qt::ImTextAfterCursor:
      return self->ParagraphAt(block.blockNumber()).text.mid(caret, kSurroundingLetters);
    case Qt::ImCurrentSelection: return cursor_.selectedText();
    default: return QAbstractScrollArea::inputMethodQuery(query);
  }
}

void BodyEditor::inputMethodEvent(QInputMethodEvent* event) {
  // Input means text is committed, the preedit string changes, or text is replaced. An event with
  // only attributes still moves the selection and caret; an event with neither is ignored.
  const bool input = !event->commitString().isEmpty() || event->preeditString() != preedit_.text ||
                     event->replacementLength() > 0;
  if (!input && event->attributes().isEmpty()) {
    event->ignore();
    return;
  }
  const int last = document_->characterCount() - 1;
  // One edit block, so the removal, the commit and the selection undo as one step.
  cursor_.beginEditBlock();
  if (input) cursor_.removeSelectedText();
  if (!event->commitString().isEmpty() || event->replacementLength() > 0) {
    QTextCursor replaced = cursor_;
    // The replacement is measured from the caret, and both ends are clamped. Example: with the
    // caret at 10, a start of -2 and a length of 2, positions 8 to 10 are replaced by the commit
    // string.
    replaced.setPosition(std::clamp(replaced.position() + event->replacementStart(), 0, last));
    replaced.setPosition(std::clamp(replaced.position() + event->replacementLength(), 0, last),
                         QTextCursor::KeepAnchor);
    replaced.insertText(event->commitString());
  }
  for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
    if (attribute.type != QInputMethodEvent::Selection) continue;
    // Selection attributes are relative to the caret's paragraph.
    const int start = cursor_.block().position() + attribute.start;
    cursor_.setPosition(std::clamp(start, 0, document_->characterCount() - 1));
    cursor_.setPosition(std::clamp(start + attribute.length, 0, document_->characterCount() - 1),
                        QTextCursor::KeepAnchor);
  }
  cursor_.endEditBlock();

  Preedit preedit;
  preedit.text = input ? event->preeditString() : preedit_.text;
  // The preedit stands at the caret after any commit; an empty preedit has position -1.
  preedit.position = preedit.text.isEmpty() ? -1 : cursor_.position();
  // The preedit's caret defaults to its end unless a Cursor attribute places it.
  preedit.caret = static_cast<int>(preedit.text.size());
  for (const QInputMethodEvent::Attribute& attribute : event->attributes()) {
    if (attribute.type == QInputMethodEvent::Cursor) {
      preedit.caret = attribute.start;
      preedit.caretHidden = attribute.length == 0;
    } else if (attribute.type == QInputMethodEvent::TextFormat) {
      const QTextCharFormat format = qvariant_cast<QTextFormat>(attribute.value).toCharFormat();
      if (format.isValid()) preedit.formats.push_back({attribute.start, attribute.length, format});
    }
  }
  std::sort(preedit.formats.begin(), preedit.formats.end(),
            [](const auto& a, const auto& b) { return a.start < b.start; });
  // The pieces that had the old preedit or get the new one are laid out
  // again; text the input method put in has done that already.
  for (const int position : {preedit_.position, preedit.position}) {
    // A stored position may lie past the document's end after an edit, so it is skipped.
    if (position < 0 || position >= document_->characterCount()) continue;
    const QTextBlock block = document_->findBlock(position);
    ForgetFrom(block.blockNumber(), position - block.position());
  }
  preedit_ = preedit;
  Changed();
}

void BodyEditor::mousePressEvent(QMouseEvent* event) {
  // A pending preedit is committed before the click moves the caret.
  if (!preedit_.text.isEmpty()) QApplication::inputMethod()->commit();
  const int position = PositionAt(event->position());
  caretGoal_ = -1;
  const bool shift = event->modifiers() & Qt::ShiftModifier;
  // A third left click counts only within the double-click interval and near the point of the
  // double click.
  if (event->button() == Qt::LeftButton && tripleClick_.isActive() &&
      (event->position().toPoint() - tripleClickAt_).manhattanLength() < QApplication::startDragDistance()) {
    // A third click selects the paragraph, its end included.
    tripleClick_.stop();
    const QTextBlock block = document_->findBlock(position);
    cursor_.setPosition(block.position());
    // The end includes the paragraph's separator, clamped so that the last paragraph ends at the
    // document's end.
    cursor_.setPosition(std::min(block.position() + block.length(), document_->characterCount() - 1),
                        kSelect);
    Changed();
    return;
  }
  if (event->button() == Qt::LeftButton && !shift && cursor_.hasSelection() &&
      position >= cursor_.selectionStart() && position < cursor_.selectionEnd()) {
    // The selection may be dragged away; a click without a drag ends it.
    dragFrom_ = event->position().toPoint();
    return;
  }
  if (event->button() == Qt::LeftButton) {
    cursor_.setPosition(position, shift ? kSelect : kMove);
    selecting_ = true;
  } else if (event->button() == Qt::MiddleButton && QApplication::clipboard()->supportsSelection()) {
    cursor_.setPosition(position);
    Paste(QClipboard::Selection);
  } else {
    event->ignore();
    return;
  }
  Changed();
}

void BodyEditor::mouseMoveEvent(QMouseEvent* event) {
  if (!(event->buttons() & Qt::LeftButton)) return;
  // Moving past the drag distance turns a press inside the selection into a drag.
  if (dragFrom_ &&
      (event->position().toPoint() - *dragFrom_).manhattanLength() >= QApplication::startDragDistance()) {
    dragFrom_.reset();
    Drag();
    return;
  }
  if (!selecting_) return;
  dragPoint_ = event->position().toPoint();
  // While the pointer is above or below the viewport, a 50 ms timer scrolls a line at a time;
  // timerEvent keeps extending the selection each time.
  const bool outside = dragPoint_.y() < 0 || dragPoint_.y() >= viewport()->height();
  if (outside && !dragScroll_.isActive())
    dragScroll_.start(50, this);
  else if (!outside)
    dragScroll_.stop();
  SelectTo(PositionAt(dragPoint_));
  viewport()->update();
}

void BodyEditor::mouseReleaseEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  // A press inside the selection that never became a drag puts the caret where it was pressed.
  if (dragFrom_) cursor_.setPosition(PositionAt(*dragFrom_));
  dragFrom_.reset();
  doubleClicked_.reset();
  selecting_ = false;
  dragScroll_.stop();
  Changed();
}

// exec returns only once the drag ends. A move to another target deletes the selection here; a
// move into this viewport was already handled by dropEvent.
void BodyEditor::Drag() {
  auto* drag = new QDrag(this);
  drag->setMimeData(Copied());
  const Qt::DropAction action = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
  // A move into this editor took the text away itself.
  if (action == Qt::MoveAction && drag->target() != viewport()) cursor_.removeSelectedText();
  Changed();
}

// Text dragged from this editor onto its own selection stays where it is.
bool BodyEditor::OntoOwnSelection(const QDropEvent& event, int position) const {
  // Both ends count, so a drop at either edge of the selection is refused as well.
  return event.source() == this && position >= cursor_.selectionStart() && position <= cursor_.selectionEnd();
}

// Only text is accepted; dropAt_ shows where it would go.
void BodyEditor::dragEnterEvent(QDragEnterEvent* event) {
  if (!event->mimeData()->hasText()) return event->ignore();
  event->acceptProposedAction();
  dropAt_ = PositionAt(event->position());
  viewport()->update();
}

void BodyEditor::dragMoveEvent(QDragMoveEvent* event) {
  if (!event->mimeData()->hasText()) return event->ignore();
  dropAt_ = PositionAt(event->position());
  if (OntoOwnSelection(*event, dropAt_))
    event->ignore();
  else
    event->acceptProposedAction();
  viewport()->update();
}

void BodyEditor::dragLeaveEvent(QDragLeaveEvent*) {
  dropAt_ = -1;
  viewport()->update();
}

// A move within this editor removes the source selection in the same edit block as the insertion,
// so it undoes as one step. The insertion cursor moves with the removed text.
void BodyEditor::dropEvent(QDropEvent* event) {
  dropAt_ = -1;
  const int position = PositionAt(event->position());
  if (!event->mimeData()->hasText() || OntoOwnSelection(*event, position)) return event->ignore();
  QTextCursor at(document_);
  at.setPosition(position);
  at.beginEditBlock();
  if (event->source() == this && event->dropAction() == Qt::MoveAction) cursor_.removeSelectedText();
  at.insertText(event->mimeData()->text());
  at.endEditBlock();
  event->acceptProposedAction();
  // The caret lands just past the dropped text.
  cursor_ = at;
  setFocus(Qt::MouseFocusReason);
  Changed();
}

// Selects the word under the pointer and starts the timer during which a third click selects the
// whole paragraph.
void BodyEditor::mouseDoubleClickEvent(QMouseEvent* event) {
  if (event->button() != Qt::LeftButton) return;
  const auto [from, to] = WordAround(PositionAt(event->position()));
  cursor_.setPosition(from);
  cursor_.setPosition(to, kSelect);
  doubleClicked_ = {from, to};
  selecting_ = true;
  tripleClickAt_ = event->position().toPoint();
  tripleClick_.start(QApplication::doubleClickInterval(), this);
  Changed();
}

void BodyEditor::wheelEvent(QWheelEvent* event) {
  // A notch is 120; a touchpad turns by many small steps, which add up. A
  // turn the other way starts afresh.
  const int turned = -event->angleDelta().y() * QApplication::wheelScrollLines();
  // Ctrl with the wheel, or a turn with no vertical part, is left to the parent.
  if (turned == 0 || (event->modifiers() & Qt::ControlModifier)) {
    event->ignore();
    return;
  }
  if ((turned < 0) != (wheelTurned_ < 0)) wheelTurned_ = 0;
  wheelTurned_ += turned;
  const int lines = wheelTurned_ / 120;
  wheelTurned_ %= 120;
  if (lines != 0) ScrollLines(lines);
  // The input method's candidate window follows the caret after a scroll.
  if (hasFocus()) QApplication::inputMethod()->update(Qt::ImCursorRectangle);
  event->accept();
}

void BodyEditor::contextMenuEvent(QContextMenuEvent* event) {
  // The standard menu of Qt's editors, in Qt's own words.
  QMenu menu(this);
  auto add = [&](const char* text, QKeySequence::StandardKey key, bool enabled, auto done) {
    // The QWidgetTextControl context reuses Qt's own translations of these captions.
    QString caption = QCoreApplication::translate("QWidgetTextControl", text);
    if (key != QKeySequence::UnknownKey && QApplication::styleHints()->showShortcutsInContextMenus())
      caption += u'\t' + QKeySequence(key).toString(QKeySequence::NativeText);
    QAction* action = menu.addAction(caption);
    action->setEnabled(enabled);
    // Each action does its work and then calls Changed.
    connect(action, &QAction::triggered, this, [this, done] {
      done();
      Changed();
    });
  };
  const bool selection = cursor_.hasSelection();
  const QMimeData* clipboard = QApplication::clipboard()->mimeData();
  add("&Undo", QKeySequence::Undo, document_->isUndoAvailable(), [this] { document_->undo(&cursor_); });
  add("&Redo", QKeySequence::Redo, document_->isRedoAvailable(), [this] { document_->redo(&cursor_); });
  menu.addSeparator();
  add("Cu&t", QKeySequence::Cut, selection, [this] {
    CopyTo(QClipboard::Clipboard);
    cursor_.removeSelectedText();
  });
  add("&Copy", QKeySequence::Copy, selection, [this] { CopyTo(QClipboard::Clipboard); });
  add("&Paste", QKeySequence::Paste, clipboard && clipboard->hasText(),
      [this] { Paste(QClipboard::Clipboard); });
  add("Delete", QKeySequence::UnknownKey, selection, [this] { cursor_.removeSelectedText(); });
  menu.addSeparator();
  // Enabled whenever the document has any text.
  add("Select All", QKeySequence::SelectAll, !document_->isEmpty(), [this] {
    cursor_.setPosition(0);
    cursor_.setPosition(document_->characterCount() - 1, QTextCursor::KeepAnchor);
  });
  menu.exec(event->globalPos());
}

// Taking the focus starts the caret's blink and repaints the selection in the active colours.
void BodyEditor::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  RestartBlinking();
  viewport()->update();
}

// Losing the focus stops the blink, hides the caret and repaints the selection in the inactive
// colours.
void BodyEditor::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  RestartBlinking();
  viewport()->update();
}

// The editor runs three timers of its own; any other timer goes to the base class.
void BodyEditor::timerEvent(QTimerEvent* event) {
  if (event->timerId() == blink_.timerId()) {
    caretShown_ = !caretShown_;
    viewport()->update();
  } else if (event->timerId() == tripleClick_.timerId()) {
    tripleClick_.stop();
  } else if (event->timerId() == dragScroll_.timerId()) {
    // Each tick of the drag timer scrolls one line toward the pointer and extends the selection to
    // the point under it.
    ScrollLines(dragPoint_.y() < 0 ? -1 : 1);
    SelectTo(PositionAt(dragPoint_));
  } else {
    QAbstractScrollArea::timerEvent(event);
  }
}

}  // namespace forms

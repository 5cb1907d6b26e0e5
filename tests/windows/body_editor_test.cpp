// SPDX-License-Identifier: MIT
#include "forms/body_editor.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QMouseEvent>
#include <QTest>
#include <QTextDocument>
#include <QWheelEvent>

#include <gtest/gtest.h>

#include <memory>
#include <utility>
#include <vector>

namespace {

using Lines = std::vector<std::pair<int, int>>;  // start, length

// Paragraphs far longer than the editor lays out at a time.
const QString kWords = QString("SODA POP PAPAYA JUICE ").repeated(600);
const QString kWord = QString(12000, 'W');
const QString kMixed = QString("TOTAL ") + QString(5000, 'W') + QString(" CASH \u4E2D\u6587 ").repeated(900);
// Latin and Hebrew, lines starting with either: a paragraph of Latin first,
// and one of Hebrew first.
const QString kBidi = QString("SODA POP \u05E9\u05DC\u05D5\u05DD \u05E2\u05D5\u05DC\u05DD ").repeated(700);
const QString kBidiRtl = QString("\u05E9\u05DC\u05D5\u05DD SODA POP \u05E2\u05D5\u05DC\u05DD ").repeated(700);
// A word of letters of two code units each, which no piece may split.
const QString kEmoji = QString::fromUtf8("\U0001F600").repeated(5000);

class BodyEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    editor_ = std::make_unique<forms::BodyEditor>(nullptr);
    editor_->resize(300, 200);
    editor_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(editor_.get()));
    editor_->setFocus(Qt::OtherFocusReason);
  }

  // One layout of the whole paragraph, as Qt's own editor lays it out at
  // the same width.
  std::unique_ptr<QTextLayout> WholeLayout(const QString& text) const {
    auto layout = std::make_unique<QTextLayout>(text, editor_->font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout->setTextOption(option);
    const qreal margin = editor_->document()->documentMargin();
    layout->beginLayout();
    for (QTextLine line = layout->createLine(); line.isValid(); line = layout->createLine()) {
      line.setLeadingIncluded(true);
      line.setLineWidth(editor_->viewport()->width() - 2 * margin);
      line.setPosition({margin, 0});
    }
    layout->endLayout();
    return layout;
  }

  Lines Whole(const QString& text) const {
    const std::unique_ptr<QTextLayout> layout = WholeLayout(text);
    Lines lines;
    for (int i = 0; i < layout->lineCount(); ++i)
      lines.emplace_back(layout->lineAt(i).textStart(), layout->lineAt(i).textLength());
    return lines;
  }

  Lines Shown(int paragraph = 0) const {
    Lines lines;
    for (const forms::BodyEditor::Line& line : editor_->LinesOf(paragraph))
      lines.emplace_back(line.start, line.length);
    return lines;
  }

  void Place(int position, int anchor = -1) {
    QTextCursor cursor(editor_->document());
    cursor.setPosition(anchor < 0 ? position : anchor);
    cursor.setPosition(position, QTextCursor::KeepAnchor);
    editor_->setTextCursor(cursor);
  }

  int Caret() const { return editor_->textCursor().position(); }

  // Where the caret is drawn, in the viewport.
  QPoint CaretPoint() const {
    const QRect caret = editor_->inputMethodQuery(Qt::ImCursorRectangle).toRect();
    return caret.center() - editor_->viewport()->pos();
  }

  std::unique_ptr<forms::BodyEditor> editor_;
};

// A paragraph laid out in pieces breaks its lines where one layout of it
// would: every piece starts where the lines before it ended.
TEST_F(BodyEditorTest, LinesAreThoseOfTheWholeParagraph) {
  for (const QString& text : {kWords, kWord, kMixed, kBidi, kBidiRtl, kEmoji}) {
    SCOPED_TRACE(text.left(20).toStdString());
    editor_->setPlainText(text);
    const Lines whole = Whole(text);
    ASSERT_GT(whole.size(), 100u);
    EXPECT_EQ(Shown(), whole);
  }
  editor_->setPlainText("FIRST\n" + kWords + "\nLAST");
  EXPECT_EQ(Shown(1), Whole(kWords));
  EXPECT_EQ(Shown(2), Whole("LAST"));
}

// An edit at the start of any line (a letter typed, or the space before it
// taken away, which moves its word up a line) lays out again what it
// changes, wherever pieces meet; undo brings the lines back.
TEST_F(BodyEditorTest, EditsAnywhereKeepTheWholeParagraphsLines) {
  editor_->setPlainText(kWords);
  const Lines whole = Whole(kWords);
  for (size_t i = 1; i < whole.size(); i += 3) {
    const int start = whole[i].first;
    SCOPED_TRACE("line " + std::to_string(i));
    Place(start);
    QTest::keyClick(editor_.get(), Qt::Key_Backspace);
    ASSERT_EQ(Shown(), Whole(QString(kWords).remove(start - 1, 1)));
    QTest::keyClick(editor_.get(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(editor_->toPlainText(), kWords);
    ASSERT_EQ(Shown(), whole);
    Place(start);
    QTest::keyClicks(editor_.get(), "XY");
    ASSERT_EQ(Shown(), Whole(QString(kWords).insert(start, "XY")));
    QTest::keyClick(editor_.get(), Qt::Key_Z, Qt::ControlModifier);
    ASSERT_EQ(editor_->toPlainText(), kWords);
  }
}

// Down from the start visits every line's start, Up comes back; End stops
// before the space a line was broken at; Ctrl+End is the text's end.
TEST_F(BodyEditorTest, CaretKeysGoOverThePieces) {
  editor_->setPlainText(kWords + "\nLAST");
  const Lines whole = Whole(kWords);
  QTest::keyClick(editor_.get(), Qt::Key_Home, Qt::ControlModifier);
  for (size_t i = 0; i < whole.size(); ++i) {
    ASSERT_EQ(Caret(), whole[i].first) << "line " << i;
    QTest::keyClick(editor_.get(), Qt::Key_End);
    ASSERT_EQ(Caret(), whole[i].first + whole[i].second - (i + 1 < whole.size() ? 1 : 0)) << "line " << i;
    QTest::keyClick(editor_.get(), Qt::Key_Home);
    QTest::keyClick(editor_.get(), Qt::Key_Down);
  }
  EXPECT_EQ(Caret(), kWords.size() + 1) << "the next paragraph";
  for (size_t i = whole.size(); i-- > 0;) {
    QTest::keyClick(editor_.get(), Qt::Key_Up);
    ASSERT_EQ(Caret(), whole[i].first) << "line " << i;
  }
  QTest::keyClick(editor_.get(), Qt::Key_End, Qt::ControlModifier);
  EXPECT_EQ(Caret(), kWords.size() + 5);
  QTest::keyClick(editor_.get(), Qt::Key_Left, Qt::ControlModifier);
  EXPECT_EQ(Caret(), kWords.size() + 1);
  QTest::keyClick(editor_.get(), Qt::Key_Left);
  QTest::keyClick(editor_.get(), Qt::Key_Left, Qt::ShiftModifier | Qt::ControlModifier);
  EXPECT_EQ(editor_->textCursor().selectedText(), "JUICE ");
  QTest::keyClick(editor_.get(), Qt::Key_Delete);
  EXPECT_EQ(editor_->toPlainText(), kWords.left(kWords.size() - 6) + "\nLAST");
}

// The caret stands where one layout of the paragraph would draw it, in
// text of both writing directions, whichever a line starts with.
TEST_F(BodyEditorTest, TheCaretStandsWhereOneLayoutWouldDrawIt) {
  for (const QString& text : {kBidi, kBidiRtl}) {
    SCOPED_TRACE(text.left(20).toStdString());
    editor_->setPlainText(text);
    const std::unique_ptr<QTextLayout> whole = WholeLayout(text);
    for (int i = 0; i < whole->lineCount(); i += 7) {
      const QTextLine line = whole->lineAt(i);
      for (const int position : {line.textStart(), line.textStart() + 3}) {
        Place(position);
        ASSERT_NEAR(CaretPoint().x(), line.cursorToX(position), 1.5) << "line " << i << " at " << position;
      }
    }
    // Right goes as the letters are seen, into and out of the other
    // direction's words.
    Place(0);
    for (int step = 0, expected = 0; step < 25; ++step) {
      expected = whole->rightCursorPosition(expected);
      QTest::keyClick(editor_.get(), Qt::Key_Right);
      ASSERT_EQ(Caret(), expected) << "step " << step;
    }
  }
}

// Page Down keeps the caret in sight and moves it about a page of lines;
// a click where the caret is drawn puts the caret there again, far into a
// paragraph.
TEST_F(BodyEditorTest, PagesAndClicksFollowTheLines) {
  editor_->setPlainText(kMixed);
  const Lines whole = Whole(kMixed);
  const QRect inside = editor_->viewport()->rect();
  int before = Caret();
  for (int page = 0; page < 20; ++page) {
    QTest::keyClick(editor_.get(), Qt::Key_PageDown);
    ASSERT_GT(Caret(), before);
    ASSERT_TRUE(inside.contains(CaretPoint())) << "page " << page;
    before = Caret();
  }
  for (const int position :
       {whole[3].first + 2, whole[90].first, whole[200].first + 5, whole.back().first + 1}) {
    SCOPED_TRACE(position);
    Place(position);
    const QPoint point = CaretPoint();
    ASSERT_TRUE(inside.contains(point));
    QTest::keyClick(editor_.get(), Qt::Key_Home);
    if (Caret() == position) QTest::keyClick(editor_.get(), Qt::Key_Right);
    ASSERT_NE(Caret(), position);
    QTest::mouseClick(editor_->viewport(), Qt::LeftButton, {}, point);
    EXPECT_EQ(Caret(), position);
  }
}

// Text taken away up to the end leaves the lines before it in view, down
// to the view's bottom, not one line at its top and the rest out of sight.
TEST_F(BodyEditorTest, TakingAwayTheEndKeepsTheViewFull) {
  editor_->setPlainText(kWords);
  const int start = Whole(kWords)[100].first;
  Place(start);
  QTest::keyClick(editor_.get(), Qt::Key_End, Qt::ShiftModifier | Qt::ControlModifier);
  QTest::keyClick(editor_.get(), Qt::Key_Delete);
  ASSERT_EQ(editor_->toPlainText(), kWords.left(start));
  const QRect caret = editor_->inputMethodQuery(Qt::ImCursorRectangle).toRect();
  EXPECT_GT(caret.bottom() + caret.height(), editor_->viewport()->height());
  QTest::mouseClick(editor_->viewport(), Qt::LeftButton, {}, {10, 10});
  EXPECT_LT(Caret(), Whole(kWords)[95].first);
}

// The wheel scrolls by its turn, a notch or a touchpad's many small steps
// alike; a turn back takes the lines back.
TEST_F(BodyEditorTest, TheWheelScrollsByItsTurn) {
  editor_->setPlainText(kWords);
  const Lines whole = Whole(kWords);
  QWidget* viewport = editor_->viewport();
  auto turn = [&](int steps, int delta) {
    for (int i = 0; i < steps; ++i) {
      QWheelEvent wheel({10, 10}, viewport->mapToGlobal(QPoint(10, 10)), {}, {0, delta}, Qt::NoButton, {},
                        Qt::NoScrollPhase, false);
      QApplication::sendEvent(viewport, &wheel);
    }
    QTest::mouseClick(viewport, Qt::LeftButton, {}, {1, 1});
    return Caret();
  };
  const int lines = QApplication::wheelScrollLines();
  EXPECT_EQ(turn(1, -120), whole[lines].first);
  EXPECT_EQ(turn(8, -15), whole[2 * lines].first);
  EXPECT_EQ(turn(16, 15), whole[0].first);
}

// Text the input method composes shows at the caret and goes in only once
// committed; a commit may replace text before the caret. The method is
// told the text round the caret, not a whole paragraph of a million
// letters.
TEST_F(BodyEditorTest, InputMethodComposesAtTheCaret) {
  editor_->setPlainText(kWords);
  const int at = Whole(kWords)[150].first;
  Place(at);
  const QString surrounding = editor_->inputMethodQuery(Qt::ImSurroundingText).toString();
  const int caret = editor_->inputMethodQuery(Qt::ImCursorPosition).toInt();
  EXPECT_LT(surrounding.size(), 4096);
  EXPECT_EQ(surrounding.left(caret).right(22), kWords.mid(at - 22, 22));
  EXPECT_EQ(surrounding.mid(caret, 22), kWords.mid(at, 22));

  QInputMethodEvent compose(QString::fromUtf8("\u3105\u3128"), {});
  QApplication::sendEvent(editor_.get(), &compose);
  EXPECT_EQ(editor_->toPlainText(), kWords);
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromUtf8("\u4E2D"), -1, 1);
  QApplication::sendEvent(editor_.get(), &commit);
  EXPECT_EQ(editor_->toPlainText(), QString(kWords).replace(at - 1, 1, QString::fromUtf8("\u4E2D")));
  EXPECT_EQ(Caret(), at);
  EXPECT_EQ(Shown(), Whole(editor_->toPlainText()));
}

// A double click selects a word, a third click its paragraph.
TEST_F(BodyEditorTest, ClicksSelectAWordThenAParagraph) {
  editor_->setPlainText("SODA POP\nPAPAYA JUICE\nCASH");
  Place(10);
  const QPoint papaya = CaretPoint();
  QTest::mouseDClick(editor_->viewport(), Qt::LeftButton, {}, papaya);
  EXPECT_EQ(editor_->textCursor().selectedText(), "PAPAYA");
  QTest::mouseClick(editor_->viewport(), Qt::LeftButton, {}, papaya);
  EXPECT_EQ(editor_->textCursor().selectedText(), QString("PAPAYA JUICE") + QChar::ParagraphSeparator);
  // Held after a double click, the mouse takes whole words.
  Place(16);
  const QPoint juice = CaretPoint();
  QWidget* viewport = editor_->viewport();
  QMouseEvent second(QEvent::MouseButtonDblClick, papaya, viewport->mapToGlobal(papaya), Qt::LeftButton,
                     Qt::LeftButton, {});
  QApplication::sendEvent(viewport, &second);
  QMouseEvent held(QEvent::MouseMove, juice, viewport->mapToGlobal(juice), Qt::NoButton, Qt::LeftButton, {});
  QApplication::sendEvent(viewport, &held);
  EXPECT_EQ(editor_->textCursor().selectedText(), "PAPAYA JUICE");
  QTest::mouseRelease(viewport, Qt::LeftButton, {}, juice);
}

// A preedit goes with the text it stands in when text before it changes,
// and leaves no trace in the lines once it is gone.
TEST_F(BodyEditorTest, APreeditGoesWithItsTextAndLeavesNoTrace) {
  editor_->setPlainText(kWords + "\nSODA POP\n" + kWords);
  Place(static_cast<int>(kWords.size()) + 6);
  QInputMethodEvent compose(QString(60, QChar(0x3105)), {});
  QApplication::sendEvent(editor_.get(), &compose);
  EXPECT_GT(Shown(1).size(), 1u) << "the preedit is laid out with its line";
  Place(100, 0);
  QTest::keyClick(editor_.get(), Qt::Key_Delete);
  QInputMethodEvent cancel;
  QApplication::sendEvent(editor_.get(), &cancel);
  EXPECT_EQ(Shown(0), Whole(kWords.mid(100)));
  EXPECT_EQ(Shown(1), Whole("SODA POP"));
  EXPECT_EQ(editor_->toPlainText(), kWords.mid(100) + "\nSODA POP\n" + kWords);
}

// Cut, paste and undo through the keys, with the clipboard.
TEST_F(BodyEditorTest, ClipboardAndUndo) {
  editor_->setPlainText("SODA POP\nJUICE");
  QTest::keyClick(editor_.get(), Qt::Key_End, Qt::ShiftModifier);
  QTest::keyClick(editor_.get(), Qt::Key_X, Qt::ControlModifier);
  EXPECT_EQ(QApplication::clipboard()->text(), "SODA POP");
  EXPECT_EQ(editor_->toPlainText(), "\nJUICE");
  QTest::keyClick(editor_.get(), Qt::Key_End, Qt::ControlModifier);
  QTest::keyClick(editor_.get(), Qt::Key_Return);
  QTest::keyClick(editor_.get(), Qt::Key_V, Qt::ControlModifier);
  EXPECT_EQ(editor_->toPlainText(), "\nJUICE\nSODA POP");
  QTest::keyClick(editor_.get(), Qt::Key_Z, Qt::ControlModifier);
  QTest::keyClick(editor_.get(), Qt::Key_Z, Qt::ControlModifier);
  QTest::keyClick(editor_.get(), Qt::Key_Z, Qt::ControlModifier);
  EXPECT_EQ(editor_->toPlainText(), "SODA POP\nJUICE");
  QTest::keyClick(editor_.get(), Qt::Key_A, Qt::ControlModifier);
  QTest::keyClicks(editor_.get(), "NEW");
  EXPECT_EQ(editor_->toPlainText(), "NEW");
}

// A screen reader reads and edits the text as in Qt's own editors.
TEST_F(BodyEditorTest, ScreenReadersReadAndEditTheText) {
  editor_->setPlainText("SODA POP\nJUICE");
  QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(editor_.get());
  ASSERT_NE(accessible, nullptr);
  EXPECT_EQ(accessible->role(), QAccessible::EditableText);
  EXPECT_TRUE(accessible->state().editable);
  QAccessibleTextInterface* text = accessible->textInterface();
  QAccessibleEditableTextInterface* edit = accessible->editableTextInterface();
  ASSERT_TRUE(text && edit);
  EXPECT_EQ(text->characterCount(), 14);
  EXPECT_EQ(text->text(5, 14), "POP\nJUICE");
  text->setSelection(0, 9, 14);
  EXPECT_EQ(editor_->textCursor().selectedText(), "JUICE");
  edit->replaceText(0, 4, "COLA");
  EXPECT_EQ(editor_->toPlainText(), "COLA POP\nJUICE");
  Place(11);
  EXPECT_EQ(text->cursorPosition(), 11);
  const QRect letter = text->characterRect(11);
  EXPECT_EQ(text->offsetAtPoint(letter.topLeft() + QPoint(1, letter.height() / 2)), 11);
}

// Keys type what Qt's editors take: a letter outside the first plane (two
// code units, which the caret and Backspace never split), a private one, a
// mark of writing direction typed with Ctrl+Shift; a Ctrl key types nothing.
TEST_F(BodyEditorTest, KeysTypeWhatQtsEditorsTake) {
  const QString emoji = QString::fromUtf8("\U0001F600");
  const struct {
    QString text;
    Qt::KeyboardModifiers modifiers;
    QString typed;
  } cases[] = {
      {emoji, Qt::NoModifier, emoji},
      {QString(QChar(0xE000)), Qt::NoModifier, QString(QChar(0xE000))},
      {QString(QChar(0x200F)), Qt::ControlModifier | Qt::ShiftModifier, QString(QChar(0x200F))},
      {"x", Qt::ControlModifier, ""},
  };
  for (const auto& typed : cases) {
    SCOPED_TRACE(typed.text.toStdString());
    editor_->setPlainText("ab");
    Place(1);
    QKeyEvent press(QEvent::KeyPress, 0, typed.modifiers, typed.text);
    QApplication::sendEvent(editor_.get(), &press);
    EXPECT_EQ(editor_->toPlainText(), "a" + typed.typed + "b");
  }
  editor_->setPlainText("ab");
  Place(1);
  QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, emoji);
  QApplication::sendEvent(editor_.get(), &press);
  QTest::keyClick(editor_.get(), Qt::Key_Left);
  EXPECT_EQ(Caret(), 1);
  QTest::keyClick(editor_.get(), Qt::Key_Right);
  EXPECT_EQ(Caret(), 3);
  QTest::keyClick(editor_.get(), Qt::Key_Backspace);
  EXPECT_EQ(editor_->toPlainText(), "ab");
}

}  // namespace

#include "Unit1.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "body_file.h"
#include "forms.h"
#include "test_support.h"
#include "window_test_support.h"

namespace {

using kt7150::test::Pty;
using kt7150::test::ScopedEnv;

std::tm Noon() {
  std::tm t{};
  t.tm_year = 126;
  t.tm_mon = 11;
  t.tm_mday = 15;
  t.tm_hour = 12;
  return t;
}

// Runs each test in a folder of its own, where Form1.frx is what the test
// writes, and answers every message box.
class Pitchdemo : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    previous_ = QDir::currentPath();
    QDir::setCurrent(dir_.path());
    forms::SetMessageBoxHandler([this](const forms::MessageBoxRequest& box) { boxes_.push_back(box); });
  }
  void TearDown() override {
    forms::SetMessageBoxHandler(nullptr);
    QDir::setCurrent(previous_);
  }
  void WriteBodyFile(const std::string& bytes) {
    std::ofstream(dir_.filePath("Form1.frx").toStdString(), std::ios::binary) << bytes;
  }
  std::unique_ptr<TForm1> MakeForm() {
    auto form = std::make_unique<TForm1>(kt7150::JobDevices{Noon});
    return form;
  }
  // The receipt the job must send, from the stream builder with the same clock.
  static std::string Expected(bool serial, char pitch, const std::string& body) {
    auto build = serial ? kt7150::BuildSerialStream : kt7150::BuildParallelStream;
    std::string out;
    for (const kt7150::Piece& p : build(pitch, body, kt7150::Variant::A, Noon, kt7150::CodePage("WINDOWS-1252")))
      out += kt7150::WireBytes(p);
    return out;
  }

  ScopedEnv codePage_{"KT7150_CODEPAGE", "WINDOWS-1252"};
  ScopedEnv lcAll_{"LC_ALL", "C"};
  QTemporaryDir dir_;
  QString previous_;
  std::vector<forms::MessageBoxRequest> boxes_;
};

TEST_F(Pitchdemo, DesignedWindow) {
  WriteBodyFile("hello\r\n");
  auto form = MakeForm();
  EXPECT_EQ(form->windowTitle(), "KT7150 Print Demo Program");
  EXPECT_EQ(form->pos(), QPoint(96, 148));
  EXPECT_EQ(form->size(), QSize(660, 375));
  EXPECT_EQ(form->font().family(), "MS Sans Serif");
  EXPECT_EQ(form->font().pixelSize(), 11);
  EXPECT_EQ(form->palette().color(QPalette::Window), form->palette().color(QPalette::Button));

  struct Control {
    QWidget* widget;
    QRect geometry;
    QString text;
  };
  const Control controls[] = {
      {form->Button1, {192, 16, 121, 25}, "Receipt 15 CPI"},
      {form->Button2, {312, 16, 129, 25}, "Receipt 12 CPI"},
      {form->Button3, {440, 16, 129, 25}, "Receipt 8 CPI"},
      {form->ComboBox1, {16, 16, 145, 21}, "LPT1"},
      {form->Memo1, {32, 96, 577, 233}, "hello\n"},
  };
  for (const Control& c : controls) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(c.widget->geometry(), c.geometry);
    EXPECT_EQ(c.widget->parentWidget(), form.get());
    if (auto* button = qobject_cast<QPushButton*>(c.widget)) EXPECT_EQ(button->text(), c.text);
  }
  EXPECT_EQ(form->ComboBox1->currentText(), "LPT1");
  EXPECT_TRUE(form->ComboBox1->isEditable());
  ASSERT_EQ(form->ComboBox1->count(), 3);
  EXPECT_EQ(form->ComboBox1->itemText(0), "LPT1");
  EXPECT_EQ(form->ComboBox1->itemText(1), "COM1");
  EXPECT_EQ(form->ComboBox1->itemText(2), "COM2");
  EXPECT_EQ(form->Memo1->toPlainText(), "hello\n");
  EXPECT_EQ(form->Memo1->wordWrapMode(), QTextOption::WordWrap);
  EXPECT_EQ(form->Memo1->lineWrapMode(), QPlainTextEdit::WidgetWidth);
  EXPECT_EQ(form->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(form->Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  for (QWidget* w : {static_cast<QWidget*>(form->ComboBox1), static_cast<QWidget*>(form->Memo1)})
    EXPECT_EQ(w->property("ImeName").toString(), QString::fromUtf8("\u6CE8\u97F3"));

  EXPECT_EQ(kt7150::test::TabOrder(form.get()),
            (std::vector<QWidget*>{form->Button1, form->Button2, form->Button3, form->ComboBox1,
                                   form->Memo1}));
  EXPECT_TRUE(boxes_.empty());

  form->show();
  QApplication::processEvents();
  EXPECT_TRUE(form->grab().save(SCREENSHOT_DIR "/pitchdemo.png"));
}

}  // namespace

// SPDX-License-Identifier: MIT
#include "pitchdemo/Unit1.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "forms/forms.h"
#include "forms/input_method.h"
#include "pitchdemo/body_file.h"
#include "settings/ports_file.h"
#include "tests/support/private_fcitx5.h"
#include "tests/support/private_ibus.h"
#include "tests/support/test_support.h"
#include "tests/windows/window_test_support.h"

namespace {

using kt7150::test::Noon;
using kt7150::test::Pty;
using kt7150::test::ScopedEnv;
using kt7150::test::WaitUntilIdle;

// Runs each test in a folder of its own, where Form1.frx is what the test
// writes, and answers every message box.
class Pitchdemo : public kt7150::test::WindowTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    previous_ = QDir::currentPath();
    QDir::setCurrent(dir_.path());
    WindowTest::SetUp();
  }
  void TearDown() override {
    WindowTest::TearDown();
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
    return kt7150::test::WireReceipt(serial, kt7150::kPitchdemoBehaviour, pitch, body);
  }

  ScopedEnv lcAll_{"LC_ALL", "C"};
  QTemporaryDir dir_;
  QString previous_;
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
    if (auto* button = qobject_cast<QPushButton*>(c.widget)) {
      EXPECT_EQ(button->text(), c.text);
    }
  }
  EXPECT_EQ(form->ComboBox1->currentText(), "LPT1");
  EXPECT_TRUE(form->ComboBox1->isEditable());
  ASSERT_EQ(form->ComboBox1->count(), 3);
  EXPECT_EQ(form->ComboBox1->itemText(0), "LPT1");
  EXPECT_EQ(form->ComboBox1->itemText(1), "COM1");
  EXPECT_EQ(form->ComboBox1->itemText(2), "COM2");
  EXPECT_EQ(form->Memo1->toPlainText(), "hello\n");
  EXPECT_EQ(form->Memo1->wordWrapMode(), QTextOption::WrapAtWordBoundaryOrAnywhere);
  EXPECT_EQ(form->Memo1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  EXPECT_EQ(form->Memo1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
  for (QWidget* w : {static_cast<QWidget*>(form->ComboBox1), static_cast<QWidget*>(form->Memo1)})
    EXPECT_EQ(w->property("ImeName").toString(), QString::fromUtf8("\u6CE8\u97F3"));

  EXPECT_EQ(
      kt7150::test::TabOrder(form.get()),
      (std::vector<QWidget*>{form->Button1, form->Button2, form->Button3, form->ComboBox1, form->Memo1}));
  EXPECT_TRUE(boxes_.empty());

  form->show();
  QApplication::processEvents();
  EXPECT_TRUE(form->grab().save(SCREENSHOT_DIR "/pitchdemo.png"));
}

TEST_F(Pitchdemo, TabFollowsTheDesignsOrder) {
  WriteBodyFile("1. SODA POP  $3.25\r\n");
  auto form = MakeForm();
  kt7150::test::CheckTabCycle(
      form.get(), {form->Button1, form->Button2, form->Button3, form->ComboBox1, form->Memo1}, form->Memo1);
  EXPECT_EQ(form->BodyText(), "1. SODA POP  $3.25\r\n");
}

TEST_F(Pitchdemo, ControlsCarryTheDesignsNames) {
  auto form = MakeForm();
  kt7150::test::CheckNames(form.get(), {{"Button1", form->Button1},
                                        {"Button2", form->Button2},
                                        {"Button3", form->Button3},
                                        {"ComboBox1", form->ComboBox1},
                                        {"Memo1", form->Memo1}});
}

// Memo1 has no scroll bars: a word longer than its line once ran off its
// right edge unseen.
TEST_F(Pitchdemo, WordsWrapAtTheirEndsAndALongWordAnywhere) {
  auto form = MakeForm();
  form->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
  struct Case {
    const char* name;
    QString text;
    bool withinWords;  // lines may start inside a word
  };
  const Case cases[] = {
      {"words", QString("SODA POP PAPAYA JUICE ").repeated(12), false},
      {"one long word", QString(300, 'W'), true},
      {"words and a long one", "TOTAL " + QString(300, 'W') + " CASH", true},
      // Longer than the editor lays out at a time: still wrapped at words
      // where one piece of it meets the next.
      {"a line of many words", QString("SODA POP PAPAYA JUICE ").repeated(1500), false},
      // Far longer than a line, as in a body of one word of 1 MiB.
      {"a word of many lines", QString(5000, 'W'), true},
      {"words after it", QString("SODA POP PAPAYA JUICE ").repeated(12), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    form->Memo1->setPlainText(c.text);
    const std::vector<forms::BodyEditor::Line> lines = form->Memo1->LinesOf(0);
    EXPECT_GT(lines.size(), 2u);
    for (size_t i = 0; i < lines.size(); ++i)
      EXPECT_LE(lines[i].width, form->Memo1->viewport()->width()) << "line " << i;
    bool insideAWord = false;
    for (const auto& [start, length, width] : lines) {
      if (start == 0) continue;
      insideAWord |= c.text[start - 1] != ' ';
      // A word is broken only where it does not fit a line of its own.
      if (c.text[start - 1] != ' ') {
        EXPECT_EQ(c.text[start], 'W') << "line at " << start;
      }
    }
    EXPECT_EQ(insideAWord, c.withinWords);
    // Wrapping is only shown: the job sends the text as it is.
    EXPECT_EQ(form->BodyText(), c.text.toStdString());
  }
}

// A box that says only "Error " still gives its details their longest line,
// so that a path and its advice neither wrap nor scroll.
TEST(MessageBox, TheDetailsHaveRoomForTheirLongestLine) {
  const QString advice = "join its group dialout, then log out and in again";
  const QString details = "cannot open /dev/ttyUSB0: Permission denied\n" + advice;
  int shown = 0;
  int needed = 1;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    for (QAbstractButton* button : box->buttons())
      if (box->buttonRole(button) == QMessageBox::ActionRole) button->click();
    QApplication::processEvents();
    if (const auto* edit = box->findChild<QTextEdit*>()) {
      shown = edit->viewport()->width();
      needed = edit->fontMetrics().horizontalAdvance(advice);
    }
    box->accept();
  });
  forms::ShowMessageBox({"Pitchdemo", "Error ", QMessageBox::NoIcon, {}, 0, details});
  EXPECT_GE(shown, needed);
}

TEST(ApplicationTitle, TheFirstLetterAsItStandsTheRestInLowerCase) {
  const std::pair<const char*, const char*> cases[] = {
      {"/usr/bin/pitchdemo", "pitchdemo"},
      {"/opt/myProgRAM", "myprogram"},
      {"/tmp/PITCH.Demo", "Pitch"},
      {"/tmp/.hidden", ""},
      {"/tmp/pitchdemo.exe.old", "pitchdemo"},
      {"/tmp/\u00C9T\u00C9.x", "\u00C9t\u00E9"},
      {"/tmp/\U0001D400BC", "\U0001D400bc"},
  };
  for (const auto& [path, title] : cases) {
    SCOPED_TRACE(path);
    EXPECT_EQ(forms::ApplicationTitle(QString::fromUtf8(path)), QString::fromUtf8(title));
  }
}

TEST(InputMethod, TheZhuyinEngines) {
  const std::tuple<const char*, const char*, bool> cases[] = {
      {"chewing", "Chewing", true},
      {"zhuyin", "Zhuyin", true},
      {"table:zhuyin", "ZhuYin", true},
      {"m17n:zh:bopomofo", "bopomofo (m17n)", true},
      {"xkb:tw::chi", "\u6CE8\u97F3", true},
      {"xkb:us::eng", "English (US)", false},
      {"pinyin", "Pinyin", false},
      {"table:cangjie5", "Cangjie 5", false},
      {"", "", false},
  };
  for (const auto& [name, longName, zhuyin] : cases) {
    SCOPED_TRACE(name);
    EXPECT_EQ(forms::IsZhuyin({QString::fromUtf8(name), QString::fromUtf8(longName)}), zhuyin);
  }
}

// Each framework with a Zhuyin engine and without one.
struct Framework {
  const char* name;
  std::function<std::unique_ptr<kt7150::test::PrivateInputMethod>()> start;
  const char* keyboard;  // the engine in use before
  bool zhuyin;           // whether it has one to switch to
};

using kt7150::test::PrivateFcitx5;
using kt7150::test::PrivateIBus;

const Framework kFrameworks[] = {
    {"IBus", [] { return std::make_unique<PrivateIBus>(); }, "xkb:us::eng", true},
    {"IBusWithKeyboardsOnly",
     [] { return std::make_unique<PrivateIBus>(PrivateIBus::Engines::KeyboardsOnly); }, "xkb:us::eng", false},
    {"Fcitx5", [] { return std::make_unique<PrivateFcitx5>(); }, "keyboard-us", true},
    // Fcitx 5 switches only within the input method group.
    {"Fcitx5WithChewingOutsideTheGroup",
     [] { return std::make_unique<PrivateFcitx5>(PrivateFcitx5::Group::KeyboardOnly); }, "keyboard-us",
     false},
};

void PrintTo(const Framework& framework, std::ostream* out) { *out << framework.name; }

class InputMethodSwitch : public Pitchdemo, public ::testing::WithParamInterface<Framework> {};

// The Zhuyin engine while ComboBox1 or Memo1 has the focus, the one in use
// before it once the focus leaves them; from one to the other nothing
// changes. With no Zhuyin engine nothing changes at all.
TEST_P(InputMethodSwitch, ZhuyinWhileTheEditorsHaveTheFocus) {
  const std::unique_ptr<kt7150::test::PrivateInputMethod> framework = GetParam().start();
  if (!framework->Running()) GTEST_SKIP() << framework->Problem();
  const std::string keyboard = GetParam().keyboard, zhuyin = framework->ZhuyinEngine();
  if (GetParam().zhuyin && zhuyin.empty())
    GTEST_SKIP() << "no Zhuyin engine installed (ibus-chewing or ibus-libzhuyin; fcitx5-chewing)";
  ASSERT_EQ(zhuyin.empty(), !GetParam().zhuyin) << zhuyin;
  const std::string editors = GetParam().zhuyin ? zhuyin : keyboard;
  ASSERT_TRUE(framework->Use(keyboard));
  auto form = MakeForm();
  ASSERT_NO_FATAL_FAILURE(kt7150::test::ShowActive(form.get()));
  auto engineBecomes = [&](const std::string& engine) {
    // Starting an engine takes a while; the bound is only against a hang.
    static_cast<void>(QTest::qWaitFor([&] { return framework->Engine() == engine; }, 30000));
    // Where nothing is to change, time for a wrong switch to show.
    QTest::qWait(200);
    return framework->Engine();
  };
  form->Button1->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(engineBecomes(keyboard), keyboard) << "before";
  form->Memo1->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(engineBecomes(editors), editors) << "in Memo1";
  form->ComboBox1->setFocus(Qt::BacktabFocusReason);
  EXPECT_EQ(engineBecomes(editors), editors) << "from Memo1 to ComboBox1";
  form->Button3->setFocus(Qt::BacktabFocusReason);
  EXPECT_EQ(engineBecomes(keyboard), keyboard) << "after";
  form->ComboBox1->setFocus(Qt::TabFocusReason);
  EXPECT_EQ(engineBecomes(editors), editors) << "in ComboBox1";
  form->close();
}

INSTANTIATE_TEST_SUITE_P(Frameworks, InputMethodSwitch, ::testing::ValuesIn(kFrameworks),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Pitchdemo, LoadingTheBodyFile) {
  const std::string big(pitchdemo::kMemoCapacity + 1, 'x');
  struct Case {
    const char* name;
    std::optional<std::string> file;  // nullopt: no file; "/": a directory
    QString editor;                   // what Memo1 shows
    std::string body;                 // what the print job reads
    QString box;                      // the failure display, if any
    const char* page = "WINDOWS-1252";
    // The body's bytes at the printer; nullopt: the body's own.
    std::optional<std::string> sent = std::nullopt;
  };
  const Case cases[] = {
      {"missing", std::nullopt, "Memo1", "Memo1", "Cannot open file Form1.frx."},
      {"directory", "/", "Memo1", "Memo1", "Cannot open file Form1.frx."},
      {"lone LF", "one\ntwo\n", "one\ntwo\n", "one\r\ntwo\r\n", ""},
      {"lone CR", "one\rtwo", "one\ntwo", "one\r\ntwo", ""},
      {"mixed", "a\r\n\n\rb\r", "a\n\n\nb\n", "a\r\n\r\n\r\nb\r\n", ""},
      {"leading NUL", std::string("\0abc", 4), "", "", ""},
      {"NUL inside", std::string("ab\0cd", 5), "ab", "ab", ""},
      {"over capacity", big, "Memo1", "Memo1", "Text exceeds memo capacity."},
      {"at capacity", big.substr(1), QString::fromStdString(big.substr(1)), big.substr(1), ""},
      // The editor takes every CR and LF for a line break: one after a lead
      // byte is a line of its own, and goes out as CR LF; the lead byte is
      // kept as the stand-in for a byte the page cannot decode.
      {"Big5 lead byte before CR", "A\xA4\rB\n", "A\U0010F7A4\nB\n", "A\U0010F7A4\r\nB\r\n", "", "BIG5",
       "A\xA4\r\nB\r\n"},
      {"Big5 lead byte before LF", "A\xA4\nB", "A\U0010F7A4\nB", "A\U0010F7A4\r\nB", "", "BIG5",
       "A\xA4\r\nB"},
      {"Big5 pair", "A\xA4\xA1\n", "A\u4E11\n", "A\u4E11\r\n", "", "BIG5", "A\xA4\xA1\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(dir_.filePath("Form1.frx").toStdString());
    if (c.file == "/")
      QDir(dir_.path()).mkdir("Form1.frx");
    else if (c.file)
      WriteBodyFile(*c.file);
    boxes_.clear();
    ScopedEnv page("KT7150_CODEPAGE", c.page);
    auto form = MakeForm();
    EXPECT_EQ(form->Memo1->toPlainText(), c.editor);
    EXPECT_EQ(form->BodyText(), c.body);
    EXPECT_EQ(kt7150::CodePage(c.page).Encode(form->BodyText()), c.sent.value_or(c.body));
    if (c.box.isEmpty()) {
      EXPECT_TRUE(boxes_.empty());
    } else {
      ASSERT_EQ(boxes_.size(), 1u);
      EXPECT_EQ(boxes_[0].text, c.box);
      EXPECT_EQ(boxes_[0].icon, QMessageBox::Critical);
      EXPECT_EQ(boxes_[0].title, QApplication::applicationName());
    }
  }
}

TEST_F(Pitchdemo, UnreadableBodyFile) {
  if (::geteuid() == 0) GTEST_SKIP() << "root reads any file; the directory case covers this";
  WriteBodyFile("secret");
  ::chmod(dir_.filePath("Form1.frx").toLocal8Bit().constData(), 0);
  auto form = MakeForm();
  EXPECT_EQ(form->Memo1->toPlainText(), "Memo1");
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Cannot open file Form1.frx.");
}

// Nothing here can be read at once and in full; the window once waited for
// ever (a FIFO without a writer, a terminal) or loaded what a device that
// never ends gave first.
TEST_F(Pitchdemo, BodyFileThatWouldMakeTheWindowWait) {
  const std::string path = dir_.filePath("Form1.frx").toStdString();
  Pty terminal;
  struct Case {
    const char* name;
    std::function<void()> make;
  };
  const Case cases[] = {
      {"FIFO without a writer", [&] { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
      {"terminal with nothing to read", [&] { std::filesystem::create_symlink(terminal.Path(), path); }},
      {"device that does not end", [&] { std::filesystem::create_symlink("/dev/zero", path); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(path);
    c.make();
    boxes_.clear();
    auto form = MakeForm();
    EXPECT_EQ(form->Memo1->toPlainText(), "Memo1");
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].text, "Cannot open file Form1.frx.");
  }
}

// A NUL after a lead byte once became the lead byte's trail, and the text
// went on past it.
TEST(BodyFile, ANulEndsTheTextWhateverPrecedesIt) {
  const std::pair<const char*, std::string> cases[] = {
      {"BIG5", std::string("OK\xA4\0SECRET", 10)},
      {"SHIFT_JIS", std::string("OK\x82\0SECRET", 10)},
  };
  for (const auto& [name, bytes] : cases) {
    SCOPED_TRACE(name);
    kt7150::CodePage page(name);
    ASSERT_TRUE(page.IsLeadByte(static_cast<unsigned char>(bytes[2])));
    EXPECT_EQ(pitchdemo::NormaliseBody(bytes, page), bytes.substr(0, 3));
  }
}

TEST(BodyFile, TrailBytesAreNeverLineBreaks) {
  // In Big5 0xAA starts a two-byte character; what follows it belongs to it.
  kt7150::CodePage big5("BIG5");
  EXPECT_EQ(pitchdemo::NormaliseBody("\xAA\x0D\x0D", big5), "\xAA\x0D\r\n");
  EXPECT_EQ(pitchdemo::NormaliseBody("\xAA\x0D\x0D", kt7150::CodePage("WINDOWS-1252")), "\xAA\r\n\r\n");
}

// Control codes and high bytes in the file reach the printer as they were.
TEST_F(Pitchdemo, BodyBytesReachThePrinterUnchanged) {
  const std::string bytes =
      "\x1B"
      "E caf\xE9 \x81\x8D\xA0\x07\x0C\x7F\xFF\r\n";
  WriteBodyFile(bytes);
  Pty lpt;
  ScopedEnv device("KT7150_LPT1", lpt.Path());
  auto form = MakeForm();
  form->Button2->click();
  WaitUntilIdle(form->Jobs());
  std::string expected = "\x1B-0" + bytes + "\x0E-- Thank You --";
  std::string received = lpt.Received(Expected(false, 'P', "").size() + bytes.size());
  EXPECT_NE(received.find(expected), std::string::npos);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(Pitchdemo, PitchButtonsPrintThroughTheChosenPort) {
  WriteBodyFile("1. SODA POP  $3.25\r\n");
  const std::string body = "1. SODA POP  $3.25\r\n";
  Pty com2, lpt;
  ScopedEnv com2Device("KT7150_COM2", com2.Path());
  ScopedEnv lptDevice("KT7150_LPT1", lpt.Path());
  TForm1 form(kt7150::JobDevices{Noon});
  std::vector<QString> captions;
  QObject::connect(&form, &QWidget::windowTitleChanged,
                   [&](const QString& title) { captions.push_back(title); });

  // Typed, not chosen from the list.
  form.ComboBox1->lineEdit()->setText("COM2");
  form.Button2->click();
  WaitUntilIdle(form.Jobs());
  EXPECT_EQ(com2.Received(Expected(true, 'P', body).size()), Expected(true, 'P', body));
  EXPECT_EQ(captions, (std::vector<QString>{"KT7150 Printing ...", "KT7150 Print Demo Program"}));
  EXPECT_EQ(form.MSComm1.CommPort(), 2);
  EXPECT_FALSE(form.MSComm1.PortOpen());

  captions.clear();
  form.ComboBox1->setCurrentIndex(0);
  form.Button3->click();
  WaitUntilIdle(form.Jobs());
  EXPECT_EQ(lpt.Received(Expected(false, ':', body).size()), Expected(false, ':', body));
  EXPECT_EQ(captions, (std::vector<QString>{"KT7150 Printing...LPT1", "KT7150 Print Demo Program"}));
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(Pitchdemo, OtherPortTextsDoNothing) {
  Pty com1;
  ScopedEnv device("KT7150_COM1", com1.Path());
  auto form = MakeForm();
  boxes_.clear();
  for (const char* text : {"com1", "COM1 ", "COM3", ""}) {
    form->ComboBox1->lineEdit()->setText(text);
    form->Button1->click();
    WaitUntilIdle(form->Jobs());
  }
  EXPECT_EQ(com1.ReceivedSoon(), "");
  EXPECT_EQ(form->windowTitle(), "KT7150 Print Demo Program");
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(Pitchdemo, PortBoxKeepsWhatWasTyped) {
  WriteBodyFile("1. SODA POP  $3.25\r\n");
  auto form = MakeForm();
  kt7150::test::CheckTypedPorts(*form, form->ComboBox1, form->Button2, kt7150::kPitch12,
                                kt7150::kPitchdemoBehaviour);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(Pitchdemo, WindowGoesOnDuringALongReceipt) {
  auto form = MakeForm();
  boxes_.clear();
  kt7150::test::CheckSlowJob(*form, form->ComboBox1, form->Memo1, form->Button2, kt7150::kPitch12,
                             form->Button1, kt7150::kPitch15, kt7150::kPitchdemoBehaviour);
  EXPECT_TRUE(boxes_.empty());
}

// The window closes once the job is done; a press after the close is never
// carried out.
TEST_F(Pitchdemo, ClosingDuringAJobTakesEffectWhenItEnds) {
  auto form = MakeForm();
  kt7150::test::SlowPrinter printer;
  form->ComboBox1->lineEdit()->setText("COM1");
  form->Memo1->setPlainText(kt7150::test::SlowPrinter::Body());
  const std::string receipt = Expected(true, 'M', form->BodyText());
  form->show();
  std::vector<bool> visible;
  printer.Watch(receipt.size(), [&] {
    if (visible.empty()) {
      form->close();
      form->Button2->click();
    }
    visible.push_back(form->isVisible());
  });
  form->Button1->click();
  WaitUntilIdle(form->Jobs());
  EXPECT_GE(visible.size(), 2u);
  EXPECT_EQ(visible, std::vector<bool>(visible.size(), true));
  EXPECT_FALSE(form->isVisible());
  printer.Port().Received(receipt.size());
  // Nothing after it: the press made after the close never printed.
  const std::string received = printer.Port().ReceivedSoon();
  EXPECT_EQ(received.size(), receipt.size());
  EXPECT_TRUE(received == receipt);
}

// A refusal to set the port number leaves the job; the standard failure
// display shows it on the window's thread, and the busy caption stays.
TEST_F(Pitchdemo, PortNumberRefusalReachesTheFailureDisplay) {
  Pty com1;
  ScopedEnv device("KT7150_COM1", com1.Path());
  auto form = MakeForm();
  boxes_.clear();
  form->MSComm1.SetPortOpen(true);
  std::vector<QString> captionAtBox;
  forms::SetMessageBoxHandler([&](const forms::MessageBoxRequest& box) {
    EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
    captionAtBox.push_back(form->windowTitle());
    boxes_.push_back(box);
  });
  form->ComboBox1->setCurrentIndex(1);
  form->Button3->click();
  WaitUntilIdle(form->Jobs());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "cannot change the port of COM1 (" + QString::fromStdString(com1.Path()) +
                                "): port already open.");
  EXPECT_EQ(boxes_[0].icon, QMessageBox::Critical);
  EXPECT_EQ(captionAtBox, std::vector<QString>{"KT7150 Printing ..."});
  EXPECT_EQ(form->windowTitle(), "KT7150 Printing ...");
  EXPECT_EQ(com1.ReceivedSoon(), "");
}

// With no device behind COM1 the job says "Error ", puts the caption back and
// closes the port, so the next job works once a device is there.
TEST_F(Pitchdemo, SerialFailureLeavesTheWindowReady) {
  ScopedEnv missing("KT7150_COM1", "/nonexistent-kt7150/ttyS0");
  auto form = MakeForm();
  boxes_.clear();
  form->ComboBox1->setCurrentIndex(1);
  QString captionAtBox;
  forms::SetMessageBoxHandler([&](const forms::MessageBoxRequest& box) {
    EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
    captionAtBox = form->windowTitle();
    boxes_.push_back(box);
  });
  form->Button1->click();
  WaitUntilIdle(form->Jobs());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, "Error ");
  // What failed and the way out wait behind the box's details.
  EXPECT_EQ(
      boxes_[0].details,
      "cannot open /nonexistent-kt7150/ttyS0: No such file or directory\n"
      "no such device here: kt7150-ports list shows the devices that may be the printer, kt7150-ports set PORT DEVICE picks one");
  EXPECT_EQ(boxes_[0].icon, QMessageBox::NoIcon);
  EXPECT_EQ(boxes_[0].title, QApplication::applicationName());
  EXPECT_EQ(captionAtBox, "KT7150 Print Demo Program");
  EXPECT_EQ(form->windowTitle(), "KT7150 Print Demo Program");

  Pty com1;
  ScopedEnv present("KT7150_COM1", com1.Path());
  form->Button1->click();
  WaitUntilIdle(form->Jobs());
  EXPECT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(com1.Received(Expected(true, 'M', "Memo1").size()), Expected(true, 'M', "Memo1"));
}

// Started from the desktop menu the program sees no KT7150_ variable: the
// settings file names the device, the line and the code page, read again at
// every press, and a value that is not valid is shown with its file and key.
// Settings that a job would refuse never keep the body from the editor: it
// is read in the page the variable names where that is taken, else in the
// locale's, and the fault is the first receipt's, told then as every
// settings fault is; once mended, the next receipt prints the body.
TEST_F(Pitchdemo, ASettingsFaultLeavesTheBodyLoaded) {
  ScopedEnv config("XDG_CONFIG_HOME", dir_.filePath("config").toStdString());
  const std::string file = dir_.filePath("config/kt7150/ports.conf").toStdString();
  struct Case {
    const char* name;
    std::optional<std::string> settings;  // "/": a directory
    const char* variable;                 // KT7150_CODEPAGE
    QString editor;
    std::string fault;  // how the box starts
    // A page refused is a step of the job that fails: "Error ", with the
    // fault in the details.
    bool failedStep = false;
  };
  const QString cp437 = QString::fromUtf8("caf\u00E9\n"), western = QString::fromUtf8("caf\u201A\n");
  const Case cases[] = {
      {"a value not valid", "[COM1]\nbaud=96000\n", nullptr, western,
       file + ": [COM1] baud=96000 is not valid"},
      {"a value not valid, the variable's page", "codepage=KOI8-R\n[COM1]\nbaud=96000\n", "CP437", cp437,
       file + ": [COM1] baud=96000 is not valid"},
      {"a file that cannot be read", "/", nullptr, western, "cannot read " + file + ": not a regular file"},
      {"a refused page", std::nullopt, "UTF-16", western,
       "KT7150_CODEPAGE: code page UTF-16 is not 8-bit text", true},
  };
  WriteBodyFile("caf\x82\r\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Pty com1;
    ScopedEnv device("KT7150_COM1", com1.Path());
    std::filesystem::remove_all(dir_.filePath("config").toStdString());
    QDir(dir_.path()).mkpath("config/kt7150");
    if (c.settings == "/")
      QDir(dir_.path()).mkdir("config/kt7150/ports.conf");
    else if (c.settings)
      std::ofstream(file) << *c.settings;
    boxes_.clear();
    std::optional<ScopedEnv> page;
    page.emplace("KT7150_CODEPAGE", c.variable ? std::optional<std::string>(c.variable) : std::nullopt);
    kt7150::JobDevices devices{Noon};
    devices.settings = settings::ReadPortSettings;
    TForm1 form(devices);
    EXPECT_TRUE(boxes_.empty()) << boxes_[0].text.toStdString();
    EXPECT_EQ(form.Memo1->toPlainText(), c.editor);
    form.ComboBox1->setCurrentIndex(1);

    form.Button1->click();
    WaitUntilIdle(form.Jobs());
    ASSERT_EQ(boxes_.size(), 1u);
    const QString& told = c.failedStep ? boxes_[0].details : boxes_[0].text;
    EXPECT_EQ(told.toStdString().rfind(c.fault, 0), 0u) << told.toStdString();
    EXPECT_EQ(boxes_[0].text == "Error ", c.failedStep);
    EXPECT_EQ(boxes_[0].icon, c.failedStep ? QMessageBox::NoIcon : QMessageBox::Critical);
    EXPECT_EQ(com1.ReceivedSoon(), "");

    std::filesystem::remove_all(dir_.filePath("config").toStdString());
    page.emplace("KT7150_CODEPAGE",
                 c.variable && c.variable != std::string("UTF-16") ? c.variable : "WINDOWS-1252");
    form.Button1->click();
    WaitUntilIdle(form.Jobs());
    EXPECT_EQ(boxes_.size(), 1u);
    const std::string body = "\x1B-0caf\x82\r\n";
    EXPECT_NE(com1.Received(Expected(true, 'M', "").size() + 6).find(body), std::string::npos);
  }
}

TEST_F(Pitchdemo, SettingsFileSetsThePortAtEveryPress) {
  ScopedEnv noCodePage("KT7150_CODEPAGE", std::nullopt);
  ScopedEnv config("XDG_CONFIG_HOME", dir_.filePath("config").toStdString());
  QDir(dir_.path()).mkpath("config/kt7150");
  const std::string file = dir_.filePath("config/kt7150/ports.conf").toStdString();
  Pty com1;
  auto settle = [&](const char* baud) {
    std::ofstream(file) << "codepage=CP437\n[COM1]\ndevice=" << com1.Path() << "\nbaud=" << baud << "\n";
  };
  settle("19200");
  WriteBodyFile("caf\x82\r\n");
  kt7150::JobDevices devices{Noon};
  devices.settings = settings::ReadPortSettings;
  TForm1 form(devices);
  EXPECT_EQ(form.Memo1->toPlainText(), QString::fromUtf8("caf\u00E9\n"));
  form.ComboBox1->setCurrentIndex(1);

  const std::string body = "\x1B-0caf\x82\r\n";
  form.Button1->click();
  WaitUntilIdle(form.Jobs());
  EXPECT_NE(com1.Received(Expected(true, 'M', "").size() + 6).find(body), std::string::npos);
  termios line = com1.SlaveSettings();
  EXPECT_EQ(cfgetospeed(&line), B19200);

  settle("96000");
  form.Button1->click();
  WaitUntilIdle(form.Jobs());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text.toStdString(),
            file +
                ": [COM1] baud=96000 is not valid; accepted: 300, 600, 1200, 2400, 4800, 9600, 19200, 38400, "
                "57600, 115200, 230400.");
  EXPECT_EQ(boxes_[0].icon, QMessageBox::Critical);
  EXPECT_EQ(form.windowTitle(), "KT7150 Print Demo Program");

  settle("4800");
  form.Button1->click();
  WaitUntilIdle(form.Jobs());
  EXPECT_EQ(boxes_.size(), 1u);
  const std::string two = com1.Received(2 * (Expected(true, 'M', "").size() + 6));
  EXPECT_NE(two.find(body, two.find(body) + 1), std::string::npos);
  line = com1.SlaveSettings();
  EXPECT_EQ(cfgetospeed(&line), B4800);
}

}  // namespace

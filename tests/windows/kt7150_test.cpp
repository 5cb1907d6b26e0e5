// SPDX-License-Identifier: MIT
#include "KT7150/Form1.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>

#include <signal.h>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "core/preset_body.h"
#include "forms/forms.h"
#include "settings/ports_file.h"
#include "tests/support/test_support.h"
#include "tests/windows/window_test_support.h"

namespace {

using kt7150::kPresetBody;
using kt7150::test::Noon;
using kt7150::test::Pty;
using kt7150::test::ScopedEnv;
using kt7150::test::WaitUntilIdle;

// The constructor points the base fixture's captioned_ at this form, and the failure test compares
// captionAtBox_ against this form's title. Message boxes raised during a test are collected in
// boxes_.
class Kt7150Window : public kt7150::test::WindowTest {
 protected:
  Kt7150Window() { captioned_ = &form_; }

  // Builds the expected port bytes for a pitch and body. The tests below derive the parallel form
  // from these by inserting CR LF after the first three bytes.
  static std::string Serial(char pitch, const std::string& body) {
    return kt7150::test::WireReceipt(true, kt7150::kKT7150Behaviour, pitch, body);
  }
  // Types the port name into the combo's editor rather than selecting an item, so the job must
  // take the port from the typed text.
  void Choose(const char* port) { form_.Combo1->lineEdit()->setText(port); }

  Form1 form_{kt7150::JobDevices{Noon}};
};

TEST_F(Kt7150Window, DesignedWindow) {
  EXPECT_EQ(form_.windowTitle(), "KT7150 Print Demo Program");
  // The size 491x313 matches the client area the native window test expects for the same design.
  EXPECT_EQ(form_.geometry(), QRect(75, 89, 491, 313));
  EXPECT_FALSE(form_.windowIcon().isNull());

  struct Control {
    QWidget* widget;
    QRect geometry;
    QString text;
    QString family;
    qreal points;
    bool blue;
  };
  // The blue flag checks only the WindowText role. The combo's text colour is checked separately
  // below through QPalette::Text.
  const Control controls[] = {
      {form_.Label1, {0, 8, 489, 41}, "    TALVORIX  KT-7150  DEMO Program", "Times New Roman", 19.5, true},
      {form_.Label2, {0, 56, 89, 25}, "Port Setting:", "Times New Roman", 12, true},
      {form_.Combo1, {96, 56, 113, 24}, "LPT1", "Times New Roman", 12, true},
      {form_.Command1, {224, 56, 57, 33}, "Receipt 15 CPI", "Times New Roman", 9.75, false},
      {form_.Command2, {408, 56, 73, 33}, "Exit", "Times New Roman", 12, false},
      {form_.Text1, {0, 96, 481, 217}, "", "Courier New", 12, false},
      {form_.Command3, {280, 56, 57, 33}, "Receipt 12 CPI", "Times New Roman", 9.75, false},
      {form_.Command4, {336, 56, 57, 33}, "Receipt 8 CPI", "Times New Roman", 9.75, false},
  };
  for (const Control& c : controls) {
    SCOPED_TRACE(c.text.toStdString());
    EXPECT_EQ(c.widget->geometry(), c.geometry);
    EXPECT_EQ(c.widget->font().family(), c.family);
    // Exact floating-point equality holds here because 19.5, 12 and 9.75 are all exact in binary.
    EXPECT_EQ(c.widget->font().pointSizeF(), c.points);
    // Text is compared only for labels and buttons. The combo's text is checked through
    // currentText below.
    if (auto* label = qobject_cast<QLabel*>(c.widget)) {
      EXPECT_EQ(label->text(), c.text);
    }
    if (auto* button = qobject_cast<QPushButton*>(c.widget)) {
      EXPECT_EQ(button->text(), c.text);
    }
    if (c.blue) {
      EXPECT_EQ(c.widget->palette().color(QPalette::WindowText), QColor(0, 0, 255));
    }
  }
  // The count of 35 includes the four leading spaces of the title.
  EXPECT_EQ(form_.Label1->text().size(), 35);
  EXPECT_TRUE(form_.Label1->font().bold());
  EXPECT_TRUE(form_.Label1->font().italic());
  EXPECT_EQ(form_.Combo1->palette().color(QPalette::Text), QColor(0, 0, 255));
  EXPECT_TRUE(form_.Combo1->isEditable());
  EXPECT_EQ(form_.Combo1->currentText(), "LPT1");
  ASSERT_EQ(form_.Combo1->count(), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(form_.Combo1->itemText(i), QStringList({"LPT1", "COM1", "COM2"})[i]);
    EXPECT_EQ(form_.Combo1->itemData(i).toInt(), 0);
  }
  EXPECT_EQ(form_.Text1->lineWrapMode(), QPlainTextEdit::NoWrap);
  EXPECT_EQ(form_.Text1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  EXPECT_EQ(form_.Text1->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);
  // Text1 sits between Command2 and Command3 in the tab order, which is the design's order and not
  // the buttons' left-to-right order.
  EXPECT_EQ(kt7150::test::TabOrder(&form_),
            (std::vector<QWidget*>{form_.Combo1, form_.Command1, form_.Command2, form_.Text1, form_.Command3,
                                   form_.Command4}));
  // The stored port names must equal the combo's three items.
  kt7150::PortNames names = form_.StoredPortNames();
  EXPECT_EQ(names, (kt7150::PortNames{"LPT1", "COM1", "COM2"}));

  form_.show();
  QApplication::processEvents();
  EXPECT_TRUE(form_.grab().save(SCREENSHOT_DIR "/KT7150.png"));
}

TEST_F(Kt7150Window, TabFollowsTheDesignsOrder) {
  kt7150::test::CheckTabCycle(
      &form_, {form_.Combo1, form_.Command1, form_.Command2, form_.Text1, form_.Command3, form_.Command4},
      form_.Text1);
  // The body still equals the preset after the tab cycle, so going through Text1 typed nothing
  // into it.
  EXPECT_EQ(form_.BodyText(), kPresetBody);
}

TEST_F(Kt7150Window, ControlsCarryTheDesignsNames) {
  kt7150::test::CheckNames(&form_, {{"Label1", form_.Label1},
                                    {"Label2", form_.Label2},
                                    {"Combo1", form_.Combo1},
                                    {"Command1", form_.Command1},
                                    {"Command2", form_.Command2},
                                    {"Text1", form_.Text1},
                                    {"Command3", form_.Command3},
                                    {"Command4", form_.Command4}});
}

TEST_F(Kt7150Window, NamedFacesResolveToTheirMetricTwins) {
  // QFontInfo reports the family that actually resolved, not the one requested. The test skips
  // rather than fails when no Times-like face is installed.
  const QString serif = QFontInfo(form_.Label2->font()).family();
  const QString mono = QFontInfo(form_.Text1->font()).family();
  if (!serif.startsWith("Liberation") && !serif.startsWith("Times"))
    GTEST_SKIP() << "no metric twin of Times New Roman installed; got " << serif.toStdString();
  EXPECT_TRUE(mono.startsWith("Liberation Mono") || mono.startsWith("Courier")) << mono.toStdString();
}

TEST_F(Kt7150Window, PresetBodyByteForByte) {
  const std::string body = form_.BodyText();
  EXPECT_EQ(body, kPresetBody);
  EXPECT_EQ(body.size(), 343u);
  size_t lines = 0;
  // Each search resumes two bytes past a found CR LF. The count is therefore of line ends, which
  // the 11 expected here match.
  for (size_t at = body.find("\r\n"); at != std::string::npos; at = body.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, 11u);
  EXPECT_EQ(body.substr(body.size() - 34), "CHANGE :                   $0.50\r\n");
}

TEST_F(Kt7150Window, PitchButtonsPrintThroughTheChosenPort) {
  Pty com1, lpt;
  // Both port settings point at pseudo-terminals, so each receipt can be read back from its pty.
  ScopedEnv com1Device("KT7150_COM1", com1.Path());
  ScopedEnv lptDevice("KT7150_LPT1", lpt.Path());

  // Index 1 is COM1 in the LPT1, COM1, COM2 list. That is why CommPort is expected to be 1.
  form_.Combo1->setCurrentIndex(1);
  form_.Command4->click();
  WaitUntilIdle(form_.Jobs());
  std::string serial = Serial(':', kPresetBody);
  EXPECT_EQ(com1.Received(serial.size()), serial);
  EXPECT_EQ(form_.MSComm1.CommPort(), 1);

  Choose("LPT1");
  form_.Command1->click();
  WaitUntilIdle(form_.Jobs());
  std::string parallel = Serial('M', kPresetBody);
  parallel.insert(3, "\r\n");
  // Received counts from the pty's first byte. The second LPT read therefore expects both
  // receipts, in the order they were printed.
  EXPECT_EQ(lpt.Received(parallel.size()), parallel);

  form_.Text1->setPlainText("EDITED\nLINE\n");
  form_.Command3->click();
  WaitUntilIdle(form_.Jobs());
  // The body's LF line ends reach the port as CR LF.
  std::string edited = Serial('P', "EDITED\r\nLINE\r\n");
  edited.insert(3, "\r\n");
  EXPECT_EQ(lpt.Received(parallel.size() + edited.size()), parallel + edited);
  EXPECT_TRUE(boxes_.empty());
  EXPECT_EQ(form_.windowTitle(), "KT7150 Print Demo Program");
}

TEST_F(Kt7150Window, PortBoxKeepsWhatWasTyped) {
  kt7150::test::CheckTypedPorts(form_, form_.Combo1, form_.Command4, kt7150::kPitch8,
                                kt7150::kKT7150Behaviour);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(Kt7150Window, WindowGoesOnDuringALongReceipt) {
  kt7150::test::CheckSlowJob(form_, form_.Combo1, form_.Text1, form_.Command3, kt7150::kPitch12,
                             form_.Command4, kt7150::kPitch8, kt7150::kKT7150Behaviour);
  EXPECT_TRUE(boxes_.empty());
}

TEST_F(Kt7150Window, FailuresAreReportedOnceTheCaptionIsBack) {
  const std::string missing = "/nonexistent-kt7150/dev";
  // The first failure whole, its number, source and description, with the
  // way out; the details hold the failures that followed, and the way out.
  const QString advice = QStringLiteral(
      "no such device here: kt7150-ports list shows the devices that may be the printer, kt7150-ports set PORT DEVICE picks one");
  const QString cause = "cannot open /nonexistent-kt7150/dev: No such file or directory";
  struct Case {
    const char* port;
    const char* setting;
    const char* source;
    const char* writes;  // the receipt's pieces
  };
  // Two cases are covered: a serial port whose failures are reported by MSComm1, and the parallel
  // port reported by KT7150. The writes value is how many failed writes the details report for
  // each.
  const Case cases[] = {{"COM2", "KT7150_COM2", "MSComm1", "9"}, {"LPT1", "KT7150_LPT1", "KT7150", "8"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port);
    boxes_.clear();
    captionAtBox_.clear();
    Choose(c.port);
    {
      ScopedEnv device(c.setting, missing);
      form_.Command3->click();
      WaitUntilIdle(form_.Jobs());
    }
    ASSERT_EQ(boxes_.size(), 1u);
    EXPECT_EQ(boxes_[0].title, "Error");
    // "N" plus advice.mid(1) capitalises the advice's first letter. The text therefore ends
    // "...nothing was sent. No such device here: ...".
    EXPECT_EQ(boxes_[0].text, QString("Error #  53 was generated by ") + c.source + "\n" + cause +
                                  "; nothing was sent. N" + advice.mid(1));
    const QString notOpen = " (/nonexistent-kt7150/dev): port is not open, because " + cause;
    EXPECT_EQ(boxes_[0].details, cause + "\nthen # 8012 by " + c.source + ": cannot write " + c.port +
                                     notOpen + " (" + c.writes + " times)\nthen # 8012 by " + c.source +
                                     ": cannot close " + c.port + notOpen + "\n" + advice);
    EXPECT_EQ(boxes_[0].icon, QMessageBox::NoIcon);
    // The caption must already be back to the title when the box appears.
    EXPECT_EQ(captionAtBox_[0], "KT7150 Print Demo Program");

    // Still usable: the next job goes through once the device is there.
    Pty pty;
    ScopedEnv device(c.setting, pty.Path());
    form_.Command3->click();
    WaitUntilIdle(form_.Jobs());
    // The successful retry adds no box, so the count stays at one.
    EXPECT_EQ(boxes_.size(), 1u);
    EXPECT_FALSE(pty.Received(10).empty());
  }
}

// F1 in the box opens the manual's section on failures where it is
// installed, share/kt7150 of the program's prefix.
TEST(MessageBoxHelp, FailuresHaveTheManualsSectionOnThem) {
  QTemporaryDir prefix;
  ASSERT_TRUE(QDir(prefix.path()).mkpath("bin"));
  // With no share/kt7150 beside bin, FailuresHelp answers an empty string.
  EXPECT_EQ(FailuresHelp(prefix.filePath("bin")), "");
  ASSERT_TRUE(QDir(prefix.path()).mkpath("share/kt7150"));
  QFile help(prefix.filePath("share/kt7150/KT7150-failures.txt"));
  ASSERT_TRUE(help.open(QIODevice::WriteOnly));
  help.close();
  // An empty file is enough for FailuresHelp to return it. The canonical path is compared so that
  // a temporary path reached through symbolic links still matches.
  EXPECT_EQ(FailuresHelp(prefix.filePath("bin")), QFileInfo(help).canonicalFilePath());
}

// Records what QDesktopServices was asked to open.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  std::vector<QUrl> opened;
 public slots:
  void open(const QUrl& url) { opened.push_back(url); }
};

TEST(MessageBoxHelp, F1OpensTheHelpFileWhenThereIsOne) {
  UrlRecorder recorder;
  // File URLs now go to recorder's open slot, looked up by name. That lookup needs Q_OBJECT and
  // the moc include at the end of the file.
  QDesktopServices::setUrlHandler("file", &recorder, "open");
  for (const QString& helpFile : {QString("/usr/share/doc/kt7150.hlp"), QString()}) {
    recorder.opened.clear();
    // The box runs a loop of its own: a check failing in the timer would
    // leave it open and the test waiting, so the timer only notes and closes.
    bool shown = false;
    // A zero timer fires only once the box's own event loop is running, so activeModalWidget is
    // the box by then.
    QTimer::singleShot(0, [&shown] {
      auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!box) return;
      shown = qobject_cast<QMessageBox*>(box) && qobject_cast<QMessageBox*>(box)->detailedText() == "details";
      QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
      QApplication::sendEvent(box, &f1);
      box->accept();
    });
    // The same call runs once with a help file and once without. With no help file, F1 must open
    // nothing.
    forms::ShowMessageBox({"Error", "text", QMessageBox::NoIcon, helpFile, 7, "details"});
    EXPECT_TRUE(shown) << "no modal box when the timer fired";
    if (helpFile.isEmpty())
      EXPECT_TRUE(recorder.opened.empty());
    else
      EXPECT_EQ(recorder.opened, std::vector<QUrl>{QUrl::fromLocalFile(helpFile)});
  }
  // Removing the handler stops later tests from sending file URLs to the recorder, which is
  // destroyed when this test ends.
  QDesktopServices::unsetUrlHandler("file");
}

TEST(Kt7150Program, ExitEndsTheEventLoop) {
  Form1 form;
  form.show();
  QTimer::singleShot(0, form.Command2, &QPushButton::click);
  // A second timer would end a loop that Exit failed to end.
  QTimer::singleShot(5000, [] { QCoreApplication::exit(1); });
  // Exit must end the loop with status 0. The fallback timer's status 1 means Exit did not.
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_FALSE(form.isVisible());
}

// Exit during a job ends the program once the receipt is out; a press after
// Exit is never carried out.
TEST(Kt7150Program, ExitDuringAJobTakesEffectWhenItEnds) {
  ScopedEnv codePage("KT7150_CODEPAGE", "WINDOWS-1252");
  kt7150::test::SlowPrinter printer;
  Form1 form{kt7150::JobDevices{Noon}};
  form.Combo1->lineEdit()->setText("COM1");
  form.Text1->setPlainText(kt7150::test::SlowPrinter::Body());
  const std::string receipt =
      kt7150::test::WireReceipt(true, kt7150::kKT7150Behaviour, kt7150::kPitch15, form.BodyText());
  form.show();
  std::vector<bool> visible;
  // On the callback's first run, Exit is pressed and then a print. Every run records whether the
  // window is still shown. The checks below need at least two runs, all of them with the window
  // visible.
  printer.Watch(receipt.size(), [&] {
    if (visible.empty()) {
      form.Command2->click();
      form.Command3->click();
    }
    visible.push_back(form.isVisible());
  });
  QTimer::singleShot(0, form.Command1, &QPushButton::click);
  // Ends a loop that Exit failed to end.
  QTimer hang;
  QObject::connect(&hang, &QTimer::timeout, [] { QCoreApplication::exit(1); });
  // Waits up to 60 seconds before ending the loop with status 1.
  hang.start(60000);
  EXPECT_EQ(QApplication::exec(), 0);
  EXPECT_TRUE(form.Jobs().Idle());
  EXPECT_GE(visible.size(), 2u);
  EXPECT_EQ(visible, std::vector<bool>(visible.size(), true));
  EXPECT_FALSE(form.isVisible());
  // This read waits for the whole receipt. The quick read that follows then holds everything that
  // arrived, so a size equal to one receipt shows that the press after Exit printed nothing.
  printer.Port().Received(receipt.size());
  // Nothing after it: the press made after the close never printed.
  const std::string received = printer.Port().ReceivedSoon();
  EXPECT_EQ(received.size(), receipt.size());
  // EXPECT_TRUE is used so a mismatch does not dump the whole receipt into the output.
  EXPECT_TRUE(received == receipt);
}

TEST(Kt7150Program, VersionSectionOfTheExecutable) {
  const kt7150::test::Ran ran = kt7150::test::Run({"readelf", "-p", ".kt7150.version", KT7150_EXECUTABLE});
  // Standard error is included so that any readelf failure text appears in the message.
  const std::string out = ran.out + ran.err;
  for (const char* entry : {"FILEVERSION=1.0.0.0", "PRODUCTVERSION=1.0.0.0", "Translation=0x0409,0x04B0",
                            "CompanyName=TALVORIX", "FileVersion=1.00", "InternalName=KT7150",
                            "OriginalFilename=KT7150.exe", "ProductName=KT7150", "ProductVersion=1.00"})
    EXPECT_NE(out.find(entry), std::string::npos) << entry << " in\n" << out;
}

// Without a display: --help and --version answer, and no option gives one
// line with the way out, before Qt would abort.
TEST(Programs, AnswerHelpAndVersionWithoutADisplay) {
  for (const char* program : {PITCHDEMO_EXECUTABLE, KT7150_EXECUTABLE}) {
    SCOPED_TRACE(program);
    const std::string name = std::filesystem::path(program).filename().string();
    const auto run = [program](std::vector<std::string> args) {
      // Unsetting these three variables leaves the program with no display and no forced platform.
      args.insert(args.begin(),
                  {"env", "-u", "DISPLAY", "-u", "WAYLAND_DISPLAY", "-u", "QT_QPA_PLATFORM", program});
      return kt7150::test::Run(std::move(args));
    };
    kt7150::test::Ran ran = run({"--help"});
    EXPECT_EQ(ran.status, 0);
    // rfind with a position of 0 tests whether the output starts with the usage line.
    EXPECT_EQ(ran.out.rfind("Usage: " + name + "\n", 0), 0u) << ran.out;
    if (name == "pitchdemo") {
      EXPECT_NE(ran.out.find("/share/pitchdemo/Form1.frx:\n"), std::string::npos) << ran.out;
    }
    ran = run({"--version"});
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ran.out, name + " 1.0.0\n");
    ran = run({});
    EXPECT_EQ(ran.status, 1);
    // With no option, the run must fail with status 1 and a single line on standard error.
    EXPECT_EQ(ran.err, name + ": no display here: run it under xvfb-run (xvfb-run " + name +
                           "), or set QT_QPA_PLATFORM=offscreen\n");
  }
}

// The signals a running process ignores, from /proc.
uint64_t IgnoredSignals(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("SigIgn:", 0) == 0) return std::stoull(line.substr(7), nullptr, 16);
  return 0;
}

// With LPT1 set to a FIFO whose reader goes away, a write must fail naming
// the device rather than end the program: both ignore SIGPIPE from the start.
TEST(Programs, IgnoreBrokenPipe) {
  // The mask for SIGPIPE uses the same bit rule: on Linux SIGPIPE is 13, giving 1 << 12.
  const uint64_t sigpipe = uint64_t{1} << (SIGPIPE - 1);
  for (const char* program : {PITCHDEMO_EXECUTABLE, KT7150_EXECUTABLE}) {
    SCOPED_TRACE(program);
    // The child is asked to start with SIGPIPE at its default disposition, so an ignored SIGPIPE
    // must come from the program itself.
    const kt7150::test::ChildProcess child({program}, {.defaultSignals = {SIGPIPE}});
    bool ignored = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 10 ms for up to 10 seconds, because the program may set its signal disposition
    // after starting.
    while (!(ignored = IgnoredSignals(child.Pid()) & sigpipe) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(ignored);
  }
}

// A value in the settings file that is not valid is the job's failure, in
// the usual box; the edited file works from the next press on.
// A code page the variable names wrongly is the job's failure, not the
// window's: the window is made, and the box names the page.
TEST_F(Kt7150Window, ARefusedCodePageFailsTheJobNotTheStart) {
  ScopedEnv page("KT7150_CODEPAGE", "NO-SUCH-PAGE");
  Pty lpt;
  ScopedEnv device("KT7150_LPT1", lpt.Path());
  // The test uses its own form, built while the bad code page is set. The box it raises is still
  // expected in the fixture's boxes_.
  Form1 form(kt7150::JobDevices{Noon});
  form.Command1->click();
  WaitUntilIdle(form.Jobs());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_NE(boxes_[0].text.toStdString().find("NO-SUCH-PAGE"), std::string::npos)
      << boxes_[0].text.toStdString();
}

TEST_F(Kt7150Window, SettingsFileFailureInTheBoxThenFixed) {
  QTemporaryDir config;
  ScopedEnv home("XDG_CONFIG_HOME", config.path().toStdString());
  QDir(config.path()).mkpath("kt7150");
  const std::string file = config.filePath("kt7150/ports.conf").toStdString();
  Pty lpt;
  kt7150::JobDevices devices{Noon};
  // With ReadPortSettings installed, the job reads ports.conf under XDG_CONFIG_HOME.
  devices.settings = settings::ReadPortSettings;
  Form1 form(devices);
  // The file is written after the form is made, so it is read when the button is pressed.
  std::ofstream(file) << "[LPT1]\ndevice=" << lpt.Path() << "\nflow=xonxoff\n";
  form.Command1->click();
  WaitUntilIdle(form.Jobs());
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].title, "Error");
  EXPECT_EQ(boxes_[0].text.toStdString().rfind("Error #  5 was generated by KT7150\n" + file +
                                                   ": [LPT1] flow is not a setting; LPT1 takes device",
                                               0),
            0u);
  EXPECT_TRUE(boxes_[0].text.endsWith("; nothing was sent")) << boxes_[0].text.toStdString();
  // The pty must stay empty, because a settings failure sends nothing.
  EXPECT_EQ(lpt.ReceivedSoon(), "");

  // Rewriting the file with only the device key fixes it. The next press prints without building a
  // new form, and no further box appears.
  std::ofstream(file) << "[LPT1]\ndevice=" << lpt.Path() << "\n";
  form.Command1->click();
  WaitUntilIdle(form.Jobs());
  std::string parallel = Serial('M', kPresetBody);
  parallel.insert(3, "\r\n");
  EXPECT_EQ(lpt.Received(parallel.size()), parallel);
  EXPECT_EQ(boxes_.size(), 1u);
}

}  // namespace

#include "kt7150_test.moc"

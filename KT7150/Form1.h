// SPDX-License-Identifier: MIT
#pragma once
// KT7150's one window: a title, a port box, three pitch buttons, "Exit" and
// a receipt body preset in the design.

#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QWidget>

#include "core/print_job.h"
#include "forms/job_queue.h"

class Form1 final : public QWidget, public kt7150::WindowAccess {
 public:
  // `devices` stays the real clock and ports, set by the settings file, but
  // in tests.
  explicit Form1(kt7150::JobDevices devices = forms::DesktopDevices());

  QLabel* Label1;
  QLabel* Label2;
  QComboBox* Combo1;
  QPushButton* Command1;
  QPushButton* Command2;
  QPlainTextEdit* Text1;
  QPushButton* Command3;
  QPushButton* Command4;
  // The environment's ports until a job gives it those of its settings; the
  // code page is only read by a job, so a refused one cannot stop the start.
  kt7150::SerialComm MSComm1{kt7150::EnvironmentSettings()};

  void Form_Load();
  void Command1_Click();
  void Command2_Click();
  void Command3_Click();
  void Command4_Click();

  // What the print job reaches of the window.
  std::string Caption() const override;
  void SetCaption(const std::string& caption) override;
  std::string PortText() const override;
  std::string BodyText() const override;
  kt7150::PortNames StoredPortNames() const override { return portNames_; }
  void ShowMessage(const kt7150::Message& message) override;
  kt7150::SerialControl& Serial() override { return MSComm1; }

  const forms::JobQueue& Jobs() const { return jobs_; }

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void Print(char pitch);

  kt7150::JobDevices devices_;
  // Filled when the window loads; the job compares the port box against them.
  kt7150::PortNames portNames_{"", "", ""};
  // Last, so that a running job ends before the parts it uses go.
  forms::JobQueue jobs_{*this, *this};
};

// The manual page's section on failures and their fixes, installed under
// share/kt7150 beside the folder of the program; "" when it is not there.
QString FailuresHelp(const QString& programFolder);

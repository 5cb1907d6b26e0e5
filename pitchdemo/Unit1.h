// SPDX-License-Identifier: MIT
#pragma once
// pitchdemo's one window: a port box, three pitch buttons and the receipt
// body, loaded from Form1.frx when the window is created.

#include <QComboBox>
#include <QPushButton>
#include <QWidget>

#include "core/print_job.h"
#include "forms/body_editor.h"
#include "forms/forms.h"
#include "forms/job_queue.h"

class TForm1 final : public QWidget, public kt7150::WindowAccess {
 public:
  // `devices` stays the real clock and ports, set by the settings file, but
  // in tests.
  explicit TForm1(kt7150::JobDevices devices = forms::DesktopDevices());

  QPushButton* Button1;
  QPushButton* Button2;
  QPushButton* Button3;
  QComboBox* ComboBox1;
  forms::BodyEditor* Memo1;
  // The environment's ports until a job gives it those of its settings; the
  // code page is only read by a job, so a refused one cannot stop the start.
  kt7150::SerialComm MSComm1{kt7150::EnvironmentSettings()};

  void FormCreate();
  void Button1Click();
  void Button2Click();
  void Button3Click();

  // What the print job reaches of the window.
  std::string Caption() const override;
  void SetCaption(const std::string& caption) override;
  std::string PortText() const override;
  std::string BodyText() const override;
  void ShowMessage(const kt7150::Message& message) override;
  kt7150::SerialControl& Serial() override { return MSComm1; }

  const forms::JobQueue& Jobs() const { return jobs_; }

 protected:
  void showEvent(QShowEvent* event) override;
  void moveEvent(QMoveEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void Print(char pitch);
  void FitOuterSize();

  kt7150::JobDevices devices_;
  bool fitted_ = false;
  // Last, so that a running job ends before the parts it uses go.
  forms::JobQueue jobs_{*this, *this};
};

extern TForm1* Form1;

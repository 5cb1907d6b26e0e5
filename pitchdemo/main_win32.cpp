// SPDX-License-Identifier: MIT
// pitchdemo's window on Windows: the system's own controls, built from the
// same design as the Qt window.
#include "forms_win32/job_window.h"
#include "forms_win32/message_box.h"
#include "pitchdemo/body_file.h"
#include "pitchdemo/design.h"

int main() {
  forms_win32::JobWindow Form1(
      design::kPitchdemo, 0, kt7150::kPitchdemoBehaviour, "ComboBox1", "Memo1",
      {{"Button1", kt7150::kPitch15}, {"Button2", kt7150::kPitch12}, {"Button3", kt7150::kPitch8}});
  // FormCreate: the body from the working folder.
  try {
    Form1.Window().SetText(
        "Memo1", pitchdemo::LoadBodyFile("Form1.frx", pitchdemo::BodyCodePage(Form1.Devices().settings)));
  } catch (const std::exception&) {
    forms_win32::ShowFailure(std::current_exception());
  }
  ShowWindow(Form1.Window().Handle(), SW_SHOWDEFAULT);
  return forms_win32::RunMessageLoop(Form1.Window().Handle());
}

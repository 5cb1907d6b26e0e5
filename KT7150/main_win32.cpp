// SPDX-License-Identifier: MIT
// KT7150's window on Windows: the system's own controls, built from the
// same design as the Qt window.
#include "KT7150/design.h"
#include "forms_win32/job_window.h"

namespace {

// KT7150.rc's icon.
constexpr int kIcon = 1;

}  // namespace

int main() {
  forms_win32::JobWindow Form1(
      design::kKT7150, kIcon, kt7150::kKT7150Behaviour, "Combo1", "Text1",
      {{"Command1", kt7150::kPitch15}, {"Command3", kt7150::kPitch12}, {"Command4", kt7150::kPitch8}});
  // Ends the program at once, without asking.
  Form1.Window().OnClick("Command2", [&Form1] { Form1.Close(); });
  // Form_Load: the names the job compares the port box against.
  Form1.StorePortNames({"LPT1", "COM1", "COM2"});
  ShowWindow(Form1.Window().Handle(), SW_SHOWDEFAULT);
  return forms_win32::RunMessageLoop(Form1.Window().Handle());
}

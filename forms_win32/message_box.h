// SPDX-License-Identifier: MIT
#pragma once
// The Win32 windows' message boxes: modal, centred on the screen, one OK
// button; a task dialog where there are details to show behind a button.

#include <windows.h>

#include <exception>
#include <string>

#include "core/print_job.h"

namespace forms_win32 {

struct MessageBoxRequest {
  std::string title;
  std::string text;
  bool error = false;
  // F1 in the box opens this file, when there is one.
  std::string helpFile = {};
  std::string details = {};
};

// Modal for every window of the program, as the windows' boxes were.
void ShowMessageBox(const MessageBoxRequest& request);

// The executable's file name up to its first dot, every letter after the
// first in lower case and the first as it stands: "pitchdemo".
std::string ApplicationTitle();

// The print job's message: its title, or the application's when it has
// none, its help file and its details.
void ShowMessage(const kt7150::Message& message);

// The standard display of a failure that left an event handler: its message
// with a full stop, an error icon, the application's title.
void ShowFailure(std::exception_ptr failure);

}  // namespace forms_win32

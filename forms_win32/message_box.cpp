// SPDX-License-Identifier: MIT
#include "forms_win32/message_box.h"

#include <commctrl.h>
#include <shellapi.h>

#include "forms_win32/designed_window.h"

namespace forms_win32 {
namespace {

// F1 in the task dialog.
HRESULT CALLBACK OpenHelp(HWND, UINT notification, WPARAM, LPARAM, LONG_PTR helpFile) {
  if (notification == TDN_HELP && helpFile)
    ShellExecuteW(nullptr, L"open", reinterpret_cast<const wchar_t*>(helpFile), nullptr, nullptr,
                  SW_SHOWNORMAL);
  return S_OK;
}

// The task dialog is in the common controls of version 6 only, which the
// executable's manifest asks for; without them the details follow the text
// in a plain box.
using TaskDialogFunction = HRESULT(WINAPI*)(const TASKDIALOGCONFIG*, int*, int*, BOOL*);
TaskDialogFunction TaskDialog() {
  HMODULE controls = GetModuleHandleW(L"comctl32.dll");
  if (!controls) controls = LoadLibraryW(L"comctl32.dll");
  return controls ? reinterpret_cast<TaskDialogFunction>(
                        reinterpret_cast<void (*)()>(GetProcAddress(controls, "TaskDialogIndirect")))
                  : nullptr;
}

}  // namespace

void ShowMessageBox(const MessageBoxRequest& request) {
  const std::wstring title = Wide(request.title);
  const std::wstring text = Wide(request.text);
  const std::wstring helpFile = Wide(request.helpFile);
  if (!request.details.empty()) {
    if (TaskDialogFunction taskDialog = TaskDialog()) {
      const std::wstring details = Wide(request.details);
      TASKDIALOGCONFIG config{};
      config.cbSize = sizeof config;
      // The active window is disabled while the box is open.
      config.hwndParent = GetActiveWindow();
      config.dwFlags = TDF_ALLOW_DIALOG_CANCELLATION | TDF_EXPAND_FOOTER_AREA;
      config.dwCommonButtons = TDCBF_OK_BUTTON;
      config.pszWindowTitle = title.c_str();
      config.pszContent = text.c_str();
      config.pszExpandedInformation = details.c_str();
      config.pszMainIcon = request.error ? TD_ERROR_ICON : nullptr;
      config.pfCallback = OpenHelp;
      config.lpCallbackData = helpFile.empty() ? 0 : reinterpret_cast<LONG_PTR>(helpFile.c_str());
      if (SUCCEEDED(taskDialog(&config, nullptr, nullptr, nullptr))) return;
    }
  }
  // No owner and task-modal: centred on the screen, every window of the
  // program disabled until it is closed.
  const std::wstring shown = request.details.empty() ? text : text + L"\r\n\r\n" + Wide(request.details);
  MessageBoxW(nullptr, shown.c_str(), title.c_str(),
              MB_OK | MB_TASKMODAL | (request.error ? MB_ICONERROR : 0));
}

std::string ApplicationTitle() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD size = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (size < path.size()) {
      path.resize(size);
      break;
    }
    path.resize(path.size() * 2);
  }
  std::wstring name = path.substr(path.find_last_of(L"\\/") + 1);
  name = name.substr(0, name.find(L'.'));
  // The first letter may be a pair of UTF-16 units.
  const size_t first = !name.empty() && IS_HIGH_SURROGATE(name[0]) ? 2 : 1;
  if (name.size() > first) CharLowerBuffW(name.data() + first, static_cast<DWORD>(name.size() - first));
  return Utf8(name);
}

void ShowMessage(const kt7150::Message& message) {
  ShowMessageBox({message.title.empty() ? ApplicationTitle() : message.title, message.text, false,
                  message.helpFile, message.details});
}

void ShowFailure(std::exception_ptr failure) {
  try {
    std::rethrow_exception(failure);
  } catch (const std::exception& e) {
    std::string text = e.what();
    if (text.empty() || text.back() != '.') text += '.';
    ShowMessageBox({ApplicationTitle(), text, true});
  }
}

}  // namespace forms_win32

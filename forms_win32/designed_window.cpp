// SPDX-License-Identifier: MIT
#include "forms_win32/designed_window.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "core/win32_error.h"

namespace forms_win32 {
namespace {

// Registered once for the process; every DesignedWindow uses this class and Procedure.
constexpr wchar_t kClassName[] = L"KT7150DesignedWindow";
// The design is drawn at 96 pixels to the inch; a system at another
// setting scales the window as a whole.
constexpr double kDesignDpi = 96;

// Design units become pixels first; then left, top, width and height become a RECT whose right and
// bottom lie past the edge: left 10 with width 100 gives right 110.
RECT Rect(design::Units units, design::Rect rect) {
  const design::Rect px = design::Pixels(units, rect);
  return {px.left, px.top, px.left + px.width, px.top + px.height};
}

// Every control is a visible child. Labels show an ampersand as itself rather than as an
// access-key marker, and a kind outside the four reaches the throw.
DWORD Style(const design::Control& control) {
  constexpr DWORD kChild = WS_CHILD | WS_VISIBLE;
  switch (control.kind) {
    case design::Kind::kLabel: return kChild | SS_LEFT | SS_NOPREFIX;
    case design::Kind::kButton:
      return kChild | WS_TABSTOP | BS_PUSHBUTTON | (control.wraps ? BS_MULTILINE : 0);
    // CBS_DROPDOWN gives an editable field with a list, and CBS_AUTOHSCROLL lets typed text run
    // past the field's width.
    case design::Kind::kPortBox: return kChild | WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWN | CBS_AUTOHSCROLL;
    case design::Kind::kBodyEditor: {
      // Without a horizontal scroll bar or ES_AUTOHSCROLL the lines wrap.
      const DWORD bars =
          control.scrollBars == design::ScrollBars::kBoth ? WS_HSCROLL | WS_VSCROLL | ES_AUTOHSCROLL : 0;
      // Only kBoth adds the bars; any other setting gives an editor that wraps its lines and has
      // no bars.
      return kChild | WS_TABSTOP | ES_MULTILINE | ES_WANTRETURN | ES_AUTOVSCROLL | bars;
    }
  }
  throw std::logic_error("unknown kind of control");
}

// Must cover the same kinds as Style, or a control of a new kind throws here.
const wchar_t* ClassOf(design::Kind kind) {
  switch (kind) {
    case design::Kind::kLabel: return L"STATIC";
    case design::Kind::kButton: return L"BUTTON";
    case design::Kind::kPortBox: return L"COMBOBOX";
    case design::Kind::kBodyEditor: return L"EDIT";
  }
  throw std::logic_error("unknown kind of control");
}

// The length is an upper bound; the buffer has room for the terminator and is then cut to the
// count GetWindowTextW really copied.
std::wstring WindowText(HWND window) {
  std::wstring text(static_cast<size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
  text.resize(static_cast<size_t>(GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
  return text;
}

}  // namespace

// `this` goes in as the creation parameter so that Procedure can bind the handle to this object at
// WM_NCCREATE, before CreateWindowExW returns. design_ keeps only a reference, so the design must
// outlive the window.
DesignedWindow::DesignedWindow(const design::Window& design, int icon) : design_(design) {
  const HINSTANCE instance = GetModuleHandleW(nullptr);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = Procedure;
  windowClass.hInstance = instance;
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  // A system colour index plus one is accepted in place of a brush.
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = kClassName;
  if (icon) windowClass.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(icon));
  // A second window of the program finds the class made already.
  RegisterClassExW(&windowClass);

  constexpr DWORD kStyle = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN;
  RECT frame = Rect(design.units, design.placement);
  // A placement of the client area is grown to the frame around it; an outer placement is used as
  // given.
  if (!design.outerPlacement) AdjustWindowRectEx(&frame, kStyle, FALSE, 0);
  window_ =
      CreateWindowExW(0, kClassName, Wide(design.caption).c_str(), kStyle, frame.left, frame.top,
                      frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, instance, this);
  if (!window_)
    throw std::runtime_error("Cannot make the window " + std::string(design.name) + ": " +
                             kt7150::LastWin32Error().message());
  if (design.font) SendMessageW(window_, WM_SETFONT, reinterpret_cast<WPARAM>(FontOf(*design.font)), FALSE);

  // The system's tab order is the order of making.
  std::vector<const design::Control*> order;
  for (const design::Control& control : design.controls) order.push_back(&control);
  // stable_sort keeps controls with equal tab order in design order.
  std::stable_sort(order.begin(), order.end(), [](auto a, auto b) { return a->tabOrder < b->tabOrder; });
  // Ids are each control's index in the design plus one, never 0 and independent of tab position;
  // OnClick and WM_COMMAND find buttons by this id.
  for (const design::Control* control : order)
    Make(*control, static_cast<int>(control - design.controls.data()) + 1);
}

// Clearing the user data first makes Procedure send the messages DestroyWindow causes to
// DefWindowProcW, not into this object while it is being destroyed.
DesignedWindow::~DesignedWindow() {
  if (window_) {
    SetWindowLongPtrW(window_, GWLP_USERDATA, 0);
    DestroyWindow(window_);
  }
}

// Pixels win when given; otherwise points at 96 DPI, so 8 points gives lround(8 × 96 / 72) = 11.
// The negative height asks for character height rather than cell height.
HFONT DesignedWindow::FontOf(const design::Font& font) {
  const int height =
      font.pixels > 0 ? font.pixels : static_cast<int>(std::lround(font.points * kDesignDpi / 72));
  const std::wstring family = Wide(font.family);
  LOGFONTW logical{};
  logical.lfHeight = -height;
  logical.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
  logical.lfItalic = font.italic;
  logical.lfCharSet = DEFAULT_CHARSET;
  // At most 31 characters are copied; the zeroed struct supplies the terminator.
  family.copy(logical.lfFaceName, LF_FACESIZE - 1);
  // Each call makes a new font, even for one made before, and fonts_ frees them all with the
  // window object.
  fonts_.emplace_back(CreateFontIndirectW(&logical), &DeleteObject);
  return fonts_.back().get();
}

void DesignedWindow::Make(const design::Control& control, int id) {
  const RECT rect = Rect(design_.units, control.rect);
  int height = rect.bottom - rect.top;
  // A drop-down's height is that of its field and its open list.
  if (control.kind == design::Kind::kPortBox)
    height += static_cast<int>(control.list.size()) * std::max(control.listItemHeight, height);
  // Only the port box and the editor get the sunken client edge.
  const DWORD exStyle = control.kind == design::Kind::kPortBox || control.kind == design::Kind::kBodyEditor
                            ? WS_EX_CLIENTEDGE
                            : 0;
  HWND handle = CreateWindowExW(
      exStyle, ClassOf(control.kind), nullptr, Style(control), rect.left, rect.top, rect.right - rect.left,
      height, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
  if (!handle)
    throw std::runtime_error("Cannot make the control " + std::string(control.name) + ": " +
                             kt7150::LastWin32Error().message());
  controls_.push_back({&control, handle});
  // The control's own font, else the window's, else the system's GUI font.
  const design::Font* font = control.font ? &*control.font : design_.font ? &*design_.font : nullptr;
  SendMessageW(
      handle, WM_SETFONT,
      reinterpret_cast<WPARAM>(font ? FontOf(*font) : static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT))),
      FALSE);
  if (control.kind == design::Kind::kPortBox) {
    for (std::string_view entry : control.list) {
      const LRESULT index =
          SendMessageW(handle, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(Wide(entry).c_str()));
      // Every entry gets the same item data.
      if (control.itemData)
        SendMessageW(handle, CB_SETITEMDATA, static_cast<WPARAM>(index), *control.itemData);
    }
    // The field's height without its borders. The list's entries take
    // their height from the font, as the system's drop-down has it unless
    // it draws its own entries: 13 pixels for 8-point "MS Sans Serif", the
    // design's list item height.
    SendMessageW(handle, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), rect.bottom - rect.top - 6);
  }
  // An editor takes as much text as memory allows, not 32K characters.
  if (control.kind == design::Kind::kBodyEditor) SendMessageW(handle, EM_SETLIMITTEXT, 0, 0);
  SetWindowTextW(handle, Wide(control.text).c_str());
}

// A linear search by design name; the first match wins if two controls share a name.
HWND DesignedWindow::Control(std::string_view name) const {
  for (const Made& made : controls_)
    if (made.design->name == name) return made.handle;
  throw std::logic_error("no control " + std::string(name) + " in the window's design");
}

// An empty name means the window itself, whose text is its caption.
std::string DesignedWindow::Text(std::string_view name) const {
  return Utf8(WindowText(name.empty() ? window_ : Control(name)));
}

void DesignedWindow::SetText(std::string_view name, const std::string& text) {
  SetWindowTextW(name.empty() ? window_ : Control(name), Wide(text).c_str());
}

// Control throws for a name the design lacks; a second handler for the same button replaces the
// first.
void DesignedWindow::OnClick(std::string_view name, std::function<void()> handler) {
  clicks_[GetDlgCtrlID(Control(name))] = std::move(handler);
}

// A handler here runs before any built-in handling in Handle, so one for WM_COMMAND would take
// over clicks and the input method switching.
void DesignedWindow::OnMessage(UINT message, std::function<LRESULT(WPARAM, LPARAM)> handler) {
  messages_[message] = std::move(handler);
}

// Matching the parent also routes colour requests and notifications from a combo box's inner field
// to the box's design.
const DesignedWindow::Made* DesignedWindow::Find(HWND handle) const {
  for (const Made& made : controls_)
    // A combo box's field is a window of its own inside the box.
    if (made.handle == handle || made.handle == GetParent(handle)) return &made;
  return nullptr;
}

LRESULT CALLBACK DesignedWindow::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // Messages before WM_NCCREATE find no pointer and get default handling.
  if (message == WM_NCCREATE) {
    auto* self = static_cast<DesignedWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
  }
  auto* self = reinterpret_cast<DesignedWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  // window_ is null until CreateWindowExW returns in the constructor and again after WM_NCDESTROY,
  // so messages sent at those times also get default handling.
  if (!self || !self->window_) return DefWindowProcW(window, message, wParam, lParam);
  return self->Handle(message, wParam, lParam);
}

LRESULT DesignedWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam) {
  if (auto handler = messages_.find(message); handler != messages_.end())
    return handler->second(wParam, lParam);
  switch (message) {
    case WM_COMMAND: {
      const WORD notification = HIWORD(wParam);
      // Every click is answered with 0, whether or not a handler is registered.
      if (notification == BN_CLICKED) {
        if (auto click = clicks_.find(LOWORD(wParam)); click != clicks_.end()) click->second();
        return 0;
      }
      const Made* made = Find(reinterpret_cast<HWND>(lParam));
      // Only controls whose design names an input method take part; the editor reports focus with
      // EN_ codes and the combo box with CBN_ codes.
      if (made && !made->design->inputMethod.empty()) {
        const bool editor = made->design->kind == design::Kind::kBodyEditor;
        if (notification == (editor ? EN_SETFOCUS : CBN_SETFOCUS))
          inputMethod_.Enter(made->design->inputMethod);
        if (notification == (editor ? EN_KILLFOCUS : CBN_KILLFOCUS)) inputMethod_.Leave();
      }
      break;
    }
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT: {
      const Made* made = Find(reinterpret_cast<HWND>(lParam));
      if (!made || !made->design->textColour) break;
      const design::Colour colour = *made->design->textColour;
      const auto dc = reinterpret_cast<HDC>(wParam);
      // Labels and read-only edit fields ask with WM_CTLCOLORSTATIC and get the button face;
      // editable fields get the window background.
      const int background = message == WM_CTLCOLORSTATIC ? COLOR_BTNFACE : COLOR_WINDOW;
      SetTextColor(dc, RGB(colour.red, colour.green, colour.blue));
      SetBkColor(dc, GetSysColor(background));
      // System colour brushes belong to the system and are never freed here.
      return reinterpret_cast<LRESULT>(GetSysColorBrush(background));
    }
    // Destroying this window ends the message loop of its whole thread.
    case WM_DESTROY: PostQuitMessage(0); return 0;
    // From here on the object has no window, so the destructor does not destroy it a second time.
    case WM_NCDESTROY: window_ = nullptr; return 0;
  }
  return DefWindowProcW(window_, message, wParam, lParam);
}

int RunMessageLoop(HWND window) {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    // IsDialogMessageW moves the focus with Tab and Shift+Tab among WS_TABSTOP controls, and a
    // message it handles is not dispatched again. IsWindow skips it once the window is gone.
    if (IsWindow(window) && IsDialogMessageW(window, &message)) continue;
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  // After WM_QUIT, wParam holds PostQuitMessage's code, 0 here; a GetMessageW error (-1) also ends
  // the loop.
  return static_cast<int>(message.wParam);
}

}  // namespace forms_win32

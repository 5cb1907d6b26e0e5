// SPDX-License-Identifier: MIT
#include "forms/designed_window.h"

#include <QLabel>

#include <algorithm>
#include <vector>

#include "core/codepage.h"
#include "forms/body_editor.h"
#include "forms/forms.h"
#include "forms/input_method.h"

namespace forms {
namespace {

// The view need not end in a null character, so its size is passed explicitly.
QString Text(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QRect Geometry(design::Units units, design::Rect rect) {
  const design::Rect px = design::Pixels(units, rect);
  return {px.left, px.top, px.width, px.height};
}

// A positive pixel size wins; zero or less falls back to the point size.
QFont Font(const design::Font& design) {
  QFont font(Text(design.family));
  if (design.pixels > 0)
    font.setPixelSize(design.pixels);
  else
    font.setPointSizeF(design.points);
  font.setBold(design.bold);
  font.setItalic(design.italic);
  return font;
}

// All three roles are set so that one colour shows on a label (WindowText), an editor (Text) and a
// button (ButtonText).
void SetTextColour(QWidget& widget, design::Colour design) {
  const QColor colour(design.red, design.green, design.blue);
  QPalette palette = widget.palette();
  for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(role, colour);
  widget.setPalette(palette);
}

QWidget* MakeButton(QWidget& window, const design::Control& control) {
  QPushButton* button = control.wraps ? new WrappingButton(Text(control.text), &window)
                                      : new QPushButton(Text(control.text), &window);
  button->setAccessibleName(button->text());
  return button;
}

// A wrapping control becomes a BodyEditor. Otherwise a TextEditor has both scroll bars always on
// for kBoth, and both always off for any other value.
QWidget* MakeEditor(QWidget& window, const design::Control& control) {
  if (control.wraps) {
    // Wrapped at its width, it has no scroll bars.
    auto* editor = new BodyEditor(&window);
    editor->setPlainText(Text(control.text));
    return editor;
  }
  auto* editor = new TextEditor(&window);
  editor->setPlainText(Text(control.text));
  const Qt::ScrollBarPolicy bars =
      control.scrollBars == design::ScrollBars::kBoth ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
  editor->setHorizontalScrollBarPolicy(bars);
  editor->setVerticalScrollBarPolicy(bars);
  return editor;
}

// When itemData is present, every entry gets the same data. The edit text is set after the entries
// are added, so the box shows the design's text. A listItemHeight of 20, for example, makes each
// list item 20px tall; zero leaves the style alone.
QWidget* MakePortBox(QWidget& window, const design::Control& control) {
  QComboBox* box = forms::MakePortBox(&window);
  for (std::string_view entry : control.list) {
    if (control.itemData)
      box->addItem(Text(entry), *control.itemData);
    else
      box->addItem(Text(entry));
  }
  box->setEditText(Text(control.text));
  if (control.listItemHeight > 0)
    box->setStyleSheet(
        QStringLiteral("QComboBox QAbstractItemView::item { height: %1px; }").arg(control.listItemHeight));
  return box;
}

// A kind outside these four cases throws logic_error.
QWidget* MakeControl(QWidget& window, const design::Control& control) {
  switch (control.kind) {
    case design::Kind::kLabel: return new QLabel(Text(control.text), &window);
    case design::Kind::kButton: return MakeButton(window, control);
    case design::Kind::kPortBox: return MakePortBox(window, control);
    case design::Kind::kBodyEditor: return MakeEditor(window, control);
  }
  throw std::logic_error("unknown kind of control");
}

}  // namespace

QRect Placement(const design::Window& design) { return Geometry(design.units, design.placement); }

void BuildWindow(QWidget& window, const design::Window& design) {
  window.setObjectName(Text(design.name));
  window.setWindowTitle(Text(design.caption));
  if (design.font) window.setFont(Font(*design.font));
  // The window takes the palette's button colour as its background, and it paints that background
  // only with auto-fill on.
  if (design.buttonFaceBackground) {
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, palette.color(QPalette::Button));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
  }
  const QRect placement = Placement(design);
  // For a top-level widget, move() places the frame's corner while resize() sets the client size.
  // setGeometry places the client area itself.
  if (design.outerPlacement) {
    window.move(placement.topLeft());
    window.resize(placement.size());
  } else {
    window.setGeometry(placement);
  }

  std::vector<std::pair<int, QWidget*>> tabOrder;
  for (const design::Control& control : design.controls) {
    QWidget* widget = MakeControl(window, control);
    widget->setObjectName(Text(control.name));
    widget->setGeometry(Geometry(design.units, control.rect));
    if (control.font) widget->setFont(Font(*control.font));
    if (control.textColour) SetTextColour(*widget, *control.textColour);
    // The design's input method name is BIG5 bytes, decoded before the control is tied to it.
    if (!control.inputMethod.empty())
      SwitchInputMethodWhileFocused(widget, Text(kt7150::CodePage("BIG5").Decode(control.inputMethod)));
    // Labels are left out of the tab order.
    if (control.kind != design::Kind::kLabel) tabOrder.emplace_back(control.tabOrder, widget);
  }
  // A stable sort keeps design order among equal tab numbers: (2,a), (1,b), (2,c) gives b, a, c.
  std::stable_sort(tabOrder.begin(), tabOrder.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  // Each control is chained to the one after it; with one control or none, no call is made.
  for (size_t i = 1; i < tabOrder.size(); ++i)
    QWidget::setTabOrder(tabOrder[i - 1].second, tabOrder[i].second);
}

}  // namespace forms

// SPDX-License-Identifier: MIT
#include "ui/qt/dialog_template.h"

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "ui/qt/app_icon.h"
#include "ui/qt/dialog_units.h"
#include "ui/qt/value_field.h"

namespace zmr::ui {
namespace {

// The same value sizes both the pixmap and the icon's geometry in LayOutTemplate, so the two
// agree.
constexpr int kIconPixels = 32;  // an icon control shows the icon at its own size

// Creates one child of `window` for a template entry. It returns null only for a kind the switch
// does not handle, which LayOutTemplate skips.
QWidget* MakeControl(QWidget* window, const ControlTemplate& control) {
  const QString text = QString::fromLatin1(control.text);
  switch (control.kind) {
    case ControlKind::kStatic: {
      if (control.style & kSunken) {
        auto* field = new ValueField(window);
        field->setText(text);
        return field;
      }
      auto* label = new QLabel(text, window);
      // Plain text, so a '<' or '&' in a template text is shown as it stands rather than read as
      // rich text.
      label->setTextFormat(Qt::PlainText);
      label->setAlignment((control.style & kCentred ? Qt::AlignHCenter : Qt::AlignLeft) |
                          Qt::AlignTop);
      if (control.style & kMultiLine) label->setWordWrap(true);
      return label;
    }
    case ControlKind::kPushButton: {
      auto* button = new QPushButton(text, window);
      if (control.style & kDefault) button->setDefault(true);
      return button;
    }
    // Its range and value are left to the caller.
    case ControlKind::kProgressBar:
      // The bar draws its own frame.
      return new QProgressBar(window);
    case ControlKind::kIcon: {
      auto* icon = new QLabel(window);
      icon->setObjectName(QStringLiteral("icon"));
      icon->setPixmap(AppIconPixmap(kIconPixels));
      return icon;
    }
  }
  return nullptr;
}

}  // namespace

void LayOutTemplate(QWidget* window, const DialogTemplate& dialog, platform::Language language) {
  window->setObjectName(QString::number(dialog.id));
  // An empty caption leaves the window's title untouched.
  if (*dialog.caption) window->setWindowTitle(QString::fromLatin1(dialog.caption));
  window->setFont(DialogFont());
  // Measured after setFont, so dialog units follow the dialog font, and for Japanese the taller
  // line.
  const DialogUnits du(window->font(), language);
  window->setFixedSize(du.X(dialog.width), du.Y(dialog.height));
  for (const ControlTemplate& control : dialog.controls) {
    QWidget* widget = MakeControl(window, control);
    if (!widget) continue;
    // Statics with IDC_STATIC stay unnamed, so ControlOf cannot find them. IDs are unique
    // (IsWellFormed), so a lookup by name is unambiguous.
    if (control.id != IDC_STATIC) widget->setObjectName(QString::number(control.id));
    if (control.kind == ControlKind::kIcon) {
      // An icon takes its corner from the rectangle but its size in pixels, and ignores the
      // rectangle's width and height.
      widget->setGeometry(du.X(control.rect.x), du.Y(control.rect.y), kIconPixels, kIconPixels);
    } else {
      du.Place(widget, control.rect.x, control.rect.y, control.rect.width, control.rect.height);
    }
    // Hidden after it is placed, so the control keeps its geometry.
    if (control.style & kHidden) widget->hide();
  }
}

}  // namespace zmr::ui

/*
 * Creates the dialog's controls as Qt widgets, each a child of `parent` placed at a pixel
 * rectangle. Each maker sets its kind's focus, frame and alignment to match the native control it
 * stands for. Each tags its widget through Tag, so the dialog can look controls up by identifier
 * or name later. Every maker returns a widget owned by `parent`.
 */
#include "ui/qt/control_styles.h"

#include <QComboBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>

namespace kv {

namespace {

// The number goes into the "controlId" property and the name into the object name, so a control
// can be found either way; statics all share -1 and are told apart only by name.
void Tag(QWidget* widget, int id, const QString& name) {
  widget->setProperty(kControlIdProperty, id);
  widget->setObjectName(name);
}

// Names built from the identifier, e.g. 1004 gives "control1004", so two controls with the same
// identifier get the same object name.
QString ControlName(int id) { return QStringLiteral("control%1").arg(id); }

}  // namespace

QPushButton* MakePushButton(QWidget* parent, int id, const QString& text, const QRect& rect) {
  auto* button = new QPushButton(text, parent);
  Tag(button, id, ControlName(id));
  button->setGeometry(rect);
  button->setFocusPolicy(Qt::StrongFocus);
  return button;
}

QLabel* MakeStaticText(QWidget* parent, const QString& name, const QString& text, const QRect& rect) {
  auto* label = new QLabel(text, parent);
  Tag(label, kStaticControlId, name);
  label->setGeometry(rect);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->setFocusPolicy(Qt::NoFocus);
  return label;
}

QComboBox* MakeDropDownList(QWidget* parent, int id, const QRect& rect) {
  auto* list = new QComboBox(parent);
  Tag(list, id, ControlName(id));
  list->setEditable(false);
  list->setInsertPolicy(QComboBox::InsertAtBottom);
  list->setFocusPolicy(Qt::StrongFocus);
  // Only the closed box's natural height is used; the rest of the template height becomes the
  // count of visible rows.
  list->setGeometry(rect.x(), rect.y(), rect.width(), list->sizeHint().height());
  const int rowHeight = list->fontMetrics().height() + 2;
  // E.g. a rect height of 100, a box height of 24 and a font height of 16 give a row height of 18
  // and (100-24)/18 = 4 rows; a rect no taller than the box still shows at least one row.
  list->setMaxVisibleItems(qMax(1, (rect.height() - list->height()) / rowHeight));
  return list;
}

QProgressBar* MakeProgressBar(QWidget* parent, int id, const QRect& rect) {
  auto* bar = new QProgressBar(parent);
  Tag(bar, id, ControlName(id));
  bar->setGeometry(rect);
  bar->setTextVisible(false);
  // Starts at 0..100 with no progress until the hub sets its own range.
  bar->setRange(0, 100);
  bar->setValue(0);
  bar->setFocusPolicy(Qt::NoFocus);
  return bar;
}

QLineEdit* MakeReadOnlyField(QWidget* parent, int id, const QRect& rect) {
  auto* field = new QLineEdit(parent);
  Tag(field, id, ControlName(id));
  field->setGeometry(rect);
  field->setReadOnly(true);
  field->setFrame(false);
  field->setTextMargins(0, 0, 0, 0);
  field->setFocusPolicy(Qt::StrongFocus);
  // Read-only fields sit on the dialog's own background, as native ones do.
  QPalette palette = field->palette();
  // Base takes the Window colour, so the field's background matches the dialog's.
  palette.setColor(QPalette::Base, palette.color(QPalette::Window));
  field->setPalette(palette);
  return field;
}

QFrame* MakePictureFrame(QWidget* parent, int id, const QRect& rect) {
  auto* frame = new QFrame(parent);
  Tag(frame, id, ControlName(id));
  frame->setGeometry(rect);
  // A native picture static without a picture draws nothing at all.
  frame->setFrameStyle(QFrame::NoFrame);
  frame->setAutoFillBackground(false);
  frame->setFocusPolicy(Qt::NoFocus);
  return frame;
}

}  // namespace kv

/*
 * Builds the updater dialog as a fixed-size QDialog whose controls are placed in dialog units
 * (converted to pixels through the font's base units) and found again through their controlId
 * property. Button clicks and window-menu items go out through the DialogCommands callbacks set by
 * SetCommands; each is checked when it fires, so a command left empty does nothing. Exit, Escape
 * and the menu's Close reach done through reject, and done closes any box or menu still open
 * before WindowGone closes the UI call gate and calls destroyWindow. The destructor calls
 * WindowGone too, and the gone_ flag keeps that to one time.
 */
#include "ui/qt/updater_dialog_window.h"

#include <QAction>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPushButton>
#include <QVariant>
#include <utility>

#include "ui/dialog/dialog_view.h"
#include "ui/qt/control_styles.h"

namespace kv {

namespace {

constexpr int kDialogWidthDu = 239;
constexpr int kDialogHeightDu = 161;

}  // namespace

// units_ is declared before gate_ and must be set before BuildControls, because every
// FromDialogUnits call reads it; the gate is given this window as the receiver's parent, so the
// receiver is deleted with the window.
UpdaterDialogWindow::UpdaterDialogWindow(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint),
      units_(BaseUnitsOf(font())),
      gate_(std::make_shared<UiCallGate>(this)) {
  setObjectName(QStringLiteral("updaterDialog"));
  setSizeGripEnabled(false);
  // The frame goes through the same conversion as every control, so the controls keep their places
  // relative to the dialog whichever font sets the base units.
  const QRect frame = FromDialogUnits(0, 0, kDialogWidthDu, kDialogHeightDu);
  setFixedSize(frame.size());
  BuildControls();

  // Parented to the dialog, so Qt deletes the menu with the window; contextMenuEvent is what shows
  // it.
  windowMenu_ = new QMenu(this);
  windowMenu_->setObjectName(QStringLiteral("windowMenu"));
  QAction* close = windowMenu_->addAction(tr("&Close"));
  close->setShortcut(QKeySequence(Qt::ALT | Qt::Key_F4));
  // Close goes through reject and so through done, ending the dialog the same way Exit does.
  connect(close, &QAction::triggered, this, &QDialog::reject);
}

// Covers a window deleted without done ever running; when done has run already, gone_ makes this
// call a no-op.
UpdaterDialogWindow::~UpdaterDialogWindow() { WindowGone(); }

void UpdaterDialogWindow::SetCommands(DialogCommands commands) { commands_ = std::move(commands); }

QRect UpdaterDialogWindow::FromDialogUnits(int x, int y, int width, int height) const {
  return DialogUnitsToPixels(units_, x, y, width, height);
}

void UpdaterDialogWindow::BuildControls() {
  // Created in the template's order, which is also the tab order.
  auto* execute = MakePushButton(this, control::kExecute, tr("Execute"), FromDialogUnits(119, 138, 50, 16));
  execute->setDefault(true);
  // The lambda reads commands_ at click time, so commands set after construction by SetCommands
  // take effect, and an empty one makes the click do nothing.
  connect(execute, &QPushButton::clicked, this, [this] {
    if (commands_.execute) {
      commands_.execute();
    }
  });

  auto* exit = MakePushButton(this, control::kExit, tr("Exit"), FromDialogUnits(182, 138, 50, 16));
  // A focused Exit must not become the default button: Enter would end the
  // dialog. Space still presses it when the operator has put the focus there.
  exit->setAutoDefault(false);
  connect(exit, &QPushButton::clicked, this, &QDialog::reject);

  MakeStaticText(this, QStringLiteral("midiInLabel"), QStringLiteral("MIDI IN"),
                 FromDialogUnits(7, 7, 225, 8));
  MakeStaticText(this, QStringLiteral("midiOutLabel"), QStringLiteral("MIDI OUT"),
                 FromDialogUnits(7, 37, 225, 8));

  MakeDropDownList(this, control::kInList, FromDialogUnits(7, 15, 225, 115));
  MakeDropDownList(this, control::kOutList, FromDialogUnits(7, 45, 225, 115));

  MakeProgressBar(this, control::kProgressBar, FromDialogUnits(7, 107, 225, 14));
  MakeReadOnlyField(this, control::kStatusField, FromDialogUnits(12, 91, 220, 12));

  auto* rescan =
      MakePushButton(this, control::kRescan, tr("Rescan Device"), FromDialogUnits(145, 65, 87, 16));
  connect(rescan, &QPushButton::clicked, this, [this] {
    if (commands_.rescan) {
      commands_.rescan();
    }
  });

  MakePictureFrame(this, control::kPictureFrame, FromDialogUnits(7, 134, 20, 20));
  MakeReadOnlyField(this, control::kStepField, FromDialogUnits(12, 78, 29, 12));

  // Chains the listed controls pairwise: Execute, Exit, the two lists, status field, Rescan
  // Device, step field. The labels, progress bar and picture frame are not in the list and are not
  // chained.
  QWidget* previous = nullptr;
  for (int id : {control::kExecute, control::kExit, control::kInList, control::kOutList,
                 control::kStatusField, control::kRescan, control::kStepField}) {
    QWidget* next = Control(id);
    if (previous != nullptr) {
      setTabOrder(previous, next);
    }
    previous = next;
  }
  // The first control in tab order that takes the focus.
  execute->setFocus(Qt::OtherFocusReason);
}

// A linear search over direct children on every call; a child without the property gives an
// invalid QVariant and is skipped, and when two children carry the same id the first one found is
// returned.
QWidget* UpdaterDialogWindow::Control(int id) const {
  for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const QVariant tag = child->property(kControlIdProperty);
    if (tag.isValid() && tag.toInt() == id) {
      return child;
    }
  }
  return nullptr;
}

// Null both when no control has `id` and when that control is not a combo box.
QComboBox* UpdaterDialogWindow::List(int id) const { return qobject_cast<QComboBox*>(Control(id)); }

void UpdaterDialogWindow::AppendWindowMenuItem(unsigned commandId, const QString& label) {
  // Each appended item gets its own separator before it, so the first one is set off from Close.
  windowMenu_->addSeparator();
  QAction* item = windowMenu_->addAction(label);
  // Named from its command, so command 5 gives "windowCommand5".
  item->setObjectName(QStringLiteral("windowCommand%1").arg(commandId));
  if (commandId == static_cast<unsigned>(kAboutCommandId)) {
    // The About item answers F1 too; added to the window so the key works
    // without opening the menu.
    item->setShortcut(QKeySequence(Qt::Key_F1));
    item->setShortcutContext(Qt::WindowShortcut);
    addAction(item);
  }
  // commandId is captured by value, so each item sends its own identifier.
  connect(item, &QAction::triggered, this, [this, commandId] {
    if (commands_.windowCommand) {
      commands_.windowCommand(commandId);
    }
  });
}

void UpdaterDialogWindow::SetControlEnabled(int id, bool enable) {
  QWidget* control = Control(id);
  if (control == nullptr) {
    return;
  }
  // The focus moves before setEnabled(false): once the focused widget is disabled, Qt would
  // already have passed the focus on by itself.
  if (!enable && focusWidget() == control) {
    setFocus(Qt::OtherFocusReason);
  }
  control->setEnabled(enable);
}

void UpdaterDialogWindow::keyPressEvent(QKeyEvent* event) {
  // Accepted even when Execute is disabled, so QDialog's own default-button handling never gets
  // these keys.
  if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
    auto* execute = qobject_cast<QPushButton*>(Control(control::kExecute));
    if (execute != nullptr && execute->isEnabled()) {
      execute->click();
    }
    event->accept();
    return;
  }
  QDialog::keyPressEvent(event);  // Escape: reject, as Exit
}

void UpdaterDialogWindow::contextMenuEvent(QContextMenuEvent* event) {
  // exec runs a nested event loop until an item is chosen or the menu is dismissed.
  windowMenu_->exec(event->globalPos());
  event->accept();
}

// Boxes go first, so a worker waiting on one returns; then the gate closes and releases queued
// calls unrun. done can run more than once, and WindowGone keeps its work to once.
void UpdaterDialogWindow::done(int result) {
  CloseOwnedBoxes();
  WindowGone();
  QDialog::done(result);
}

void UpdaterDialogWindow::CloseOwnedBoxes() {
  // A box shown for the worker runs its own event loop over this dialog; it
  // ends with the dialog, and its caller (a waiting worker) returns.
  for (QDialog* box : findChildren<QDialog*>(Qt::FindDirectChildrenOnly)) {
    // Only visible boxes are rejected; a hidden child dialog is left as it is.
    if (box->isVisible()) {
      box->reject();
    }
  }
  if (windowMenu_ != nullptr && windowMenu_->isVisible()) {
    windowMenu_->close();
  }
}

void UpdaterDialogWindow::WindowGone() {
  if (gone_) {
    return;
  }
  gone_ = true;
  // The gate is closed before destroyWindow, so by the time the hub is told, Run from a worker
  // already returns false instead of posting.
  gate_->Close();
  if (commands_.destroyWindow) {
    commands_.destroyWindow();
  }
}

}  // namespace kv

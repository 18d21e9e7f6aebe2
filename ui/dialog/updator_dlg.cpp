#include "ui/dialog/updator_dlg.h"

#include <string>
#include <utility>
#include <vector>

#include "engine/message_texts.h"
#include "engine/port_lists.h"
#include "engine/port_preselection.h"
#include "engine/text_numbers.h"

namespace kv {

namespace {

constexpr std::int32_t kInitialProgressHigh = 100;

}  // namespace

std::shared_ptr<CTx3UpdatorDlg> CTx3UpdatorDlg::Create(std::shared_ptr<midi::MidiDriver> driver,
                                                       std::shared_ptr<midi::TimerService> timerService,
                                                       std::shared_ptr<DialogView> view, int instanceNumber,
                                                       const ProtocolTimes& times,
                                                       const ImageSource& images) {
  return std::make_shared<CTx3UpdatorDlg>(PassKey{}, std::move(driver), std::move(timerService),
                                          std::move(view), instanceNumber, times, images);
}

// Ports closed, timer not running; the reply signal starts with no answer
// and no abort, busy at 0.
CTx3UpdatorDlg::CTx3UpdatorDlg(PassKey, std::shared_ptr<midi::MidiDriver> driver,
                               std::shared_ptr<midi::TimerService> timerService,
                               std::shared_ptr<DialogView> view, int instanceNumber,
                               const ProtocolTimes& times, const ImageSource& images)
    : driver_(std::move(driver)),
      timerService_(std::move(timerService)),
      view_(std::move(view)),
      instanceNumber_(instanceNumber),
      uiThread_(std::this_thread::get_id()),
      session_(*driver_, *timerService_, *this, times, images) {}

// The session stops the timer first, and its last tick has finished when
// Stop returns, so no PollReplies runs while the engine and the ports go
// away. This may run on the worker's thread (it held the last reference),
// never on the timer's: the dispatcher holds no reference.
CTx3UpdatorDlg::~CTx3UpdatorDlg() = default;

template <class Call>
void CTx3UpdatorDlg::OnUi(Call&& call) {
  if (windowGone_.load()) {
    return;
  }
  if (OnUiThread()) {
    call();
    return;
  }
  // The view runs the call on the UI thread and waits for it, or refuses
  // (returns false without running it) once the window is gone. The window
  // may go between the test above and the call's turn, so test again there.
  view_->RunOnUiThread([this, &call] {
    if (!windowGone_.load()) {
      call();
    }
  });
}

void CTx3UpdatorDlg::OnInitDialog() {
  if (view_->HasWindowMenu()) {
    const char* label = LoadMessageText(text::kAboutItem);
    if (label[0] != '\0') {
      view_->AppendWindowMenuItem(kAboutCommandId, label);
    }
  }
  view_->SetIcons();
  FillPortLists();
  dispatcherStarted_ = session_.StartDispatcher();
  view_->SetProgressRange(0, kInitialProgressHigh);
  view_->SetTitle(InstanceTitle(instanceNumber_).c_str());
}

void CTx3UpdatorDlg::FillPortLists() {
  view_->ClearList(control::kOutList);
  for (const std::string& name : ReadDeviceNames(session_.OutPort())) {
    view_->AddListEntry(control::kOutList, name.c_str());
  }
  view_->ClearList(control::kInList);
  for (const std::string& name : ReadDeviceNames(session_.InPort())) {
    view_->AddListEntry(control::kInList, name.c_str());
  }
  Preselect(control::kOutList);
  Preselect(control::kInList);
}

void CTx3UpdatorDlg::Preselect(int listId) {
  std::vector<std::string> entries;
  const int count = view_->ListCount(listId);
  entries.reserve(count > 0 ? static_cast<std::size_t>(count) : 0u);
  for (int position = 0; position < count; ++position) {
    entries.push_back(view_->ListEntry(listId, position));
  }
  // The list was emptied before it was filled, so no match leaves no selection.
  const int selected = PreselectPort(entries, instanceNumber_);
  if (selected >= 0) {
    view_->SelectListEntry(listId, selected);
  }
}

void CTx3UpdatorDlg::OnExecute() {
  if (busy_.load() == 1) {
    ShowError(text::kInProgress);
    return;
  }

  // A timer refused at initialisation is asked for once more: without the
  // dispatcher no answer of the pedal is read, and the run could only end
  // in the identification's time-out.
  if (!dispatcherStarted_) {
    dispatcherStarted_ = session_.StartDispatcher();
  }

  // A port that does not open has been reported. After a failed input port
  // the output port stays open; the next Execute or the window's end closes it.
  if (session_.OpenPorts(DeviceNumber(view_->ListSelection(control::kOutList)),
                         DeviceNumber(view_->ListSelection(control::kInList))) != PortsOpened::kOpened) {
    return;
  }

  view_->EnableControl(control::kInList, false);
  view_->EnableControl(control::kOutList, false);
  view_->EnableControl(control::kExecute, false);
  view_->EnableControl(control::kRescan, false);
  busy_.store(1);

  // The thread owns a reference to the hub: whatever the worker reaches stays
  // alive until it has ended, however long after the window that is.
  if (!session_.StartWorker(shared_from_this())) {
    // No thread, so no run: back to Ready rather than a dialog that stays
    // disabled with nothing running.
    RestoreControls();
  }
}

void CTx3UpdatorDlg::OnRescanDevice() {
  FillPortLists();
  EnableExecute(true);
}

bool CTx3UpdatorDlg::OnSysCommand(unsigned commandId) {
  // The platform uses the low four bits of a system command for itself.
  if ((commandId & ~0xFu) != static_cast<unsigned>(kAboutCommandId)) {
    return false;
  }
  view_->ShowAboutBox(TitleText);
  return true;
}

void CTx3UpdatorDlg::OnDestroyWindow() {
  windowGone_.store(true);
  session_.Abort();
}

void CTx3UpdatorDlg::SetStatusText(const char* text) {
  std::string copy(text != nullptr ? text : "");
  OnUi([this, &copy] { view_->SetControlText(control::kStatusField, copy.c_str()); });
}

void CTx3UpdatorDlg::SetStepText(const char* text) {
  std::string copy(text != nullptr ? text : "");
  OnUi([this, &copy] { view_->SetControlText(control::kStepField, copy.c_str()); });
}

void CTx3UpdatorDlg::SetProgressRange(std::int32_t low, std::int32_t high) {
  OnUi([this, low, high] { view_->SetProgressRange(low, high); });
}

void CTx3UpdatorDlg::SetProgressPos(std::int32_t pos) {
  OnUi([this, pos] { view_->SetProgressPos(pos); });
}

void CTx3UpdatorDlg::ShowError(int textNumber) {
  OnUi([this, textNumber] {
    view_->ShowMessageBox(LoadMessageText(textNumber), LoadMessageText(text::kErrorCaption), BoxIcon::kError);
  });
}

void CTx3UpdatorDlg::RestoreControls() {
  // Not busy before Execute is back: a press the moment it shows starts the
  // next run instead of an "In Progress." box for a run that has ended.
  busy_.store(0);
  OnUi([this] {
    view_->EnableControl(control::kInList, true);
    view_->EnableControl(control::kOutList, true);
    view_->EnableControl(control::kExecute, true);
    view_->EnableControl(control::kRescan, true);
  });
}

void CTx3UpdatorDlg::EnableExecute(bool flag) {
  OnUi([this, flag] { view_->EnableControl(control::kExecute, flag); });
}

}  // namespace kv

/*
 * Runs the updater dialog on the page and builds the support file it offers for download: the hub
 * is made with the web view, whose modal loop hands commands, support-file requests and the step
 * after each turn to the lambdas here, and the file joins the last run's transcript with the
 * diagnostic log, every log line behind "# ".
 */
#include "ui/web/web_app_platform.h"

#include <emscripten.h>

#include <ctime>
#include <fstream>
#include <sstream>

#include "engine/message_texts.h"
#include "ui/dialog/updator_dlg.h"
#include "ui/web/web_dialog_view.h"

namespace kv {

namespace {

constexpr const char* kLogFileName = "TEST_LOG.txt";
constexpr const char* kSupportFileName = "kv-updater-support.txt";

// A missing log file leaves the stream failed, so the result is empty and the support file says
// there are no entries.
std::string ReadLog() {
  std::ifstream file(kLogFileName);
  std::stringstream text;
  text << file.rdbuf();
  return text.str();
}

// Every line of `text` behind "# ", so that the transcript's lines are the
// only ones without it.
std::string Commented(const std::string& text) {
  std::string out;
  std::size_t begin = 0;
  // A trailing newline ends the loop without an extra empty line: for "a\nb\n" the output is "#
  // a\n# b\n".
  while (begin < text.size()) {
    std::size_t end = text.find('\n', begin);
    if (end == std::string::npos) end = text.size();
    out += "# " + text.substr(begin, end - begin) + "\n";
    begin = end + 1;
  }
  return out;
}

}  // namespace

std::unique_ptr<InstanceClaim> WebAppPlatform::ClaimInstance(const std::string& name) {
  return ClaimInstanceName(name);
}

void WebAppPlatform::ShowRefusal(const char* text, const char* caption) {
  MAIN_THREAD_EM_ASM({ Module.kvPage.refuse(UTF8ToString($0), UTF8ToString($1)); }, text, caption);
}

std::string WebAppPlatform::SupportFile(const std::string& title) {
  char when[64];
  const std::time_t now = std::time(nullptr);
  // gmtime matches the UTC label in the format.
  std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S UTC", std::gmtime(&now));
  std::string file = "# KV Series updater support file: " + title + ", " + when + "\n";
  file += "# The last run's transcript: one line per SysEx message, \"host\" or \"pedal\", then its bytes.\n";
  file += setup_.transcript ? setup_.transcript->Text() : std::string();
  const std::string log = ReadLog();
  file += "# The diagnostic log (" + std::string(kLogFileName) + "):\n";
  file += log.empty() ? std::string("# (no entries)\n") : Commented(log);
  return file;
}

void WebAppPlatform::RunDialog(int instanceNumber) {
  // Without a driver or a timer service no dialog is made and the function returns at once.
  if (!setup_.services.driver || !setup_.services.timerService) return;
  auto view = std::make_shared<WebDialogView>(CreatePageLink());
  std::shared_ptr<CTx3UpdatorDlg> hub =
      CTx3UpdatorDlg::Create(setup_.services.driver, setup_.services.timerService, view, instanceNumber);
  hub->OnInitDialog();

  int lastBusy = 0;
  WebDialogView::Handlers handlers;
  handlers.command = [&](int commandId) {
    switch (commandId) {
      case control::kExecute:
        // The transcript is cleared only when Execute finds nothing busy, so it holds the messages
        // of the last run started.
        if (hub->Busy() == 0 && setup_.transcript) setup_.transcript->Clear();
        hub->OnExecute();
        break;
      case control::kExit:
        // The window goes, for any reason, as the desktop dialog's does.
        hub->OnDestroyWindow();
        view->EndDialog();
        break;
      case control::kRescan:
        hub->OnRescanDevice();
        break;
      default:
        hub->OnSysCommand(static_cast<unsigned>(commandId));
        break;
    }
  };
  handlers.supportFile = [&] {
    const std::string file = SupportFile(InstanceTitle(instanceNumber));
    MAIN_THREAD_EM_ASM({ Module.kvPage.download(UTF8ToString($0), HEAPU8.slice($1, $1 + $2)); },
                       kSupportFileName, file.data(), static_cast<int>(file.size()));
  };
  // The footnote is set only when Busy goes from 1 to 0 between one turn and the next; lastBusy is
  // touched only in the turn, and the lambdas' captured locals outlive RunModal.
  handlers.afterEach = [&] {
    const int busy = hub->Busy();
    if (busy == 0 && lastBusy == 1 && setup_.flashCheck) view->SetFootnote(setup_.flashCheck());
    lastBusy = busy;
  };
  view->RunModal(handlers);
  // An update worker still running ends at its next wait; it holds the hub (and with
  // it the view) until then.
}

}  // namespace kv

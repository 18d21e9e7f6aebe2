/*
 * Serialises PageState and RunTimings into the single JSON object the page reads: title and ended
 * first, then the per-control maps keyed by control identifier, progress as the array [low, high,
 * pos], the menu item and the box, the page flags, and last whatever the timings append. Each
 * helper starts its fields with a comma, so WriteSnapshot must write the opening brace and the
 * first field before calling any of them.
 */
#include "ui/web/page_snapshot.h"

#include "ui/web/json_text.h"

namespace kv {

namespace {

// "key":{"id":value,...} for every control in `byId`.
template <class Map, class WriteValue>
void AppendById(std::string& out, const char* key, const Map& byId, WriteValue writeValue) {
  // JSON object keys must be strings, so integer ids are quoted: enabled id 1004 set to true gives
  // "1004":true. The maps are std::map, so ids come out in ascending order.
  out += std::string(",\"") + key + "\":{";
  bool first = true;
  for (const auto& [id, value] : byId) {
    out += first ? "\"" : ",\"";
    out += std::to_string(id) + "\":";
    writeValue(value);
    first = false;
  }
  out.push_back('}');
}

void AppendControls(std::string& out, const PageState& state) {
  AppendById(out, "texts", state.texts, [&out](const std::string& text) { AppendJsonString(out, text); });
  AppendById(out, "enabled", state.enabled, [&out](bool on) { out += JsonBool(on); });
  AppendById(out, "lists", state.lists, [&out](const PageList& list) {
    // A list with nothing chosen writes selection -1.
    out += "{\"selection\":" + std::to_string(list.selection) + ",\"entries\":[";
    for (std::size_t k = 0; k < list.entries.size(); ++k) {
      if (k > 0) out.push_back(',');
      AppendJsonString(out, list.entries[k]);
    }
    out += "]}";
  });
  out += ",\"progress\":[" + std::to_string(state.progressLow) + "," + std::to_string(state.progressHigh) +
         "," + std::to_string(state.progressPos) + "]";
}

void AppendMenuAndBox(std::string& out, const PageState& state) {
  out += ",\"menu\":{\"command\":" + std::to_string(state.menuCommand) + ",\"label\":";
  AppendJsonString(out, state.menuLabel);
  const PageBox& box = state.box;
  out += std::string("},\"box\":{\"shown\":") + JsonBool(box.shown) + ",\"about\":" + JsonBool(box.about) +
         ",\"error\":" + JsonBool(box.error) + ",\"text\":";
  AppendJsonString(out, box.text);
  out += ",\"caption\":";
  AppendJsonString(out, box.caption);
  out.push_back('}');
}

// What the page shows around the dialog: whether a run is on (the page asks
// before it is left then), a failed run's support file, the footnote.
void AppendPageFlags(std::string& out, const PageState& state) {
  // Reported false once the dialog has ended, even if a run was on when it closed, so the page
  // stops asking before it is left.
  out += std::string(",\"running\":") + JsonBool(state.running && !state.ended);
  out += std::string(",\"failed\":") + JsonBool(state.failed) + ",\"footnote\":";
  AppendJsonString(out, state.footnote);
}

}  // namespace

void WriteSnapshot(const PageState& state, const RunTimings& timings, std::string& out) {
  // assign drops whatever the previous snapshot left in `out`, so the same string can be reused.
  out.assign("{\"title\":");
  AppendJsonString(out, state.title);
  out += std::string(",\"ended\":") + JsonBool(state.ended);
  AppendControls(out, state);
  AppendMenuAndBox(out, state);
  AppendPageFlags(out, state);
  timings.AppendJson(out);
  out.push_back('}');
}

}  // namespace kv

#include "sim/page_parameters.h"

#include <string_view>
#include <vector>

#include "options/option_reader.h"

namespace kv::sim {

namespace {

constexpr std::string_view kScenarioPrefix = "--sim-";

// The address's name for an option: "--sim-silent" is "silent", "--pedals"
// "pedals". The page keeps the transcript itself, so "--transcript" has none.
std::string_view AddressName(std::string_view option) {
  if (option.starts_with(kScenarioPrefix)) return option.substr(kScenarioPrefix.size());
  if (option == "--transcript") return {};
  return option.substr(2);
}

constexpr options::Spelling kAddress{&AddressName, false, false, "parameter"};

constexpr options::Option<PageSimulation> kPageOptions[] = {
    {"--pedals", "N", "N simulated pedals (1 to 20)",
     [](const char* n, const std::string& v, PageSimulation& s, std::string& e) {
       std::uint64_t pedals = 0;
       if (!ParseNumber(v, kMaxPagePedals, pedals) || pedals == 0) {
         e = std::string(n) + " must be 1 to 20";
         return false;
       }
       s.pedals = static_cast<std::uint32_t>(pedals);
       return true;
     }},
};

}  // namespace

bool ReadPageParameters(std::span<const char* const> args, PageSimulation& simulation, std::string& error) {
  // Back to the address's words: the page put "--sim-" before a scenario
  // parameter's name and "--" before the others.
  std::vector<std::string> words;
  for (const char* arg : args) {
    const std::string_view given = arg;
    words.emplace_back(given.starts_with(kScenarioPrefix) ? given.substr(kScenarioPrefix.size())
                       : given.starts_with("--")          ? given.substr(2)
                                                          : given);
  }
  std::vector<const char*> pointers;
  for (const std::string& word : words) pointers.push_back(word.c_str());
  return options::ReadAll(pointers, kAddress, error, options::Bind(kPageOptions, simulation),
                          options::Bind(ScenarioOptionTable(), simulation.scenario));
}

}  // namespace kv::sim

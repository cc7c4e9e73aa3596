// Looks at a simulated app of 100,000 elements, wide and deep: each look must
// stop at its limits, so its time and memory do not grow with the tree.

#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include "computer/observe/observe.h"
#include "computer/platform/platform.h"
#include "computer/platform/sim/sim_platform.h"
#include "computer/protocol/refusal.h"

namespace {

using Json = nlohmann::json;

// A tree of about `total` elements: every group holds `fanOut` buttons and
// one deeper group, down to `depth`, and the window holds `groups` such chains.
Json bigWindow(int groups, int fanOut, int depth) {
  Json children = Json::array();
  for (int chain = 0; chain < groups; ++chain) {
    Json group = {{"AXRole", "AXGroup"}};
    for (int level = depth; level >= 1; --level) {
      Json members = Json::array();
      for (int i = 0; i < fanOut; ++i) {
        members.push_back({{"AXRole", "AXButton"}, {"AXTitle", "Button " + std::to_string(i)}, {"frame", {i, level, 20, 10}}});
      }
      members.push_back(group);
      group = {{"AXRole", "AXGroup"}, {"children", members}};
    }
    children.push_back(group);
  }
  return {{"AXRole", "AXWindow"}, {"AXTitle", "Big"}, {"frame", {0, 30, 1000, 800}}, {"children", children}};
}

kelvo::platform::World worldWith(const Json& window) {
  Json world = {{"permissions", {{"accessibility", {{"granted", true}}}}},
                {"session", Json::object()},
                {"apps", {{{"pid", 500}, {"bundle", "com.example.big"}, {"code", {{"anchor", "apple"}}},
                           {"ui", {{"windows", Json::array({window})}}}}}}};
  return kelvo::platform::parseWorld(world);
}

long peakKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

void look(benchmark::State& state, int maxElements) {
  Json request = {{"app", "com.example.big"}, {"signer", "apple"}, {"maxElements", maxElements}};
  long before = peakKilobytes();
  for (auto _ : state) {
    Json answer = kelvo::observeApp(request);
    benchmark::DoNotOptimize(answer);
    if (answer["elements"].size() != static_cast<std::size_t>(maxElements)) state.SkipWithError("the look was short");
  }
  state.counters["elements"] = maxElements;
  state.counters["peak_growth_kB"] = static_cast<double>(peakKilobytes() - before);
}

void ObserveThreeHundred(benchmark::State& state) { look(state, 300); }
void ObserveTwenty(benchmark::State& state) { look(state, 20); }
BENCHMARK(ObserveThreeHundred)->Unit(benchmark::kMicrosecond);
BENCHMARK(ObserveTwenty)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // 20 chains × 25 levels × 200 buttons: 100,000 buttons and 500 groups.
  // The desktop is held in memory, not watched on disk: the time measured is the helper's own.
  kelvo::platform::installPlatform(std::make_unique<kelvo::platform::SimPlatform>(worldWith(bigWindow(20, 200, 25))));
  kelvo::platform::current().accessibility().setMessagingTimeout(1.0);
  kelvo::setRefused({}, {});
  std::printf("peak memory with the world loaded: %ld kB\n", peakKilobytes());
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  return 0;
}

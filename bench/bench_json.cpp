// The strict record reader against the general JSON library's plain parse,
// both over one ~5 MB scene document, in the same run.
#include <benchmark/benchmark.h>

#include <optional>

#include "core/json.hpp"
#include "core/record.hpp"

using namespace vernaco::json;

namespace {

// Times three ways of reading the same pretty-printed scene: nlohmann's own parse, a typed read
// into Scene, and the generic parse of vernaco::json. Scene's record_def pairs each JSON key with
// the member it fills. The benchmarks share one static string from scene_text, built on the first
// call, which comes before the timed loop and so stays out of the figures.
struct Scene {
  std::uint32_t schemaVersion = 0;
  std::string id;
  std::uint32_t wordCount = 0;
  std::string updatedAt;
  Json doc;
  static const RecordDef<Scene>& record_def() {
    static const RecordDef<Scene> d{"SceneFile",
                                    {field("schemaVersion", &Scene::schemaVersion), field("id", &Scene::id),
                                     field("wordCount", &Scene::wordCount), field("updatedAt", &Scene::updatedAt),
                                     field("doc", &Scene::doc)}};
    return d;
  }
};

const std::string& scene_text() {
  static const std::string text = [] {
    Json content = Json::array();
    std::size_t i = 0;
    while (true) {
      Json para = {{"type", "paragraph"},
                   {"attrs", {{"sceneId", "s-" + std::to_string(i % 7)}, {"indent", 0}}},
                   {"content",
                    {{{"type", "text"}, {"text", "The quick brown fox jumps over the lazy dog, and then again. "}},
                     {{"type", "text"},
                      {"marks", {{{"type", "bold"}}, {{"type", "italic"}, {"attrs", {{"x", 1.5}}}}}},
                      {"text", "Émphasis ünïcode “quotes” here."}}}}};
      content.push_back(std::move(para));
      // Measuring means writing out the whole array, so it is done only after every 1000
      // paragraphs; checking each one would make the build time grow quadratically. The text
      // therefore ends at the first multiple of 1000 that passes 5,000,000 bytes, not right at the
      // limit.
      if (++i % 1000 == 0 && write_pretty(content).size() > 5'000'000) break;
    }
    // These five keys must stay in step with the names in Scene::record_def.
    Json scene = {{"schemaVersion", 1},
                  {"id", "scene-1"},
                  {"wordCount", 12345},
                  {"updatedAt", "2024-01-01T00:00:00+00:00"},
                  {"doc", {{"type", "doc"}, {"content", content}}}};
    return write_pretty(scene);
  }();
  return text;
}

void BM_NlohmannParse(benchmark::State& st) {
  const auto& t = scene_text();
  for (auto _ : st) benchmark::DoNotOptimize(nlohmann::json::parse(t));
  // Total bytes over all iterations, which lets the library report throughput beside the time.
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * t.size()));
}

void BM_StrictSceneRead(benchmark::State& st) {
  const auto& t = scene_text();
  for (auto _ : st) benchmark::DoNotOptimize(from_text<Scene>(t));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * t.size()));
}

void BM_StrictGenericParse(benchmark::State& st) {
  const auto& t = scene_text();
  for (auto _ : st) benchmark::DoNotOptimize(parse(t));
  st.SetBytesProcessed(static_cast<int64_t>(st.iterations() * t.size()));
}

}  // namespace

BENCHMARK(BM_NlohmannParse)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrictSceneRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StrictGenericParse)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();

// Shared-book sync over loopback against the test service: an owner's first
// sync of a 500-scene, 100,000-word book, a sync of it unchanged (the aim:
// under 1 s), a member joining it with its progress events, and the
// member's sync of it unchanged.
// The owner's unchanged sync is timed against its floor in the same run,
// the two taking turns: reading every file of the book folder, OpenSSL's
// SHA-256 of each, and the one GET of the snapshot list.
//
//   tests/cloud/with-keyring.sh bench/bench_collab_sync [scenes] [words-per-scene]
// (500 scenes of 2,500 words make a book of about 20 MB)
//
// Needs the private keyring of tests/cloud/with-keyring.sh for the sessions.
#include <type_traits>
#include <openssl/evp.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "bench_app.hpp"
#include "cloud/account/account.hpp"
#include "cloud/collab/collab.hpp"
#include "cloud/sync/receive.hpp"
#include "cloud/sync/remote.hpp"
#include "cloud/sync/sync.hpp"
#include "cloud_service.hpp"
#include "core/fs_util.hpp"

namespace fs = std::filesystem;
using namespace vernaco;
using Clock = std::chrono::steady_clock;
using vernaco::bench::BenchApp;
namespace collab = vernaco::cloud::collab;

namespace {

double ms_since(Clock::time_point t0) { return std::chrono::duration<double, std::milli>(Clock::now() - t0).count(); }

// Needs at least one sample, as the middle element is read without a test for an empty list.
double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

// Makes an account in two steps: signup asks for it, then verify confirms it with the code read
// straight from the test service, where a user would get it by mail. Returns false if either step
// fails.
bool sign_up(testing::CloudService& service, BenchApp& app, cloud::account::CloudState& state,
             const std::string& email) {
  if (!cloud::account::signup(state, email, "a quiet river at dawn")) return false;
  return static_cast<bool>(cloud::account::verify(app, state, email, service.signup_code(email).value_or("")));
}

// A scene of paragraphs of about twelve words each.
std::string scene_json(const std::string& id, int words, std::mt19937& rng) {
  // Sixteen words, to match the % 16 below; the two must change together.
  static const char* pool[] = {"the", "harbour", "lamp", "rain", "ship", "slowly", "under", "grey", "cloud", "she",
                               "said", "nothing", "and", "waited", "for", "morning"};
  json::Json content = json::Json::array();
  std::string para;
  for (int w = 0; w < words; ++w) {
    if (!para.empty()) para += ' ';
    para += pool[rng() % 16];
    // Closes a paragraph after every twelfth word and after the last one. 200 words give 16 full
    // paragraphs and one of 8. Clearing para also makes the next one start without a space.
    if ((w + 1) % 12 == 0 || w + 1 == words) {
      content.push_back(json::Json{{"type", "paragraph"},
                                   {"content", json::Json::array({json::Json{{"type", "text"}, {"text", para}}})}});
      para.clear();
    }
  }
  // The time is a constant, so with the seeded generator a scene has the same bytes on every run.
  return json::write_pretty(json::Json{{"schemaVersion", 1},
                                       {"id", id},
                                       {"wordCount", words},
                                       {"updatedAt", "2024-01-01T00:00:00+00:00"},
                                       {"doc", json::Json{{"type", "doc"}, {"content", content}}}});
}

// The floor of an unchanged sync: every file of the folder read and hashed
// once, and the one request that asks the service what is new.
bool floor_run(const collab::CollabCtx& c, const fs::path& book, std::size_t& bytes) {
  // Reset on each call, so the caller ends up with the size of one pass and not the sum of all
  // seven.
  bytes = 0;
  unsigned char md[EVP_MAX_MD_SIZE];
  unsigned int len = 0;
  for (const auto& e : fs::recursive_directory_iterator(book)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path(), std::ios::binary);
    // The buffer gets the file's full size at once and is filled by a single read, which keeps the
    // floor close to the bare cost of reading.
    std::string data(static_cast<std::size_t>(e.file_size()), '\0');
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    // The digest is overwritten by the next file and never looked at; only the time spent on it
    // matters.
    EVP_Digest(data.data(), data.size(), md, &len, EVP_sha256(), nullptr);
    bytes += data.size();
  }
  // The request needs the book's saved sync state, so loading that is part of the floor as well.
  // The book must already be enabled for collaboration.
  auto state = collab::load_state(c, "bench-book");
  return state && cloud::sync::fetch_list(c, *state).has_value();
}

}  // namespace

// Says which step failed (and why, where it answered) instead of ending silently.
template <typename R = int>
int stop(const char* step, const R* answer = nullptr) {
  // R stays int when only the step is given. The branch is then left out at compile time, as an
  // int has no error() to call. With an answer there are two cases: it failed, and its message is
  // printed, or it succeeded but was not up to date.
  if constexpr (!std::is_same_v<R, int>) {
    if (answer && !*answer) {
      std::fprintf(stderr, "%s failed: %s\n", step, answer->error().message.c_str());
      return 1;
    }
    if (answer) {
      std::fprintf(stderr, "%s was not up to date\n", step);
      return 1;
    }
  }
  std::fprintf(stderr, "%s failed\n", step);
  return 1;
}
// Lets callers pass the answer itself. The call inside passes a pointer, for which the overload
// above is the closer match, so this one does not call itself.
template <typename R>
int stop(const char* step, const R& answer) {
  return stop(step, &answer);
}

int main(int argc, char** argv) {
  const int scenes = argc > 1 ? std::atoi(argv[1]) : 500;
  // 500 scenes of 200 words make the 100,000 words of the default book.
  const int words = argc > 2 ? std::atoi(argv[2]) : 200;
  testing::CloudService service(0, 100000);
  ::setenv("VERNACO_CLOUD_URL", service.url().c_str(), 1);
  // Owner and member each get a HOME and an account state of their own, so they act as two
  // separate users who meet only through the service.
  BenchApp owner_app, member_app;
  cloud::account::CloudState owner_state, member_state;
  if (!sign_up(service, owner_app, owner_state, "owner@example.com") ||
      !sign_up(service, member_app, member_state, "member@example.com")) {
    std::fprintf(stderr, "sign-up failed (run under tests/cloud/with-keyring.sh)\n");
    return 1;
  }

  const fs::path book = owner_app.library() / "Bench.tamsuproj";
  fs::create_directories(book / "scenes");
  {
    // Filled in the same loop that writes the scene files, so each id in the manifest has its
    // file: s0 is titled "Scene 1" and stored as s0.json.
    json::Json scenes_list = json::Json::array();
    // One generator runs through all the scenes, so their texts differ from each other but repeat
    // from run to run.
    std::mt19937 rng(1);
    for (int i = 0; i < scenes; ++i) {
      const std::string id = "s" + std::to_string(i);
      scenes_list.push_back(json::Json{{"id", id}, {"title", "Scene " + std::to_string(i + 1)}});
      (void)atomic_write(book / "scenes" / (id + ".json"), scene_json(id, words, rng));
    }
    // All the scenes sit in a single chapter, c1. The id given here is the one that load_state is
    // asked for later.
    json::Json manifest{{"schemaVersion", 1},
                        {"id", "bench-book"},
                        {"title", "Bench"},
                        {"subtitle", ""},
                        {"revaro", ""},
                        {"synopsis", ""},
                        {"bookType", "fiction"},
                        {"coverImage", json::Json{{"kind", "generated"}}},
                        {"createdAt", ""},
                        {"updatedAt", ""},
                        {"lastEditPosition", json::Json::object()},
                        {"structure", json::Json::array({json::Json{{"id", "c1"}, {"title", "One"}, {"scenes", scenes_list}}})},
                        {"characters", json::Json::array()},
                        {"lore", json::Json{{"hasContent", false}}}};
    (void)atomic_write(book / "manifest.json", json::write_pretty(manifest));
  }

  // The contexts come after the sign-ups, as they carry the session's token; the member's is used
  // directly further down.
  auto oc = collab::ctx(owner_app, owner_state);
  auto mc = collab::ctx(member_app, member_state);
  // The order of the tests matters: enable dereferences the owner's context and runs only once
  // both contexts are known to exist.
  if (!oc || !mc || !collab::enable(*oc, "Bench.tamsuproj")) return stop("enabling collaboration");
  auto t0 = Clock::now();
  auto first = cloud::sync::sync_with(*oc, "Bench.tamsuproj", false);
  const double first_ms = ms_since(t0);
  if (!first) {
    std::fprintf(stderr, "first sync failed: %s\n", first.error().message.c_str());
    return 1;
  }
  std::vector<double> unchanged;
  for (int i = 0; i < 5; ++i) {
    t0 = Clock::now();
    auto r = cloud::sync::sync_with(*oc, "Bench.tamsuproj", false);
    unchanged.push_back(ms_since(t0));
    // A sync that found something to do would be a sample of other work, so it ends the run and
    // does not enter the median.
    if (!r || !r->upToDate) return stop("an unchanged sync", r);
  }

  std::vector<double> paired_sync, paired_floor, ratios;
  std::size_t book_bytes = 0;
  // Seven pairs, the sync first and the floor right after it, so both meet much the same load.
  for (int i = 0; i < 7; ++i) {
    t0 = Clock::now();
    auto r = cloud::sync::sync_with(*oc, "Bench.tamsuproj", false);
    paired_sync.push_back(ms_since(t0));
    if (!r || !r->upToDate) return stop("an unchanged sync", r);
    t0 = Clock::now();
    // Every pass must succeed, or a request that failed early would make the floor look lower than
    // it is.
    if (!floor_run(*oc, book, book_bytes)) return stop("the floor (hashing and one GET)");
    paired_floor.push_back(ms_since(t0));
    // Taken pair by pair: 30 ms over a floor of 20 ms gives 1.50. The distance from 1 is what the
    // sync costs beyond reading, hashing and asking.
    ratios.push_back(paired_sync.back() / paired_floor.back());
  }

  // The order from here on is fixed: the owner invites, the member accepts, and only then can the
  // member join.
  if (!collab::invite(*oc, "Bench.tamsuproj", "member@example.com", cloud::shared::MemberRole::of("cowriter"))) return stop("the invitation");
  auto state = collab::load_state(*oc, "bench-book");
  // The service's calls name a shared book by its owner's handle together with its id, so the
  // handle is read from the owner's saved state.
  const std::string handle = state->ownerHandle;
  // Sent with the member's token, since it is the member who accepts. The shared id is the local
  // one with "collab-" in front, and the join below has to use the same.
  if (!cloud::api::post("/v1/invites/accept", mc->token,
                        json::Json{{"bookId", "collab-bench-book"}, {"ownerHandle", handle}}))
    return stop("accepting the invitation");
  // events counts the calls of the progress function, while last_done and total keep only the
  // latest values, so the report shows how far the progress got.
  std::uint64_t events = 0, last_done = 0, total = 0;
  t0 = Clock::now();
  auto joined = cloud::sync::join_with_progress(*mc, handle, "collab-bench-book", "owner@example.com",
                                           [&](std::uint64_t done, std::uint64_t all) {
                                             ++events;
                                             last_done = done;
                                             total = all;
                                           });
  const double join_ms = ms_since(t0);
  if (!joined) {
    std::fprintf(stderr, "join failed: %s\n", joined.error().message.c_str());
    return 1;
  }
  // The member's first sync after joining may still have something to settle; the
  // unchanged syncs are the ones after it.
  auto settled = cloud::sync::sync_with(*mc, *joined, false);
  if (!settled) return stop("the member's first sync", settled);
  // This one sync may have had work to do, so the flag is only reported and does not end the run,
  // unlike in the loop below.
  const bool settled_up_to_date = settled->upToDate;
  std::vector<double> member_unchanged;
  for (int i = 0; i < 5; ++i) {
    t0 = Clock::now();
    // The join returned the name under which the book lies in the member's library, and it is
    // passed here where the owner's syncs pass their folder name.
    auto r = cloud::sync::sync_with(*mc, *joined, false);
    member_unchanged.push_back(ms_since(t0));
    if (!r || !r->upToDate) return stop("the member's unchanged sync", r);
  }

  std::printf("book: %d scenes, %d words\n", scenes, scenes * words);
  std::printf("owner's first sync: %.0f ms, %llu files sent\n", first_ms,
              static_cast<unsigned long long>(first->pushed));
  std::printf("owner's sync, nothing changed: median %.0f ms (max %.0f) of 5\n", median(unchanged),
              *std::max_element(unchanged.begin(), unchanged.end()));
  // Megabytes here are decimal, 1,000,000 bytes each.
  std::printf("owner's unchanged sync against its floor (read + SHA-256 of %.1f MB, one GET), 7 pairs:\n"
              "  sync median %.1f ms, floor median %.1f ms, ratio median %.2fx (min %.2f, max %.2f)\n",
              double(book_bytes) / 1e6, median(paired_sync), median(paired_floor), median(ratios),
              *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()));
  std::printf("member's join: %.0f ms, %llu progress events, last %llu of %llu\n", join_ms,
              static_cast<unsigned long long>(events), static_cast<unsigned long long>(last_done),
              static_cast<unsigned long long>(total));
  std::printf("member's first sync after joining: %s (pulled %llu, pushed %llu, merged %llu, %zu warnings)\n",
              settled_up_to_date ? "up to date" : "not up to date", static_cast<unsigned long long>(settled->pulled),
              static_cast<unsigned long long>(settled->pushed), static_cast<unsigned long long>(settled->merged),
              settled->warnings.size());
  // Warnings from the settling sync are printed in full, as they may explain why it was not up to
  // date.
  for (const auto& w : settled->warnings) std::printf("  warning: %s\n", w.c_str());
  std::printf("member's sync, nothing changed: median %.0f ms (max %.0f) of 5\n", median(member_unchanged),
              *std::max_element(member_unchanged.begin(), member_unchanged.end()));
  return 0;
}

// The back end's layering, read from the #include lines of src/: no two
// modules (a header with its source file) and no two folders reach each
// other, directly or round a loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace include_graph_test {

namespace {

namespace fs = std::filesystem;
using Graph = std::map<std::string, std::set<std::string>>;

const fs::path kSrc = fs::path(VERNACO_SOURCE_DIR) / "src";

// "commands/series.cpp" and "commands/series.hpp" are the module "commands/series".
std::string module_of(const fs::path& rel) { return (rel.parent_path() / rel.stem()).generic_string(); }

std::string folder_of(const std::string& module) { return fs::path(module).parent_path().generic_string(); }

// Module -> the modules its files include (project headers only: a name
// that is a file under src/).
Graph module_graph() {
  Graph g;
  const std::regex include_line(R"re(^\s*#\s*include\s*"([^"]+)")re");
  for (const auto& e : fs::recursive_directory_iterator(kSrc)) {
    const auto ext = e.path().extension();
    if (!e.is_regular_file() || (ext != ".cpp" && ext != ".hpp" && ext != ".h")) continue;
    const std::string from = module_of(fs::relative(e.path(), kSrc));
    g[from];
    std::ifstream in(e.path());
    std::string line;
    std::smatch m;
    while (std::getline(in, line)) {
      if (!std::regex_search(line, m, include_line)) continue;
      const fs::path target = m[1].str();
      if (!fs::is_regular_file(kSrc / target)) continue;
      const std::string to = module_of(target);
      if (to != from) g[from].insert(to);
    }
  }
  return g;
}

Graph folder_graph(const Graph& modules) {
  Graph g;
  for (const auto& [from, tos] : modules) {
    g[folder_of(from)];
    for (const auto& to : tos)
      if (folder_of(to) != folder_of(from)) g[folder_of(from)].insert(folder_of(to));
  }
  return g;
}

// The strongly connected parts with more than one member (Tarjan), each
// sorted: every one is a loop.
std::vector<std::vector<std::string>> loops(const Graph& g) {
  std::map<std::string, int> index, low;
  std::vector<std::string> stack;
  std::set<std::string> on_stack;
  std::vector<std::vector<std::string>> out;
  int next = 0;
  std::function<void(const std::string&)> visit = [&](const std::string& v) {
    index[v] = low[v] = next++;
    stack.push_back(v);
    on_stack.insert(v);
    if (auto it = g.find(v); it != g.end())
      for (const auto& w : it->second) {
        if (!index.count(w)) {
          visit(w);
          low[v] = std::min(low[v], low[w]);
        } else if (on_stack.count(w)) {
          low[v] = std::min(low[v], index[w]);
        }
      }
    if (low[v] != index[v]) return;
    std::vector<std::string> part;
    std::string w;
    do {
      w = stack.back();
      stack.pop_back();
      on_stack.erase(w);
      part.push_back(w);
    } while (w != v);
    if (part.size() > 1) {
      std::sort(part.begin(), part.end());
      out.push_back(std::move(part));
    }
  };
  for (const auto& [v, _] : g)
    if (!index.count(v)) visit(v);
  return out;
}

std::string describe(const std::vector<std::vector<std::string>>& parts) {
  std::string s;
  for (const auto& part : parts) {
    s += "\n  loop:";
    for (const auto& m : part) s += " " + m;
  }
  return s;
}

TEST(IncludeGraph, FindsALoopWhereThereIsOne) {
  // The check itself: a two-way tie and a three-module ring are loops, a
  // chain is not.
  const Graph g{{"a", {"b"}}, {"b", {"a"}}, {"c", {"d"}}, {"d", {"e"}}, {"e", {"c"}}, {"f", {"g"}}, {"g", {}}};
  const auto found = loops(g);
  ASSERT_EQ(found.size(), 2u) << describe(found);
  EXPECT_EQ(found[0], (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(found[1], (std::vector<std::string>{"c", "d", "e"}));
}

TEST(IncludeGraph, NoTwoModulesOfSrcReachEachOther) {
  const Graph g = module_graph();
  ASSERT_GT(g.size(), 50u) << "src/ not found at " << kSrc;
  const auto found = loops(g);
  EXPECT_TRUE(found.empty()) << describe(found);
}

TEST(IncludeGraph, NoTwoFoldersOfSrcReachEachOther) {
  const auto found = loops(folder_graph(module_graph()));
  EXPECT_TRUE(found.empty()) << describe(found);
}

}  // namespace

}  // namespace include_graph_test

// Build step: writes the CMU pronouncing dictionary in its plain-text form
// ("word PH ON1 EMES" per line, the npm package's order) from the package's
// index.js, an object literal with one "word": "phonemes" pair per line.
#include <fstream>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>

namespace {

// Reads one JSON string starting at the quote at `i`; advances past it.
std::optional<std::string> read_string(const std::string& s, std::size_t& i) {
  if (i >= s.size() || s[i] != '"') return std::nullopt;
  std::string out;
  for (++i; i < s.size(); ++i) {
    const char c = s[i];
    if (c == '"') {
      ++i;
      return out;
    }
    if (c == '\\') {
      if (++i >= s.size() || (s[i] != '"' && s[i] != '\\' && s[i] != '/')) return std::nullopt;
      out += s[i];
    } else {
      out += c;
    }
  }
  return std::nullopt;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: cmudict-gen index.js cmudict.dict\n";
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::cerr << "cmudict-gen: cannot read " << argv[1] << "\n";
    return 1;
  }
  std::ostringstream out;
  std::string line;
  std::size_t entries = 0, number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::size_t i = line.find_first_not_of(' ');
    if (i == std::string::npos || line[i] != '"') continue;  // the header and the closing brace
    auto word = read_string(line, i);
    if (word && line.compare(i, 2, ": ") == 0) i += 2;
    auto phones = word ? read_string(line, i) : std::nullopt;
    if (!phones || word->find_first_of(" \t\n") != std::string::npos) {
      std::cerr << "cmudict-gen: unexpected line " << number << "\n";
      return 1;
    }
    out << *word << ' ' << *phones << '\n';
    ++entries;
  }
  if (entries < 100000) {
    std::cerr << "cmudict-gen: only " << entries << " entries\n";
    return 1;
  }
  const std::string tmp = std::string(argv[2]) + ".part";
  {
    std::ofstream f(tmp, std::ios::binary);
    f << out.str();
    if (!f.flush()) {
      std::cerr << "cmudict-gen: cannot write " << tmp << "\n";
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), argv[2]) != 0) {
    std::cerr << "cmudict-gen: cannot write " << argv[2] << "\n";
    return 1;
  }
  return 0;
}

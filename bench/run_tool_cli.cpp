// run_tool_cli TOOL OUTDIR [-o key=value]... FILE...
// Runs one tool through the same runner the batch screen uses; for end-to-end checks and benchmarks.
// A value is taken as typed for the tool's text options (a password "1.50" stays "1.50"), else as JSON
// where it parses ("[1, 0]", "true", "180"), else as text.
#include <cstdio>
#include <iostream>

#include "services/core/allocator.h"
#include "services/tools/options.h"
#include "services/tools/tools_registry.h"

int main(int argc, char** argv) {
  using namespace vellora;
  keep_freed_memory();
  if (argc < 3) {
    std::cerr << "usage: run_tool_cli TOOL OUTDIR [-o key=value]... FILE...\n";
    return 2;
  }
  std::string tool = argv[1];
  std::filesystem::path out = argv[2];
  ToolOptions opts;
  std::vector<std::filesystem::path> files;
  for (int i = 3; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "-o" && i + 1 < argc) {
      std::string kv = argv[++i];
      size_t eq = kv.find('=');
      if (eq == std::string::npos) {
        std::cerr << "option without '=': " << kv << "\n";
        return 2;
      }
      std::string key = kv.substr(0, eq);
      opts.values[key] = typed_option_value(tool, key, kv.substr(eq + 1));
    } else {
      files.emplace_back(a);
    }
  }
  opts.progress = [](long long cur, long long total, const std::string& status, const std::string& detail) {
    std::fprintf(stderr, "[%s] %lld/%lld %s\n", status.c_str(), cur, total, detail.c_str());
  };
  try {
    for (const auto& line : run_tool(files, out, tool, opts)) std::cout << line << "\n";
  } catch (const std::exception& e) {
    std::cerr << e.what() << "\n";
    return 1;
  }
  return 0;
}

#include "whatwg_oracle.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <sstream>

#include "child_process.h"
#include "fatal.h"
#include "temp_dir.h"

namespace testsupport {

std::vector<std::optional<WhatwgReading>> whatwg_read(const std::vector<std::string>& texts,
                                                      const std::optional<std::string>& base) {
    using nlohmann::json;
    TempDir dir("whatwg");
    json job{{"inputs", texts}};
    if (base) job["base"] = *base;
    const std::string input = dir.file("inputs.json");
    if (!write_file(input, job.dump())) fatal("cannot write " + input);

    ChildProcess node({TELVO_NODE, TELVO_WHATWG_SCRIPT, input});
    auto code = node.wait_for_exit(std::chrono::seconds(60));
    if (code != 0) fatal("node did not read the addresses: " + node.stderr_text());

    std::vector<std::optional<WhatwgReading>> out;
    std::istringstream lines(node.stdout_text());
    for (std::string line; std::getline(lines, line);) {
        json r = json::parse(line);
        if (!r.at("ok").get<bool>()) {
            out.emplace_back();
            continue;
        }
        out.push_back(WhatwgReading{r.at("href"), r.at("protocol"), r.at("hostname"), r.at("host"),
                                    r.at("port")});
    }
    if (out.size() != texts.size()) fatal("node gave " + std::to_string(out.size()) + " readings");
    return out;
}

}  // namespace testsupport

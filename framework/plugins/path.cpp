// Path operations on POSIX paths, and the base directories of this desktop.

#include <unistd.h>
#include <nlohmann/json.hpp>

#include <cerrno>
#include <cstring>

#include "framework/plugins/base_dirs.h"
#include "framework/plugins/path_ops.h"
#include "framework/plugins/plugin_args.h"
#include "framework/plugins/plugins.h"

namespace trellis::plugins {

namespace {

using json = nlohmann::json;

Result<std::string> working_directory() {
    std::string buf(256, '\0');
    while (!getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE) {
            return err(std::string("cannot read the working directory: ") + std::strerror(errno));
        }
        buf.resize(buf.size() * 2);
    }
    buf.resize(std::strlen(buf.c_str()));
    return buf;
}

Result<BaseDirectory> arg_directory(const Invocation& inv) {
    const json* v = TRY(arg_value(inv, "directory"));
    if (!v) return err(missing_key_text(inv, "directory"));
    const json& d = *v;
    std::optional<BaseDirectory> dir;
    if (d.is_number_unsigned()) {
        auto n = d.get<std::uint64_t>();
        dir = n > 1000 ? std::nullopt : base_directory_from_number(static_cast<long long>(n));
    } else if (d.is_number_integer()) {
        dir = base_directory_from_number(d.get<long long>());
    } else if (d.is_string()) {
        dir = base_directory_from_name(d.get_ref<const std::string&>());
    } else {
        return err(invalid_args_text(inv.command, "directory",
                                     invalid_type_text(d, "a directory number or name")));
    }
    if (!dir) {
        return err(
            invalid_args_text(inv.command, "directory", "unknown base directory " + d.dump()));
    }
    return *dir;
}

Result<json> resolve_directory(const Invocation& inv) {
    BaseDirectory dir = TRY(arg_directory(inv));
    auto sub = TRY(arg_optional_text(inv, "path"));
    auto base =
        TRY(base_directory_path(dir, current_desktop_dirs(inv.app.context().config.identifier)));
    if (!sub || sub->empty()) return json(base);
    return json(path_ops::join({base, *sub}));
}

Result<json> run(std::string_view command, const Invocation& inv) {
    if (command == "join" || command == "resolve") {
        auto paths = TRY(arg_text_list(inv, "paths"));
        if (command == "join") return json(path_ops::join(paths));
        return json(path_ops::resolve(paths, TRY(working_directory())));
    }
    if (command == "resolve_directory") return resolve_directory(inv);

    std::string_view path = TRY(arg_text(inv, "path"));
    if (command == "normalize") return json(path_ops::normalize(path));
    if (command == "dirname") return json(path_ops::dirname(path));
    if (command == "extname") return json(path_ops::extname(path));
    if (command == "is_absolute") return json(path_ops::is_absolute(path));
    // basename
    auto ext = TRY(arg_optional_text(inv, "ext"));
    return json(
        path_ops::basename(path, ext ? std::optional<std::string_view>(*ext) : std::nullopt));
}

bool path_command(std::string_view command, Invocation& inv) {
    answer(inv, run(command, inv));
    return true;
}

constexpr BuiltinCommand commands[] = {
    {"basename", path_command}, {"dirname", path_command},
    {"extname", path_command},  {"is_absolute", path_command},
    {"join", path_command},     {"normalize", path_command},
    {"resolve", path_command},  {"resolve_directory", path_command},
};
constexpr std::string_view defaults[] = {
    "resolve_directory", "resolve", "normalize", "join",
    "dirname",           "extname", "basename",  "is_absolute",
};

}  // namespace

const CommandSet path_set{"path", commands, defaults};

}  // namespace trellis::plugins

#pragma once
// Downloads streamed by a page in base64 chunks into a file under the system temporary directory.

#include <cstdint>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "framework/result.h"

namespace telvo {

struct Download {
    std::optional<std::string> path;  // none: no download in progress
    std::uint64_t total = 0;          // announced size, 0 when none was announced
    std::uint64_t written = 0;
};

// One download in progress behind a mutex. A slot whose locked section was left by an exception is
// poisoned: every later call answers "state poisoned".
class DownloadSlot {
  public:
    DownloadSlot() = default;
    DownloadSlot(const DownloadSlot&) = delete;
    DownloadSlot& operator=(const DownloadSlot&) = delete;

    // Runs fn(Download&) under the lock and returns its Result; "state poisoned" without running
    // it when an earlier section threw. An exception from fn poisons the slot and propagates.
    template <class F>
    auto locked(F&& fn) -> std::invoke_result_t<F, Download&> {
        std::lock_guard lock(m_mutex);
        if (m_poisoned) return trellis::err("state poisoned");
        PoisonOnUnwind guard{m_poisoned};
        return std::forward<F>(fn)(m_download);
    }

  private:
    struct PoisonOnUnwind {
        bool& poisoned;
        int exceptions = std::uncaught_exceptions();
        ~PoisonOnUnwind() {
            if (std::uncaught_exceptions() > exceptions) poisoned = true;
        }
    };

    std::mutex m_mutex;
    bool m_poisoned = false;
    Download m_download;
};

// Distinct types: managed state is keyed by type.
struct UpdateSlot : DownloadSlot {};
struct BrindoSlot : DownloadSlot {};

inline constexpr std::string_view update_dir_name = "telvo-update";
inline constexpr std::string_view brindo_dir_name = "telvo-brindo";

// Creates (or empties) the file for `filename`, cleaned, in dir_name under the system temporary
// directory, and makes it the slot's download. The directory is private (0700, ours, not a
// symbolic link). Reply: the file's path as text.
trellis::Result<std::string> begin_download(DownloadSlot& slot, std::string_view dir_name,
                                            std::string_view filename,
                                            std::optional<std::uint64_t> total);

struct ChunkResult {
    std::uint64_t written;
    std::uint64_t total;
};

// Decodes and appends one chunk. A failed write leaves the file and `written` as they were.
trellis::Result<ChunkResult> append_chunk(DownloadSlot& slot, std::string_view base64);

// Forgets the download and deletes its file; succeeds also with nothing in progress.
trellis::Status cancel_download(DownloadSlot& slot);

// -1 when total is 0; else written/total in percent, rounded half away from zero, at most 100.
std::int32_t progress_percent(std::uint64_t written, std::uint64_t total);

// Payload of "telvo://update-progress": {"received":..,"total":..,"percent":..}.
std::string update_progress_json(std::uint64_t received, std::uint64_t total, std::int32_t percent);

// A file-system path as reply text: invalid UTF-8 replaced by U+FFFD.
std::string path_text(std::string_view path);

}  // namespace telvo

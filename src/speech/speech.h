#pragma once
// Speech through speech-dispatcher's `spd-say`.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "framework/invocation.h"

namespace telvo {

// The `spd-say` argument list for a speak call; none when the text is blank.
std::optional<std::vector<std::string>> speak_command(std::string_view text,
                                                      const std::optional<std::string>& lang,
                                                      float rate);
int rate_argument(float rate);
std::string first_code_points(std::string_view text, std::size_t count);

std::optional<std::string> speech_available();

void tts_available(trellis::Invocation& inv);
void tts_speak(trellis::Invocation& inv);
void tts_stop(trellis::Invocation& inv);

}  // namespace telvo

#pragma once

#include <string>

namespace testsupport {

// Writes $xdg_config_home/speech-dispatcher/speechd.conf with AudioOutputMethod "alsa" and
// AudioALSADevice "null": without a sound device speech-dispatcher otherwise wedges.
void write_null_speechd_config(const std::string& xdg_config_home);

// Ends the speech-dispatcher that spd-say started for `xdg_runtime_dir` (found through its pid
// file there), if any, and waits up to 2 s for it to go.
void stop_speechd(const std::string& xdg_runtime_dir);

}  // namespace testsupport

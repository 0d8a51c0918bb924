#pragma once
// What the web process extension and the UI process say to each other about one page call. Both
// sides include this file; the extension links nothing else of the framework.
//
// A call: message "trellis.invoke" with (command: ay, is_bytes: b, payload: ay, document: s).
//   command  the JSON text of the command name as the page gave it
//   payload  the JSON text of the arguments, or the raw bytes when is_bytes
//   document the address of the document that made the call
// The reply: message "trellis.reply" with (ok: b, body: ay): the JSON text of the value, or the
// error text.

namespace trellis::ipc_wire {

inline constexpr const char* call_name = "trellis.invoke";
inline constexpr const char* call_type = "(aybays)";
inline constexpr const char* reply_name = "trellis.reply";
inline constexpr const char* reply_type = "(bay)";

// The global through which the page API reaches the extension; the page API removes it at once.
inline constexpr const char* entry_point = "__trellis_ipc";

// The extension's file name inside the web extensions directory.
inline constexpr const char* extension_file = "libtrellis-ipc.so";

}  // namespace trellis::ipc_wire

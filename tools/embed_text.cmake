# Writes OUTPUT, a C++ source defining SYMBOL (ns::name) as a std::string_view over INPUT's bytes.
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_len)
math(EXPR size "${hex_len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX MATCH "^(.*)::([^:]+)$" _ "${SYMBOL}")
set(ns "${CMAKE_MATCH_1}")
set(name "${CMAKE_MATCH_2}")
file(WRITE "${OUTPUT}"
"// Generated from ${INPUT}; do not edit.\n#include <string_view>\nnamespace ${ns} {\nstatic const char ${name}_bytes[] = {${bytes} '\\0'};\nextern const std::string_view ${name};\nconst std::string_view ${name}{${name}_bytes, ${size}};\n}\n")

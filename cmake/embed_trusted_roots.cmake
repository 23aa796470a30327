# Writes the trusted root bundle into a C++ source as a byte array.
# Usage: cmake -DINPUT=<pem> -DOUTPUT=<cpp> -P embed_trusted_roots.cmake
file(READ "${INPUT}" hex HEX)
string(LENGTH "${hex}" hex_length)
math(EXPR size "${hex_length} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${hex}")
string(REGEX REPLACE "(0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,0x..,)" "\\1\n" bytes "${bytes}")
file(WRITE "${OUTPUT}.part" "// Generated from ${INPUT}.\nnamespace tv::update {\nextern const char kTrustedRootsPem[];\nextern const unsigned long kTrustedRootsPemSize;\nalignas(16) const char kTrustedRootsPem[] = {\n${bytes}0};\nconst unsigned long kTrustedRootsPemSize = ${size};\n}\n")
file(RENAME "${OUTPUT}.part" "${OUTPUT}")

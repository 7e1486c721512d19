# Writes OUT, a C++ file whose function lumaro::app::pageHTML() returns the bytes of IN.
file(READ "${IN}" hex HEX)
string(LENGTH "${hex}" len)
math(EXPR size "${len} / 2")
string(REGEX REPLACE "([0-9a-f][0-9a-f])" "'\\\\x\\1'," bytes "${hex}")
string(REGEX REPLACE "(('\\\\x[0-9a-f][0-9a-f]',){24})" "\\1\n" bytes "${bytes}")
file(WRITE "${OUT}.new" "// Generated from ${IN}; do not edit.\n#include \"app/page.h\"\n\nnamespace lumaro::app {\nnamespace {\nconstexpr char kPage[] = {\n${bytes}'\\0'};\n}  // namespace\n\nstd::string_view pageHTML() { return {kPage, ${size}}; }\n}  // namespace lumaro::app\n")
execute_process(COMMAND ${CMAKE_COMMAND} -E copy_if_different "${OUT}.new" "${OUT}")
file(REMOVE "${OUT}.new")
